/*
 * Runs the duplicate pipeline over files held in memory and checks the groups, counters and cache
 * entries that come out. A test lists its files, may set hard links, failing tails or whole reads,
 * and then runs the stages: in-memory tasks compute the keys and count reads while the hooks
 * record what is reported. Expected keys are rebuilt from the same contents, so a change of key
 * format shows up here. The file tables must be filled before a run, since the tasks read them
 * without a lock; the read counts take one, as tasks run on pool threads.
 */
#include "engine/src/dup/duplicate_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "engine/src/hash/cache_contents.h"
#include "engine/src/hash/file_sample.h"
#include "engine/src/hash/xxh32.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::duplicate {
namespace {

using engine::PerformanceField;
using platform::testing::PatternBytes;

// Hash text with seed 0 for a head block, a tail block or a whole content. Tasks and expected keys
// both go through it, so both must pass exactly the same bytes.
std::string H(std::string_view bytes) { return hash::Hash32Text(hash::Xxh32(bytes.data(), bytes.size(), 0)); }

// Two lowercase digits per byte, high half first: 0x1f gives "1f", so 150 bytes give the 300
// digits of a small file's sample.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Taking each byte as unsigned keeps values from 0x80 up from turning into negative indexes into
  // kDigits.
  for (unsigned char b : bytes) out += {kDigits[b >> 4], kDigits[b & 15]};
  return out;
}

// Files held in memory; the tasks compute the scan's keys from them, count every read and tell
// the bytes a file read would give: a small or whole file, a head or tail block, a whole content.
class MemoryFiles {
 public:
  void Add(const std::u16string& path, std::string content) { files_[path] = std::move(content); }
  // `at` throws for a path that was not added, so a task asked for an unknown file cannot pass it
  // off as an empty one.
  const std::string& Content(std::u16string_view path) const { return files_.at(std::u16string(path)); }

  // The tasks capture this object, which must therefore outlive the run. The look-ahead functions
  // and root_units stay unset, which the pipeline allows.
  PipelineFiles Tasks() {
    PipelineFiles t;
    t.sample = [this](const SampleWorkItem& item, std::string& out) {
      Count(item.path, "sample");
      const std::string& c = Content(item.path);
      // Up to 150 bytes the sample is the content itself, padded with zero bytes: 100 bytes give
      // 200 digits and then 100 zeros, an empty file 300 zeros. The padding length relies on the
      // content being no longer than item.size; File() takes both from the same string.
      if (item.size <= 150) {
        out = Hex(c + std::string(150 - c.size(), '\0'));
      } else {
        // substr stops at the end of the content, so a 2000-byte file has all its bytes hashed
        // here.
        out = H(c.substr(0, 4096));
      }
      // A whole read hands its hashes back through the item, which works on a const item because
      // these fields are mutable. For 6000 bytes the tail hash covers bytes 1904 to 5999,
      // overlapping the head; for 2000 bytes it covers the whole file.
      if (read_whole_.count(std::u16string(item.path)) != 0) {
        item.read_whole = true;
        item.tail_hash = hash::Xxh32(c.data() + c.size() - std::min<std::size_t>(c.size(), 4096),
                                     std::min<std::size_t>(c.size(), 4096), 0);
        item.whole_hash = hash::Xxh32(c.data(), c.size(), 0);
      }
      return true;
    };
    t.tail = [this](const SampleWorkItem& item, std::string& out) {
      Count(item.path, "tail");
      // The read is counted before the failure, so a failed tail still shows up in Reads("tail").
      if (fail_tail_.count(std::u16string(item.path)) != 0) return false;
      const std::string& c = Content(item.path);
      // Up to 4096 bytes, head and tail are the same bytes, so the head key is repeated after the
      // '|' instead of being hashed again. From 4097 bytes on, the last 4096 get a hash of their
      // own.
      out = item.prefix + "|" + (item.size > 4096 ? H(c.substr(c.size() - 4096)) : item.prefix);
      return true;
    };
    t.full = [this](const FullHashWorkItem& item, std::string& out) {
      Count(item.path, "full");
      out = full_hash_ ? full_hash_(Content(item.path)) : H(Content(item.path));
      return true;
    };
    // A path listed in links_ gets the inode given there, so two paths with the same number are
    // one file. Other paths use the hash of their name as inode, which keeps them apart.
    t.identity = [this](const std::u16string& path) -> std::optional<FileIdentity> {
      const auto it = links_.find(path);
      return FileIdentity{1, it != links_.end() ? it->second : std::hash<std::u16string>()(path)};
    };
    return t;
  }

