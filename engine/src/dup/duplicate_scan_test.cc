/*
 * Runs scans over small trees built on disk and compares the rows with an independent answer: the
 * jdupes tool's groups, another scan of the same tree, or files whose groups are known by
 * construction. The scanned data and the home holding the cache lie side by side in one temporary
 * tree, so a second scan in a test is a rescan that finds the first one's cache. Groups are
 * compared as sets of device and inode pairs, which leaves out order, numbering and path spelling;
 * rows are compared field by field where those matter. The process's own read counter tells
 * whether file data was read again.
 */
#include "engine/src/dup/duplicate_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/src/hash/file_sample.h"
#include "engine/src/hash/hash_cache.h"
#include "engine/src/hash/xxh32.h"
#include "engine/src/scan/scan_harness.h"
#include "platform/fs/swap_file_for_test.h"
#include "platform/fs/swap_files.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

using platform::testing::PatternBytes;
using platform::testing::TempTree;
using testing::RunScan;
using testing::ScanOutcome;

using Identity = std::pair<dev_t, ino_t>;
using GroupSet = std::set<std::set<Identity>>;

// Uses lstat, so a symbolic link has an identity of its own: a scan that reported a link in place
// of its target would give a different group set. A path that cannot be stat'ed fails the test but
// still yields the pair 0, 0.
Identity IdentityOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return {info.st_dev, info.st_ino};
}

// Groups as sets of files (hard links are one file), groups of fewer than two files dropped.
void AddGroup(const std::vector<std::string>& paths, GroupSet* out) {
  std::set<Identity> files;
  for (const auto& p : paths) files.insert(IdentityOf(p));
  if (files.size() >= 2) out->insert(files);
}

// Collects the rows by group id, then drops the ids, so two scans that number the same groups
// differently still compare equal. A group whose rows all name one inode disappears in AddGroup.
GroupSet EngineGroups(const ScanOutcome& outcome, bool with_empty) {
  std::map<uint64_t, std::vector<std::string>> by_group;
  for (const auto& row : outcome.rows) {
    if (!with_empty && row.info.size == 0) continue;
    by_group[row.info.group_id].push_back(platform::Utf16ToUtf8Lossless(row.text1));
  }
  GroupSet out;
  for (const auto& [id, paths] : by_group) AddGroup(paths, &out);
  return out;
}

// Reads jdupes' listing, one path per line with a blank line between groups. The command runs in
// the current folder, so a relative root works, and its paths compare equal to absolute ones
// because AddGroup turns them into identities.
GroupSet JdupesGroups(const std::string& root) {
  GroupSet out;
  FILE* pipe = ::popen(("jdupes -r -q '" + root + "' 2>/dev/null").c_str(), "r");
  // A missing jdupes gives an empty set too, as the shell starts and prints nothing to the pipe;
  // callers that need the tool check the number of groups.
  if (pipe == nullptr) return out;
  std::vector<std::string> group;
  char line[8192];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) {
      AddGroup(group, &out);
      group.clear();
    } else {
      group.push_back(text);
    }
  }
  // The last group may end with the output instead of a blank line. If a blank line did close it,
  // the group is empty here and AddGroup drops it.
  AddGroup(group, &out);
  ::pclose(pipe);
  return out;
}

// Takes rchar, the bytes returned by read calls of the whole process, all threads included. It
// counts reads answered from the page cache as well, which read_bytes would miss, so a file read
// twice shows up twice. Gives 0 if the counter is not found.
uint64_t ProcessReadBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