  int Reads(const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_[kind];
  }
  // Adds the counts up under one lock. Calling Reads(kind) from here would lock the same
  // non-recursive mutex twice.
  int Reads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_["sample"] + reads_["tail"] + reads_["full"];
  }

  std::map<std::u16string, std::string> files_;
  std::map<std::u16string, uint64_t> links_;  // path -> inode shared by hard links
  std::set<std::u16string> fail_tail_;
  std::function<std::string(const std::string&)> full_hash_;
  std::set<std::u16string> read_whole_;  // the sample task reports these read whole

 private:
  void Count(std::u16string_view, const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++reads_[kind];
  }
  std::mutex mutex_;
  std::map<std::string, int> reads_;
};

struct Recorded {
  sn_status status = SN_OK;
  sn_scan_performance counters{};
  // Fields in the order they were set. A counter set to 0 and one that was not set look alike in
  // `counters`; IsSet tells them apart.
  std::vector<PerformanceField> set_fields;
  bool IsSet(PerformanceField f) const {
    return std::find(set_fields.begin(), set_fields.end(), f) != set_fields.end();
  }
  // Key and paths of each group in the order reported, copied so that they outlive the candidates
  // of the run.
  std::vector<std::pair<std::string, std::vector<std::u16string>>> groups;
  bool hashing_done = false;
};

// A run whose new cache entries stay on its candidates: both live until the cache is encoded.
struct HeldRun {
  CandidateList candidates;
  // Declared after the candidates and so destroyed before them, because the entries refer to keys
  // that live there.
  std::unique_ptr<hash::AddedEntries> entries;
};

class PipelineTest : public ::testing::Test {
 protected:
  // The order of these calls is the walk order, which decides the order of paths inside a group.
  // The size comes from the content, so the two agree.
  void File(const std::u16string& path, std::string content) {
    files_.Add(path, content);
    candidates_.push_back(DuplicateCandidate{
        path, 1, false, {}, static_cast<int64_t>(content.size()), 42, 0, {}, {}, hash::DuplicateHashCache::kNone});
  }

  // Runs the pipeline over fresh copies of the candidates; `cancel_at` raises cancel when that
  // stage starts.
  Recorded Run(PerformanceField cancel_at = nullptr, hash::DuplicateHashCache* cache = nullptr,
               HeldRun* held = nullptr) {
    Recorded r;
    CandidateList copies;
    CandidateList& candidates = held != nullptr ? held->candidates : copies;
    // The pipeline leaves keys and hashes on its candidates, so each run starts from a copy and
    // candidates_ can be run again. With `held` the copy lives there, as its keys are still read
    // after this function returns.
    candidates = candidates_;
    // Atomic because pool threads may ask for it while the calling thread raises it.
    std::atomic<bool> cancel{false};
    PipelineHooks hooks;
    hooks.cancelled = [&] { return cancel.load(); };
    hooks.set_counter = [&](PerformanceField f, uint64_t v) {
      r.counters.*f = v;
      r.set_fields.push_back(f);
    };
    hooks.time_stage = [&](PerformanceField f) -> std::shared_ptr<void> {
      // A null cancel_at matches no stage, so such a run is not cancelled. Returning no timer
      // object adds no time to the counters, which lets two runs be compared byte for byte.
      if (f == cancel_at) cancel = true;
      return nullptr;
    };
    hooks.add_group = [&](uint64_t number, std::string_view key, const Members& members) {
      // Group numbers start at 1 and follow the order of reporting without a gap.
      EXPECT_EQ(number, r.groups.size() + 1);
      std::vector<std::u16string> paths;
      for (const auto* m : members) paths.push_back(m->path.str());
      r.groups.emplace_back(std::string(key), paths);
    };
    hooks.hashing_done = [&] { r.hashing_done = true; };
    PipelineSettings settings;
    settings.drive_kind = hash::DriveKind::kSolidState;
    settings.cache = cache;
    settings.now = [] { return uint64_t{1000}; };
    // Without this, new keys are copied into the cache; with it, they stay on the candidates in
    // `held`.
    if (held != nullptr) settings.added_entries = &held->entries;
    settings.cache_updated_beside_rows_from = update_beside_rows_from_;
    r.status = RunDuplicatePipeline(candidates, files_.Tasks(), hooks, settings);
    return r;
  }

  uint64_t Counter(const Recorded& r, PerformanceField f) { return r.counters.*f; }

  MemoryFiles files_;
  CandidateList candidates_;
  // The default is far above the number of files listed here, so a test that wants the update on
  // its own thread has to lower it.
  std::size_t update_beside_rows_from_ = PipelineSettings().cache_updated_beside_rows_from;
  hash::DuplicateHashCache recorded_;  // what the last scan saved
};

// Sizes 0 and 100 each occur three times, so all six files are sampled. /other shares the size of
// /s1 but not its bytes, stays alone under its key and gives no group.
TEST_F(PipelineTest, SmallFilesGroupOnTheirSampleAlone) {
  File(u"/e1", "");
  File(u"/e2", "");
  File(u"/e3", "");
  const std::string hundred = PatternBytes(100, 1);
  File(u"/s1", hundred);
  File(u"/other", PatternBytes(100, 2));
  File(u"/s2", hundred);
  const Recorded r = Run();
  ASSERT_EQ(r.status, SN_OK);
  ASSERT_EQ(r.groups.size(), 2u);
  EXPECT_EQ(r.groups[0].first, "0 " + std::string(300, '0'));
  EXPECT_EQ(r.groups[0].second, (std::vector<std::u16string>{u"/e1", u"/e2", u"/e3"}));
  // A small file's key is its size, a space and the sample digits, with no tail or whole-file
  // hash; the 50 zero bytes pad 100 up to 150.
  EXPECT_EQ(r.groups[1].first, "100 " + Hex(hundred + std::string(50, '\0')));
  EXPECT_EQ(r.groups[1].second, (std::vector<std::u16string>{u"/s1", u"/s2"}));
  EXPECT_EQ(files_.Reads("sample"), 6) << "each file is sampled once";
  EXPECT_EQ(files_.Reads("full"), 0);
  EXPECT_EQ(Counter(r, &sn_scan_performance::duplicate_groups), 2u);
  EXPECT_TRUE(r.hashing_done);
}