class DuplicateScanTest : public ::testing::Test {
 protected:
  // Unique files, exact duplicates, same-size different files, files equal but for the middle,
  // hard links, symbolic links and empty files, small and large.
  void MakeMixedTree() {
    // One size for each way of sampling: 1 MiB is past the whole-read limit and needs head, tail
    // and full hashes, 10,000 bytes are read whole by the first pass, and 100 bytes fall under the
    // small-file limit.
    const std::string big = PatternBytes(1 << 20, 1), mid = PatternBytes(10'000, 2), small = PatternBytes(100, 3);
    std::string big_middle = big;
    // The changed byte lies outside the first and last 4,096 bytes, so head and tail keys equal
    // those of the big pair and the whole-file hash alone can tell them apart.
    big_middle[1 << 19] ^= 0x40;
    std::string mid_middle = mid;
    // For 10,000 bytes the head covers 0 to 4095 and the tail 5904 to 9999; byte 5000 is in
    // neither.
    mid_middle[5000] ^= 0x40;
    tree_.Write("data/big-a.img", big);
    tree_.Write("data/copy/big-b.img", big);
    tree_.Write("data/big-middle.img", big_middle);
    tree_.Write("data/mid-a", mid);
    tree_.Write("data/x/mid-b", mid);
    tree_.Write("data/x/mid-c", mid);
    tree_.Write("data/mid-middle", mid_middle);
    tree_.Write("data/small-a.txt", small);
    tree_.Write("data/y/small-b.txt", small);
    tree_.Write("data/same-size-1", PatternBytes(10'000, 4));
    tree_.Write("data/same-size-2", PatternBytes(10'000, 5));
    // Sizes run from 3000 to 3133 in steps of 7, so no two of these files share a size and none
    // can become a duplicate.
    for (int i = 0; i < 20; ++i) tree_.Write("data/unique/" + std::to_string(i), PatternBytes(3000 + i * 7, 100 + i));
    tree_.Write("data/empty-1", "");
    tree_.Write("data/y/empty-2", "");
    tree_.Write("data/linked", PatternBytes(7000, 6));
    // These two names are one file and have no other copy, so they must form no group. The next
    // link adds a second name to a member of a real group, which must not add a row.
    ASSERT_EQ(::link(tree_.Path("data/linked").c_str(), tree_.Path("data/y/linked-2").c_str()), 0);
    ASSERT_EQ(::link(tree_.Path("data/mid-a").c_str(), tree_.Path("data/y/mid-a-link").c_str()), 0);
    ASSERT_EQ(::symlink(tree_.Path("data/big-a.img").c_str(), tree_.Path("data/big-symlink").c_str()), 0);
    // Following this link would reach the files of data/x a second time under other paths.
    ASSERT_EQ(::symlink(tree_.Path("data/x").c_str(), tree_.Path("data/folder-symlink").c_str()), 0);
  }

  // The home lies outside the scanned folder, so the saved cache does not become a candidate of
  // the next scan.
  ScanOutcome Scan() { return RunScan(SN_MODE_DUPLICATE, {tree_.Path16("data")}, tree_.Path16("home")); }

  TempTree tree_;
};

TEST_F(DuplicateScanTest, FindsTheSameGroupsAsJdupes) {
  MakeMixedTree();
  const ScanOutcome outcome = Scan();
  ASSERT_EQ(outcome.status, SN_OK);
  const GroupSet expected = JdupesGroups(tree_.Path("data"));
  // The big pair, the three mid files and the small pair. The linked pair is one file, and the
  // middle-changed and same-size files match nothing.
  ASSERT_EQ(expected.size(), 3u) << "jdupes (package jdupes) must be installed";
  EXPECT_EQ(EngineGroups(outcome, /*with_empty=*/false), expected);
  // The empty files form their own group.
  EXPECT_EQ(EngineGroups(outcome, true).size(), 4u);

  // Each file is reported once: a hard link of a reported file is not a second row.
  std::set<Identity> reported;
  for (const auto& row : outcome.rows) {
    // The insert fails if an inode was reported before, whether through a hard link or through the
    // linked folder.
    EXPECT_TRUE(reported.insert(IdentityOf(platform::Utf16ToUtf8Lossless(row.text1))).second);
    EXPECT_EQ(row.info.kind, SN_ROW_DUPLICATE_FILE);
  }
  EXPECT_EQ(outcome.progress.hashing, 1u);
}

TEST_F(DuplicateScanTest, CachedRescanReadsNoFileData) {
  MakeMixedTree();
  const ScanOutcome first = Scan();
  ASSERT_EQ(first.status, SN_OK);
  const std::string cache = platform::Utf16ToUtf8Lossless(hash::GetDuplicateCachePath(tree_.Path16("home")));
  struct stat info {};
  ASSERT_EQ(::stat(cache.c_str(), &info), 0) << "the cache is saved under the request's home";

  // The counter is taken around the second scan alone, after the first has saved its cache.
  const uint64_t before = ProcessReadBytes();
  const ScanOutcome second = Scan();
  const uint64_t read = ProcessReadBytes() - before;
  ASSERT_EQ(second.status, SN_OK);
  // Reading the cache file itself (and a few sysfs lines) is all; the tree holds over 3 MiB.
  EXPECT_LT(read, static_cast<uint64_t>(info.st_size) + 64 * 1024);
  EXPECT_EQ(EngineGroups(second, true), EngineGroups(first, true));
  // Files whose keys come from the cache are counted like files that were read, so the counters of
  // a rescan match those of the first scan.
  EXPECT_EQ(second.performance.sampled_files, first.performance.sampled_files);
  EXPECT_EQ(second.performance.full_hashed_files, first.performance.full_hashed_files);
  EXPECT_EQ(second.performance.duplicate_groups, first.performance.duplicate_groups);
  // Keeps the equalities above from holding merely because both scans counted nothing.
  EXPECT_GT(first.performance.sampled_files, 0u);
  // The progress record's last four bytes stay reserved, whatever the scan read.
  EXPECT_EQ(first.progress.reserved, 0u);
  EXPECT_EQ(second.progress.reserved, 0u);
}

// Calls the sample task directly, without a scan, to check which results it leaves in the work
// item. The limits follow from the 4,096-byte block: whole reads go up to 8 blocks, 32,768 bytes.
TEST_F(DuplicateScanTest, SampleTaskReadsSmallFilesWholeWhenTheyKeptTheWalksSize) {
  struct Case {
    const char* name;
    std::size_t bytes;  // on disk
    int64_t walk_size;  // as the walk saw it
    bool whole;
  };
  // In the grown case the file has 6000 bytes but the walk saw 5000, so just the 4,096-byte head
  // is read and the key is still made. In the shrunk case the head is the walk's 2000 bytes, the
  // read returns 1500, and the task fails.
  const Case cases[] = {
      {"one block", 2000, 2000, true},
      {"exactly one block", 4096, 4096, true},
      {"a few blocks", 9000, 9000, true},
      {"at the limit", 32768, 32768, true},
      {"past the limit", 32769, 32769, false},
      {"grown since the walk", 6000, 5000, false},
      {"shrunk since the walk", 1500, 2000, false},
      {"sampled whole by the small-file key", 100, 100, false},
  };
  sn_product_scan scan;
  const duplicate::PipelineFiles files = DuplicateFileTasks(&scan, {tree_.root16()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = PatternBytes(c.bytes, 30);
    const std::u16string path = platform::Utf8ToUtf16Lossless(tree_.Write(c.name, bytes));
    // The item is const, yet the task writes its identity, tail hash and whole hash into it; a
    // fresh item per case keeps one case's results out of the next.
    const duplicate::SampleWorkItem item{path, c.walk_size, {}, {}, {}};
    std::string key;
    const bool sampled = files.sample(item, key);
    // The std::string makes this a comparison of text rather than of pointers.
    EXPECT_EQ(sampled, c.name != std::string("shrunk since the walk"));
    EXPECT_EQ(item.read_whole, c.whole);
    if (c.walk_size > 150 && sampled) {
      // The head key is the one the head read alone gives.
      std::string head;
      ASSERT_TRUE(hash::HashFileEdge(path, c.walk_size, /*from_tail=*/false, &head));
      EXPECT_EQ(key, head);
    }
    if (!c.whole) continue;
    // A file within one block is its own tail. For 9000 bytes the tail starts at 4904.
    const std::size_t tail = std::min<std::size_t>(c.bytes, 4096);
    EXPECT_EQ(item.tail_hash, hash::Xxh32(bytes.data() + c.bytes - tail, tail, 0));
    EXPECT_EQ(item.whole_hash, hash::Xxh32(bytes.data(), bytes.size(), 0));
    EXPECT_TRUE(item.identity.has_value());
  }
}

TEST_F(DuplicateScanTest, DamagedCacheIsOnlyAMiss) {
  MakeMixedTree();
  const ScanOutcome first = Scan();
  const std::string cache = platform::Utf16ToUtf8Lossless(hash::GetDuplicateCachePath(tree_.Path16("home")));
  ASSERT_EQ(::truncate(cache.c_str(), 100), 0);
  const ScanOutcome second = Scan();
  ASSERT_EQ(second.status, SN_OK);
  EXPECT_EQ(EngineGroups(second, true), EngineGroups(first, true));
}

TEST_F(DuplicateScanTest, RowsCarryTheGroupKeyAndTheFirstMembersName) {
  // Both rows carry one.bin in text3, the first member's name, while text1 and text2 are each
  // row's own path and name.
  const std::string content = PatternBytes(5000, 9);
  tree_.Write("data/one.bin", content);
  tree_.Write("data/two.bin", content);
  const ScanOutcome outcome = Scan();
  ASSERT_EQ(outcome.rows.size(), 2u);
  for (const auto& row : outcome.rows) {
    EXPECT_EQ(row.text3, u"one.bin");
    EXPECT_EQ(row.info.group_id, 1u);
    EXPECT_EQ(row.text4.substr(0, 5), u"5000 ");
    // After the size and a space come a 17-character sample key (two 8-digit halves joined by a
    // bar), one separator and an 8-digit whole-file hash.
    EXPECT_EQ(row.text4.size(), 5u + 17 + 1 + 8);
    EXPECT_EQ(row.info.cleanable, 1u);
  }
  EXPECT_EQ(outcome.rows[0].text1, tree_.Path16("data/one.bin"));
  EXPECT_EQ(outcome.rows[1].text2, u"two.bin");
}

// Known answer: no peer tool reaches files whose path passes PATH_MAX, so the fixture is made with
// openat and the groups are known by construction.
TEST_F(DuplicateScanTest, FilesPastTheLongestPathAreGrouped) {
  const std::string same = PatternBytes(5000, 11);
  const std::string folder(200, 'd');
  // 25 folders of 200 characters, each with its slash, make 5025 characters, past the 4096 of
  // PATH_MAX.
  const std::string a = tree_.DeepFile(folder, 25, "a", same);
  tree_.DeepFile(folder, 25, "b", same);
  tree_.DeepFile(folder, 25, "c", PatternBytes(5000, 12));
  // Has the size of the deep files but other content, as does c, so size alone would put all four
  // in one group.
  tree_.Write("data/near", PatternBytes(5000, 13));
  ASSERT_GT(tree_.Path(a).size(), size_t{PATH_MAX});
  const ScanOutcome outcome = RunScan(SN_MODE_DUPLICATE, {tree_.Path16("")}, tree_.Path16("home"));
  ASSERT_EQ(outcome.status, SN_OK);
  ASSERT_EQ(outcome.rows.size(), 2u);
  // Cuts the trailing slash and one-letter name from the path.
  const std::u16string deep_folder = tree_.Path16(a.substr(0, a.size() - 2));
  for (const auto& row : outcome.rows) {
    EXPECT_EQ(row.info.group_id, 1u);
    EXPECT_EQ(row.text1, deep_folder + u"/" + row.text2);
  }
  EXPECT_EQ(outcome.rows[0].text2, u"a");
  EXPECT_EQ(outcome.rows[1].text2, u"b");
}

// Runs the body with the current folder set to `folder`, then goes back.
class CurrentFolder {
 public:
  // The current folder belongs to the whole process, so scan threads and the jdupes child see it
  // too. getcwd with a null buffer allocates the result, which is freed once copied.
  explicit CurrentFolder(const std::string& folder) {
    char* previous = ::getcwd(nullptr, 0);
    previous_ = previous != nullptr ? previous : "/";
    ::free(previous);
    EXPECT_EQ(::chdir(folder.c_str()), 0);
  }
  // Also runs when an ASSERT returns from the test body early, and before the fixture's tree is
  // destroyed.
  ~CurrentFolder() { EXPECT_EQ(::chdir(previous_.c_str()), 0); }

 private:
  std::string previous_;
};

// The row fields that must agree between two scans of the same tree. Keys keeps the rows in report
// order, so comparing two lists checks the order and group numbers as well.
struct RowKey {
  std::u16string text1, text2, text3, text4;
  uint64_t group;
  int64_t size;
  bool operator==(const RowKey&) const = default;
};

std::vector<RowKey> Keys(const ScanOutcome& outcome) {
  std::vector<RowKey> keys;
  for (const auto& row : outcome.rows)
    keys.push_back({row.text1, row.text2, row.text3, row.text4, row.info.group_id, row.info.size});
  return keys;
}

TEST_F(DuplicateScanTest, RelativeRootsGiveTheAbsoluteRootsRows) {
  MakeMixedTree();
  tree_.Write("data/x/large.iso", "");
  // A sparse file of 11 MiB gives the large-file scan something to list; the other files are 1 MiB
  // at most. Its size is unique, so it adds no duplicate group.
  ASSERT_EQ(::truncate(tree_.Path("data/x/large.iso").c_str(), 11 << 20), 0);
  CurrentFolder here(tree_.root());
  for (const uint32_t mode : {SN_MODE_LARGE, SN_MODE_DUPLICATE}) {
    SCOPED_TRACE(mode);
    const ScanOutcome absolute = RunScan(mode, {tree_.Path16("data")}, tree_.Path16("home"));
    ASSERT_EQ(absolute.status, SN_OK);
    ASSERT_FALSE(absolute.rows.empty());
    for (const std::u16string relative : {u"data", u"./data/", u"data/../data"}) {
      const ScanOutcome outcome = RunScan(mode, {relative}, tree_.Path16("home"));
      ASSERT_EQ(outcome.status, SN_OK);
      EXPECT_EQ(Keys(outcome), Keys(absolute));
      EXPECT_EQ(outcome.performance.files_visited, absolute.performance.files_visited);
      EXPECT_EQ(outcome.performance.bytes_visited, absolute.performance.bytes_visited);
      EXPECT_EQ(outcome.performance.duplicate_groups, absolute.performance.duplicate_groups);
      EXPECT_EQ(outcome.performance.sampled_files, absolute.performance.sampled_files);
      // Rows show absolute paths even when the root was given as a relative one.
      for (const auto& row : outcome.rows) EXPECT_EQ(row.text1.substr(0, tree_.Path16("").size()), tree_.Path16(""));
    }
  }
  const ScanOutcome relative = RunScan(SN_MODE_DUPLICATE, {u"data"}, tree_.Path16("home"));
  EXPECT_EQ(EngineGroups(relative, /*with_empty=*/false), JdupesGroups("data"));

  // The session interface takes the same relative root.
  sn_session* session = nullptr;
  ASSERT_EQ(sn_session_create(&session), SN_OK);
  // Index 0 holds the paths found from the absolute root, index 1 those from the relative one.
  std::vector<std::u16string> paths[2];
  for (int i = 0; i < 2; ++i) {
    const std::u16string root = i == 0 ? tree_.Path16("data") : u"data";
    ASSERT_EQ(sn_session_start_scan(session, root.c_str(), 0), SN_OK);
    uint64_t count = 0;
    ASSERT_EQ(sn_session_report_count(session, &count), SN_OK);
    for (uint64_t row = 0; row < count; ++row) {
      char16_t path[4096], name[512];
      uint64_t path_needed = 0, name_needed = 0;
      sn_session_row_info info{};
      ASSERT_EQ(sn_session_report_row(session, row, path, 4096, &path_needed, name, 512, &name_needed, &info), SN_OK);
      paths[i].push_back(path);
    }
  }
  sn_session_destroy(session);
  // Two empty lists would be equal as well.
  EXPECT_FALSE(paths[0].empty());
  EXPECT_EQ(paths[1], paths[0]);
}

// A home given through a link protects its dot folders in both walking scans.
TEST_F(DuplicateScanTest, ProtectionHoldsForAHomeGivenThroughALink) {
  const std::string content = PatternBytes(5000, 9);
  for (const char* folder : {"real-home/.cache", "real-home/.local/share", "real-home/Videos", "real-home/Music"}) {
    tree_.Write(std::string(folder) + "/dup.bin", content);
    tree_.Write(std::string(folder) + "/big.bin", "");
    // The stretched files are all zeros and of one size, so they are duplicates of each other
    // besides being large. That is why the duplicate scan is expected to list big.bin as well as
    // dup.bin.
    ASSERT_EQ(::truncate(tree_.Path(std::string(folder) + "/big.bin").c_str(), 11 << 20), 0);
  }
  ASSERT_EQ(::symlink(tree_.Path("real-home").c_str(), tree_.Path("home-link").c_str()), 0);
  const std::u16string home = tree_.Path16("home-link");
  for (const uint32_t mode : {SN_MODE_LARGE, SN_MODE_DUPLICATE}) {
    SCOPED_TRACE(mode);
    testing::ScanRequestTexts request;
    request.mode = mode;
    request.roots = {home};
    request.user_home = home;
    request.protect = 1;
    const ScanOutcome outcome = testing::RunScan(request);
    ASSERT_EQ(outcome.status, SN_OK);
    std::set<std::u16string> reported;
    for (const auto& row : outcome.rows) reported.insert(row.text1);
    // The roots name home-link, but the rows are expected under real-home, the folder it leads to.
    // Copies under .cache and .local/share must be absent although their content matches.
    const std::set<std::u16string> expected =
        mode == SN_MODE_LARGE ? std::set<std::u16string>{tree_.Path16("real-home/Videos/big.bin"),
                                                         tree_.Path16("real-home/Music/big.bin")}
                              : std::set<std::u16string>{
                                    tree_.Path16("real-home/Videos/dup.bin"), tree_.Path16("real-home/Music/dup.bin"),
                                    tree_.Path16("real-home/Videos/big.bin"), tree_.Path16("real-home/Music/big.bin")};
    EXPECT_EQ(reported, expected);
  }
}

// A live swap file is a system file: neither scan lists it, under any name; a copy of it is an
// ordinary file.
TEST_F(DuplicateScanTest, LiveSwapFilesAreNeverReported) {
  tree_.Folder("data/swap");
  const std::string swap = tree_.Path("data/swap/swap file");
  ASSERT_TRUE(platform::testing::MakeSwapFile(swap, 11 << 20)) << "mkswap (util-linux) must be installed";
  // The copy has the same bytes, swap header included, so what sets the two files apart is the
  // swap table and not their content.
  std::filesystem::copy_file(swap, tree_.Path("data/copy"));
  const struct {
    const char* name;
    bool listed;
  } tables[] = {{"not swapping", false}, {"swapping", true}};
  for (const auto& table : tables) {
    SCOPED_TRACE(table.name);
    // The first turn lists another path, so the table has an entry that does not match the file.
    // The second turn runs with the cache saved by the first, and the file must stay hidden even
    // so.
    platform::testing::WriteSwapTable(tree_.Path("swaps"), table.listed ? swap : tree_.Path("elsewhere"));
    platform::SetSwapTableForTesting(tree_.Path("swaps"));
    const ScanOutcome large = RunScan(SN_MODE_LARGE, {tree_.Path16("data")}, tree_.Path16("home"));
    const ScanOutcome duplicates = Scan();
    // Restored before the assertions, since a failing ASSERT returns at once and would leave the
    // test table in force for later tests.
    platform::SetSwapTableForTesting(std::nullopt);
    ASSERT_EQ(large.status, SN_OK);
    ASSERT_EQ(duplicates.status, SN_OK);
    std::set<std::u16string> listed;
    for (const auto& row : large.rows) listed.insert(row.text1);
    std::set<std::u16string> expected{tree_.Path16("data/copy")};
    if (!table.listed) expected.insert(tree_.Path16("data/swap/swap file"));
    EXPECT_EQ(listed, expected);
    // While the swap file is active its copy has no partner left and forms no group; otherwise the
    // two make one group of two rows.
    EXPECT_EQ(duplicates.rows.size(), table.listed ? 0u : 2u);
  }
}

// Where each field of each entry of a cache file starts, read field by field.
struct CacheFields {
  std::vector<std::pair<std::size_t, std::size_t>> numbers;  // n, size, ticks, cached-at, s, h: offset, bytes
  std::vector<std::pair<std::size_t, std::size_t>> texts;    // key, sample key, hash: offset, bytes
  std::vector<std::pair<std::size_t, std::size_t>> digits;   // sample keys and hashes only
};

// Walks an undamaged cache file: 12 bytes of header with the entry count at offset 8, then the
// entries. With a 30-unit path the first entry has its length at 12, the path at 16, three 8-byte
// numbers from 76, and the sample key's length at 100; a 17-byte key puts the hash's length at 121
// and the next entry at 133 after an 8-byte hash.
CacheFields FieldsOf(const std::string& file) {
  CacheFields out;
  const auto u32 = [&](std::size_t at) {
    uint32_t v = 0;
    // Copied out because fields follow texts of varying length and need not be aligned, as offset
    // 121 above shows.
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  std::size_t at = 12;
  for (uint32_t i = 0, count = u32(8); i < count; ++i) {
    // The path's length counts 16-bit units, so it takes twice as many bytes.
    const std::size_t key = 2 * std::size_t{u32(at)};
    out.numbers.emplace_back(at, 4);
    out.texts.emplace_back(at + 4, key);
    at += 4 + key;
    for (int field = 0; field < 3; ++field, at += 8) out.numbers.emplace_back(at, 8);
    for (int text = 0; text < 2; ++text) {
      const std::size_t length = u32(at);
      out.numbers.emplace_back(at, 4);
      // An empty text has no byte to damage, and its zero length would be a division by zero where
      // the damage positions are computed.
      if (length != 0) {
        out.texts.emplace_back(at + 4, length);
        out.digits.emplace_back(at + 4, length);
      }
      at += 4 + length;
    }
  }
  // Ending exactly at the file's end shows that the layout was read correctly and no bytes were
  // left over.
  EXPECT_EQ(at, file.size());
  return out;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One damaged byte anywhere in a saved cache must never hide a duplicate, even where the file
// still parses (a digit changed into another digit, a time or length off by a bit): the cache is
// read as damaged, so the next scan reads the files again and finds the groups and rows of a
// scan without a cache.
TEST_F(DuplicateScanTest, EveryDamagedByteOfTheCacheIsAMiss) {
  MakeMixedTree();
  const uint64_t before_first = ProcessReadBytes();
  const ScanOutcome uncached = Scan();
  const uint64_t first_read = ProcessReadBytes() - before_first;
  ASSERT_EQ(uncached.status, SN_OK);
  const std::u16string cache16 = hash::GetDuplicateCachePath(tree_.Path16("home"));
  const std::string cache = platform::Utf16ToUtf8Lossless(cache16);
  const std::string saved = ReadBytes(cache);
  const std::string checksum = ReadBytes(platform::Utf16ToUtf8Lossless(hash::GetDuplicateCacheChecksumPath(cache16)));
  // Without this check, a cache that never loads would pass every emptiness check below.
  ASSERT_FALSE(hash::LoadDuplicateHashCache(cache16, hash::CancelWord(), hash::CurrentUtcFileTime()).empty());
  const CacheFields fields = FieldsOf(saved);
  ASSERT_GE(fields.digits.size(), 20u);

  // 40 damages: the magic and the count, then bytes of every kind of field spread over the
  // entries; a digit becomes the next digit or a byte that is no digit, a number or a key byte
  // has one bit flipped.
  struct Damage {
    std::size_t at;
    char to;
  };
  std::vector<Damage> damages = {{0, 'b'}, {8, static_cast<char>(saved[8] ^ 0x01)}};
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t k = 0; damages.size() < 40; ++k) {
    const int kind = static_cast<int>(k % 3);
    const auto& list = kind == 0 ? fields.digits : kind == 1 ? fields.numbers : fields.texts;
    // The factor 7 spreads the picks over the entries, and k / 3 moves the byte within the field.
    // For k = 4 that is number 28 (modulo the list's size), its byte 1, with bit 4 flipped.
    const auto [offset, length] = list[(k * 7) % list.size()];
    const std::size_t at = offset + (k / 3) % length;
    if (kind == 0 && saved[at] == '|') {
      damages.push_back({at, 'f'});  // the bar between a key's halves
    } else if (kind == 0 && k % 2 == 0) {
      const char* digit = std::strchr(kDigits, saved[at]);
      ASSERT_NE(digit, nullptr);
      // Wraps around, so f becomes 0 and the text still parses as a key.
      damages.push_back({at, kDigits[(digit - kDigits + 1) % 16]});
    } else if (kind == 0) {
      damages.push_back({at, 'g'});
    } else {
      damages.push_back({at, static_cast<char>(saved[at] ^ (1 << (k % 8)))});
    }
  }
  for (const Damage& damage : damages) {
    SCOPED_TRACE("byte " + std::to_string(damage.at));
    std::string damaged = saved;
    ASSERT_NE(damaged[damage.at], damage.to);
    damaged[damage.at] = damage.to;
    WriteBytes(cache, damaged);
    // Each rescan saves a new cache and checksum, so both files are put back every round. The
    // checksum is that of the undamaged bytes.
    WriteBytes(cache + ".sum", checksum);
    // Checked before the scan, which replaces the damaged file with a new one.
    EXPECT_TRUE(hash::LoadDuplicateHashCache(cache16, hash::CancelWord(), hash::CurrentUtcFileTime()).empty());
    const uint64_t before = ProcessReadBytes();
    const ScanOutcome rescan = Scan();
    const uint64_t read = ProcessReadBytes() - before;
    ASSERT_EQ(rescan.status, SN_OK);
    // A cached rescan reads the cache and little else; this tree holds over 3 MiB.
    EXPECT_GE(read + 64 * 1024, first_read) << "the files are read again";
    EXPECT_EQ(Keys(rescan), Keys(uncached));
    EXPECT_EQ(EngineGroups(rescan, true), EngineGroups(uncached, true));
  }
}

}  // namespace
}  // namespace sarnovel::engine