TEST_F(PipelineTest, LargeFilesNeedEqualHeadTailAndWholeHash) {
  const std::string base = PatternBytes(10'000, 3);
  std::string middle = base;
  // Byte 5000 lies between the head (0 to 4095) and the tail (5904 to 9999), so it takes the
  // whole-file hash to part /middle from /a.
  middle[5000] ^= 1;  // differs only in the middle: equal head and tail
  std::string head = base;
  // Byte 10 is inside the head, so /head is alone after the first pass and is read no further.
  head[10] ^= 1;
  File(u"/a", base);
  File(u"/middle", middle);
  File(u"/b", base);
  File(u"/head", head);
  File(u"/unique-size", PatternBytes(777, 4));
  const Recorded r = Run();
  ASSERT_EQ(r.status, SN_OK);
  ASSERT_EQ(r.groups.size(), 1u);
  const std::string sample_key = H(base.substr(0, 4096)) + "|" + H(base.substr(10'000 - 4096));
  // A larger file's key is its size, head '|' tail, and the whole-file hash, parted by spaces.
  EXPECT_EQ(r.groups[0].first, "10000 " + sample_key + " " + H(base));
  EXPECT_EQ(r.groups[0].second, (std::vector<std::u16string>{u"/a", u"/b"}));
  EXPECT_EQ(files_.Reads("sample"), 4) << "the file of a unique size is never read";
  EXPECT_EQ(files_.Reads("tail"), 3) << "a head mismatch skips the tail";
  EXPECT_EQ(files_.Reads("full"), 3) << "a head mismatch skips the whole-file hash";
  // All five files are candidates; the 777-byte one has no partner of its size and is not sampled;
  // /a, /middle and /b reach the whole-file hash.
  EXPECT_EQ(Counter(r, &sn_scan_performance::candidate_files), 5u);
  EXPECT_EQ(Counter(r, &sn_scan_performance::sampled_files), 4u);
  EXPECT_EQ(Counter(r, &sn_scan_performance::full_hashed_files), 3u);
}

// The shared head fills the whole 4096-byte block, so all four files have the same first sample.
// The sizes, 5096 and 6096, keep them in two groups.
TEST_F(PipelineTest, SharedHeadsOfDifferentSizesGroupApart) {
  const std::string head = PatternBytes(4096, 5);
  const std::string x = head + PatternBytes(1000, 6), y = head + PatternBytes(2000, 7);
  File(u"/x1", x);
  File(u"/y1", y);
  File(u"/x2", x);
  File(u"/y2", y);
  const Recorded r = Run();
  ASSERT_EQ(r.groups.size(), 2u);
  EXPECT_EQ(r.groups[0].second, (std::vector<std::u16string>{u"/x1", u"/x2"}));
  EXPECT_EQ(r.groups[1].second, (std::vector<std::u16string>{u"/y1", u"/y2"}));
}

TEST_F(PipelineTest, FilesTheFirstPassReadWholeAreNotOpenedAgain) {
  // 2000 and 3000 bytes fit in one block, 6000 and 9000 do not. One size of each kind is reported
  // read whole below, the other is not.
  const std::string two = PatternBytes(2000, 20), three = PatternBytes(3000, 21), big = PatternBytes(6000, 22),
                    huge = PatternBytes(9000, 23);
  for (const char16_t* copy : {u"1", u"2"}) {
    File(std::u16string(u"/two") + copy, two);
    File(std::u16string(u"/three") + copy, three);
    File(std::u16string(u"/big") + copy, big);
    File(std::u16string(u"/huge") + copy, huge);
  }
  // /three* and /huge* were not reported read whole (grown since the walk, or too big): they are
  // opened for their tail and whole content as ever.
  files_.read_whole_ = {u"/two1", u"/two2", u"/big1", u"/big2"};
  const Recorded r = Run();
  ASSERT_EQ(r.status, SN_OK);
  ASSERT_EQ(r.groups.size(), 4u);
  // Rebuilds the expected key from the content alone, so the key must be the same whether its
  // hashes came from the first pass or from the later tasks.
  const auto key = [](const std::string& c) {
    const std::string head = H(c.substr(0, 4096));
    const std::string tail = c.size() > 4096 ? H(c.substr(c.size() - 4096)) : head;
    return std::to_string(c.size()) + " " + head + "|" + tail + " " + H(c);
  };
  EXPECT_EQ(r.groups[0].first, key(two));
  EXPECT_EQ(r.groups[0].second, (std::vector<std::u16string>{u"/two1", u"/two2"}));
  EXPECT_EQ(r.groups[1].first, key(three));
  EXPECT_EQ(r.groups[2].first, key(big));
  EXPECT_EQ(r.groups[2].second, (std::vector<std::u16string>{u"/big1", u"/big2"}));
  EXPECT_EQ(r.groups[3].first, key(huge));
  EXPECT_EQ(files_.Reads("tail"), 4) << "only the files not read whole";
  EXPECT_EQ(files_.Reads("full"), 4) << "only the files not read whole";
  // The four files whose whole-file hash came with the first pass count as hashed too.
  EXPECT_EQ(Counter(r, &sn_scan_performance::full_hashed_files), 8u);
}

TEST_F(PipelineTest, AWholeReadsHashesGiveTheKeysAndNoHashIsRecordedForAFileNeverHashed) {
  // Equal heads with different tails: the tails the reads gave part them, and neither is hashed.
  const std::string head = PatternBytes(4096, 30);
  // Both files are 6096 bytes long, so their tail covers bytes 2000 to 6095 and takes in the
  // differing last 2000.
  const std::string near1 = head + PatternBytes(2000, 31), near2 = head + PatternBytes(2000, 32);
  const std::string two = PatternBytes(2000, 33);
  File(u"/near1", near1);
  File(u"/near2", near2);
  File(u"/two1", two);
  File(u"/two2", two);
  files_.read_whole_ = {u"/near1", u"/near2", u"/two1", u"/two2"};
  hash::DuplicateHashCache cache;
  const Recorded r = Run(nullptr, &cache);
  ASSERT_EQ(r.status, SN_OK);
  ASSERT_EQ(r.groups.size(), 1u);
  // 2000 bytes fit in one block: head, tail and whole file are the same bytes, and the same hash
  // text appears three times.
  EXPECT_EQ(r.groups[0].first, "2000 " + H(two) + "|" + H(two) + " " + H(two));
  EXPECT_EQ(files_.Reads("tail") + files_.Reads("full"), 0);
  const hash::testing::CacheContents saved = hash::testing::Contents(hash::testing::Saved(cache, 1000));
  EXPECT_EQ(saved.at(u"/near1").sample_key, H(head) + "|" + H(near1.substr(near1.size() - 4096)));
  EXPECT_EQ(saved.at(u"/near2").sample_key, H(head) + "|" + H(near2.substr(near2.size() - 4096)));
  // The sample task did hand back a whole-file hash for both files, but their tails parted them
  // before the hashing stage, so the entries hold an empty hash.
  EXPECT_EQ(saved.at(u"/near1").hash, "");
  EXPECT_EQ(saved.at(u"/near2").hash, "");
  EXPECT_EQ(saved.at(u"/two1").hash, H(two));
}

// /a and /a-link share an inode, so the first in walk order stands for both and groups with /b.
// The /solo pair comes down to a single file and gives no group despite its equal contents.
TEST_F(PipelineTest, HardLinksCountAsOneFile) {
  const std::string content = PatternBytes(500, 8);
  File(u"/a", content);
  File(u"/a-link", content);
  File(u"/b", content);
  File(u"/solo", PatternBytes(600, 9));
  File(u"/solo-link", PatternBytes(600, 9));
  files_.links_ = {{u"/a", 1}, {u"/a-link", 1}, {u"/solo", 2}, {u"/solo-link", 2}};
  const Recorded r = Run();
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].second, (std::vector<std::u16string>{u"/a", u"/b"}));
}

TEST_F(PipelineTest, FailedTailDropsTheFileAndKeepsItOutOfTheCache) {
  const std::string content = PatternBytes(5000, 10);
  File(u"/a", content);
  File(u"/b", content);
  File(u"/c", content);
  files_.fail_tail_ = {u"/b"};
  hash::DuplicateHashCache cache;
  const Recorded r = Run(nullptr, &cache);
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].second, (std::vector<std::u16string>{u"/a", u"/c"}));
  const hash::testing::CacheContents saved = hash::testing::Contents(hash::testing::Saved(cache, 1000));
  // An entry is recorded for candidates that have a sample key, and a failed tail leaves /b
  // without one.
  EXPECT_EQ(saved.count(u"/b"), 0u);
  // The hash text of the head is eight characters long, which puts the '|' at index 8.
  EXPECT_EQ(saved.at(u"/a").sample_key.find('|'), 8u);
  EXPECT_EQ(saved.at(u"/a").cached_at, 1000u);
}

TEST_F(PipelineTest, SecondRunWithTheCacheReadsNothing) {
  const std::string big = PatternBytes(9000, 11), small = PatternBytes(20, 12);
  File(u"/big1", big);
  File(u"/big2", big);
  File(u"/small1", small);
  File(u"/small2", small);
  // Keeps the size of 9000 and the head of /big1; the replaced last byte falls in the tail.
  File(u"/near", big.substr(0, 8999) + "!");
  hash::DuplicateHashCache cache;
  const Recorded first = Run(nullptr, &cache);
  const int reads = files_.Reads();
  // Without any reads in the first run, the comparison of counts after the second would prove
  // nothing.
  ASSERT_GT(reads, 0);
  // Each scan loads what the one before saved.
  cache = hash::testing::Saved(cache, 1000);
  const Recorded second = Run(nullptr, &cache);
  EXPECT_EQ(files_.Reads(), reads) << "no file is read again";
  EXPECT_EQ(second.groups, first.groups);
  // Files answered from the cache must count as sampled and hashed just like files that were read.
  EXPECT_EQ(std::memcmp(&second.counters, &first.counters, sizeof first.counters), 0);
  // A changed file (new ticks) is read again; the others still come from the cache.
  candidates_[0].modified = 43;
  cache = hash::testing::Saved(cache, 1000);
  const Recorded third = Run(nullptr, &cache);
  EXPECT_EQ(third.groups, first.groups);
  EXPECT_EQ(files_.Reads(), reads + 3) << "its head, its tail and its whole content";
}

TEST_F(PipelineTest, NewCacheEntriesHeldByTheCandidatesSaveAsRecordedOnes) {
  const std::string big = PatternBytes(9000, 15), small = PatternBytes(20, 16);
  File(u"/big1", big);
  File(u"/big2", big);
  File(u"/small1", small);
  File(u"/small2", small);
  File(u"/near", big.substr(0, 8999) + "!");
  File(u"/unique-size", PatternBytes(333, 17));
  files_.fail_tail_ = {u"/near"};
  // A first scan adds every key; the next finds one file changed and one new beside the loaded.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    hash::DuplicateHashCache recorded = hash::testing::Saved(recorded_, 1000);
    // Both caches start from the same saved state; one run copies its new keys in, the other
    // leaves them on its candidates, and the encoded bytes must match.
    hash::DuplicateHashCache held_cache = hash::testing::Saved(recorded_, 1000);
    HeldRun held;
    const Recorded by_record = Run(nullptr, &recorded);
    const Recorded by_holding = Run(nullptr, &held_cache, &held);
    EXPECT_EQ(by_holding.groups, by_record.groups);
    ASSERT_NE(held.entries, nullptr) << "new keys stay on the candidates";
    // Round 0 adds /big1, /big2, /small1 and /small2; /near has no key and /unique-size is not
    // sampled. In round 1 /big3 is the one new key: /big1 has changed, but its key is already in
    // the loaded cache.
    EXPECT_EQ(held.entries->size(), round == 0 ? 4u : 1u) << "the file whose tail failed has no key";
    const std::string expected = recorded.Encode();
    EXPECT_TRUE(held_cache.Encode() == expected);
    std::string taken;
    // This form of Encode takes the cache as an rvalue, so it comes after the other one. `held`
    // must still be alive, since the keys are read from its candidates.
    ASSERT_TRUE(std::move(held_cache).Encode(&taken, hash::CancelWord()));
    EXPECT_TRUE(taken == expected);
    // The saved state becomes what round 1 loads, and the changes below are made against it.
    recorded_ = std::move(recorded);
    candidates_[0].modified = 43;
    File(u"/big3", big);
  }
}

TEST_F(PipelineTest, TheCacheIsHandedOnOnceItHoldsTheScanAndWhatGoesWrongThereReachesTheCaller) {
  const std::string big = PatternBytes(9000, 15), small = PatternBytes(20, 16);
  File(u"/big1", big);
  File(u"/big2", big);
  File(u"/small1", small);
  File(u"/small2", small);
  // A rescan's cache: what a first scan of the same files saved.
  hash::DuplicateHashCache first_scan;
  Run(nullptr, &first_scan);
  // Four entries are what the hand-on check further down counts as the complete scan.
  ASSERT_EQ(hash::testing::Saved(first_scan, 1000).size(), 4u);
  // `rescan` starts from the loaded cache instead of an empty one, and `handed_on` is how often
  // cache_updated must run. With `throws` set, `status` is not compared, as the call ends in an
  // exception.
  struct Case {
    const char* name;
    bool rescan;
    PerformanceField cancel_at;
    bool throws;
    sn_status status;
    int handed_on;
  };
  const Case cases[] = {
      {"whole run", true, nullptr, false, SN_OK, 1},
      {"cancel in the whole-file hashes", true, &sn_scan_performance::full_hash_us, false, SN_CANCELLED, 0},
      {"cancel in the larger files' groups", true, &sn_scan_performance::result_group_us, false, SN_CANCELLED, 0},
      {"handing on fails", true, nullptr, true, SN_OK, 1},
      // A first scan's save keeps its buffers apart from the rows: it runs after them.
      {"first scan", false, nullptr, false, SN_OK, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CandidateList candidates = candidates_;
    hash::DuplicateHashCache cache;
    if (c.rescan) cache = hash::testing::Saved(first_scan, 1000);
    const std::string before = cache.Encode();
    std::atomic<bool> cancel{false};
    // cache_updated may run on another thread while add_group runs on this one. That thread is
    // joined before the pipeline returns, so the checks after the call need no lock.
    std::mutex mutex;
    std::vector<std::string> groups;
    int handed_on = 0;
    bool held_the_scan = false;
    std::thread::id handed_on_by;
    PipelineHooks hooks;
    hooks.cancelled = [&] { return cancel.load(); };
    hooks.set_counter = [](PerformanceField, uint64_t) {};
    hooks.time_stage = [&](PerformanceField f) -> std::shared_ptr<void> {
      if (f == c.cancel_at) cancel = true;
      return nullptr;
    };
    hooks.add_group = [&](uint64_t, std::string_view key, const Members&) {
      std::lock_guard<std::mutex> lock(mutex);
      groups.emplace_back(key);
    };
    PipelineSettings settings;
    settings.drive_kind = hash::DriveKind::kSolidState;
    settings.cache = &cache;
    settings.now = [] { return uint64_t{1000}; };
    settings.cache_updated_beside_rows_from = 0;  // on its own thread, as on a large tree
    settings.cache_updated = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      ++handed_on;
      handed_on_by = std::this_thread::get_id();
      // Saves the cache from inside the hook, so the scan's entries must already be in it when the
      // hook is called.
      held_the_scan = hash::testing::Saved(cache, 1000).size() == 4;
      // Thrown after the values above are recorded, so they can still be checked. In this rescan
      // the exception has to get from the update's thread to the caller of the pipeline.
      if (c.throws) throw std::runtime_error("disk full");
    };
    if (c.throws) {
      EXPECT_THROW(RunDuplicatePipeline(candidates, files_.Tasks(), hooks, settings), std::runtime_error);
    } else {
      EXPECT_EQ(RunDuplicatePipeline(candidates, files_.Tasks(), hooks, settings), c.status);
    }
    EXPECT_EQ(handed_on, c.handed_on);
    if (c.handed_on == 0) {
      EXPECT_EQ(cache.Encode(), before) << "a cancel before every hash is known updates no cache";
      continue;
    }
    // The threshold is 0 in all cases, yet the first scan hands on from the calling thread: a
    // loaded cache is needed as well.
    EXPECT_EQ(handed_on_by == std::this_thread::get_id(), !c.rescan) << "a rescan saves beside its rows";
    EXPECT_TRUE(held_the_scan) << "every sampled file is in the cache it is handed";
    EXPECT_EQ(groups.size(), 2u) << "the larger files' group is reported whether or not the hand-on fails";
  }
}

TEST_F(PipelineTest, CancelInEachStageKeepsWhatWasDone) {
  const std::string big = PatternBytes(9000, 13), small = PatternBytes(20, 14);
  File(u"/big1", big);
  File(u"/big2", big);
  File(u"/small1", small);
  File(u"/small2", small);
  struct Case {
    const char* name;
    PerformanceField stage;
    bool sampled_set;
    std::size_t groups;
    bool full_hashed_set;
  };
  // Each row raises the cancel when the pipeline asks to time that stage. The cache starts empty,
  // so these are first scans, where the small files' group is reported before the whole-file
  // hashes.
  const Case cases[] = {
      {"size groups", &sn_scan_performance::size_group_us, false, 0, false},
      {"sample passes", &sn_scan_performance::sample_hash_us, true, 0, false},
      {"sample groups", &sn_scan_performance::sample_group_us, true, 0, false},
      {"full-hash preparation", &sn_scan_performance::full_hash_prepare_us, true, 0, false},
      {"full hashes", &sn_scan_performance::full_hash_us, true, 1, true},
      {"hash groups", &sn_scan_performance::result_group_us, true, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hash::DuplicateHashCache cache;
    const Recorded r = Run(c.stage, &cache);
    EXPECT_EQ(r.status, SN_CANCELLED);
    // The number of candidates is set even when the cancel comes with the size groups.
    EXPECT_EQ(Counter(r, &sn_scan_performance::candidate_files), 4u);
    // Tests whether the counter was set at all, since a value of 0 would not tell a stage that
    // stopped early from one not reached.
    EXPECT_EQ(r.IsSet(&sn_scan_performance::sampled_files), c.sampled_set);
    EXPECT_EQ(r.IsSet(&sn_scan_performance::full_hashed_files), c.full_hashed_set);
    EXPECT_EQ(r.groups.size(), c.groups) << "small-file groups come before the whole-file hashes";
    EXPECT_FALSE(r.hashing_done);
    EXPECT_EQ(cache.Encode(), hash::DuplicateHashCache().Encode()) << "a cancelled scan updates no cache";
  }
}

// A rescan whose cache update runs beside its rows reports the small files' groups after the
// whole-file hashes: the same rows under the same numbers, also when cancelled in between.
TEST_F(PipelineTest, SmallFileGroupsKeepTheirNumbersWhereverTheCacheUpdateRuns) {
  // Keys "20 ...", "5000 ...", "60 ...", "9000 ...": small and larger files' groups alternate.
  for (const auto& [size, seed] : {std::pair{20, 1}, std::pair{5000, 2}, std::pair{60, 3}, std::pair{9000, 4}}) {
    // Each size has its own content and its own pair of names, such as /a1 and /b1 for seed 1,
    // which makes four groups of two.
    const std::string content = PatternBytes(size, seed);
    File(u"/a" + std::u16string(1, static_cast<char16_t>(u'0' + seed)), content);
    File(u"/b" + std::u16string(1, static_cast<char16_t>(u'0' + seed)), content);
  }
  hash::DuplicateHashCache first_scan;
  const Recorded first = Run(nullptr, &first_scan);
  ASSERT_EQ(first.status, SN_OK);
  ASSERT_EQ(first.groups.size(), 4u);
  const int first_reads = files_.Reads();
  // Ordered as text, "5000" would come between "20" and "60". The numbering puts the small files
  // first instead: 20, 60, 5000, 9000.
  EXPECT_EQ(first.groups[0].first.substr(0, 3), "20 ") << "small files' groups are numbered first";
  EXPECT_EQ(first.groups[1].first.substr(0, 3), "60 ");
  struct Case {
    const char* name;
    std::size_t beside_rows_from;
    PerformanceField cancel_at;
    std::size_t groups;
  };
  // A threshold of 0 is met by the four larger files, and SIZE_MAX cannot be reached. The
  // cancelled cases expect 2 groups, those of the 20-byte and 60-byte files.
  const Case cases[] = {
      {"update beside the rows", 0, nullptr, 4},
      {"update after the rows", SIZE_MAX, nullptr, 4},
      {"beside the rows, cancelled in the whole-file hashes", 0, &sn_scan_performance::full_hash_us, 2},
      {"after the rows, cancelled in the whole-file hashes", SIZE_MAX, &sn_scan_performance::full_hash_us, 2},
      {"beside the rows, cancelled in their groups", 0, &sn_scan_performance::result_group_us, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    update_beside_rows_from_ = c.beside_rows_from;
    hash::DuplicateHashCache cache = hash::testing::Saved(first_scan, 1000);
    const Recorded r = Run(c.cancel_at, &cache);
    EXPECT_EQ(r.status, c.cancel_at == nullptr ? SN_OK : SN_CANCELLED);
    // Compares with the leading groups of the first scan, so a cancelled run must report the same
    // groups in the same order; the add_group hook in Run checks the numbers.
    EXPECT_EQ(r.groups, decltype(first.groups)(first.groups.begin(), first.groups.begin() + c.groups));
    EXPECT_EQ(Counter(r, &sn_scan_performance::duplicate_groups), c.cancel_at == nullptr ? 4u : 2u);
    EXPECT_EQ(files_.Reads(), first_reads) << "a rescan reads nothing again";
  }
}

}  // namespace
}  // namespace sarnovel::duplicate
