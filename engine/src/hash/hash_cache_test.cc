#include "engine/src/hash/hash_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "engine/src/hash/cache_contents.h"
#include "platform/fs/unique_fd.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel::hash {
namespace {

using platform::testing::TempTree;
using testing::CacheContents;
using testing::Contents;

TEST(HashCachePath, FollowsTheHome) {
  const std::u16string tail_win = u"AppData\\Local\\Orvantis\\Brevalo\\cache\\duplicate-hashes-v1.bin";
  const std::u16string tail_posix = u".cache/Orvantis/Brevalo/cache/duplicate-hashes-v1.bin";
  struct Case {
    std::u16string home;
    std::u16string path;
  };
  const Case cases[] = {
      {u"/home/ann", u"/home/ann/" + tail_posix},
      {u"/home/ann/", u"/home/ann/" + tail_posix},
      {u"C:\\Users\\a", u"C:\\Users\\a\\" + tail_win},
      {u"C:/Users/a/", u"C:/Users/a/" + tail_win},
      {u"C:\\Users\\a\\", u"C:\\Users\\a\\" + tail_win},
      {u"\\\\srv\\ann", u"\\\\srv\\ann\\" + tail_win},
      {u"C:", u""},
      {u"Users\\a", u""},
      {u"home/ann", u""},
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8Lossless(c.home));
    EXPECT_EQ(GetDuplicateCachePath(c.home), c.path);
  }
  EXPECT_EQ(GetParentDirectory(u"/a/b/c.bin"), u"/a/b");
  EXPECT_EQ(GetParentDirectory(u"C:\\x\\y"), u"C:\\x");
  EXPECT_EQ(GetParentDirectory(u"name"), u"");
}

TEST(HashCacheKey, PosixPathsAreExactWindowsPathsFold) {
  struct Case {
    std::u16string a, b;
    bool same;
  };
  const Case cases[] = {
      {u"/data/Photo.JPG", u"/data/photo.jpg", false},  // two files on a POSIX file system
      {u"/data//x/./y", u"/data/x/y", true},
      {u"/data/z/../x", u"/data/x", true},
      {u"/data/x/", u"/data/x", true},
      {u"/data/.hidden/..x", u"/data/.hidden/..x", true},
      {u"/data/.hidden/..x", u"/data/..x", false},
      {u"/", u"/.", true},
      {u"/data/a\\b", u"/data/a/b", false},  // '\' is an ordinary character here
      {u"C:\\Data\\Photo.JPG", u"c:/data/photo.jpg", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8Lossless(c.a));
    EXPECT_EQ(MakeCacheKey(c.a) == MakeCacheKey(c.b), c.same);
  }
}

class HashCacheFileTest : public ::testing::Test {
 protected:
  DuplicateHashCache Cache(int entries, const std::string& tag) const {
    DuplicateHashCache cache;
    for (int i = 0; i < entries; ++i) {
      cache.Record(DuplicateHashCache::kNone, u"/data/" + platform::Utf8ToUtf16Lossless(tag + std::to_string(i)),
                   CachedHashEntry{i, 7, now_, "aaaaaaaa|aaaaaaaa", "055dcc02"});
    }
    return cache;
  }
  // What a save of Cache(entries, tag) holds.
  CacheContents Expected(int entries, const std::string& tag) const {
    return Contents(testing::Saved(Cache(entries, tag), now_));
  }
  CacheContents Load() const { return Contents(LoadDuplicateHashCache(path_, CancelWord(), now_)); }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }

  TempTree home_;
  std::u16string path_ = GetDuplicateCachePath(home_.Path16("user"));
  uint64_t now_ = CurrentUtcFileTime();
};

TEST_F(HashCacheFileTest, SaveCreatesTheFolderAndLoadReadsItBack) {
  EXPECT_TRUE(Load().empty()) << "no file yet is a miss";
  ASSERT_TRUE(SaveDuplicateHashCache(path_, Cache(3, "f"), CancelWord()));
  EXPECT_EQ(Load().size(), 3u);
  EXPECT_EQ(Load(), Expected(3, "f"));
  struct stat info {};
  ASSERT_EQ(::stat(home_.Path("user/.cache/Orvantis/Brevalo/cache").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_TRUE(SaveDuplicateHashCache(path_, DuplicateHashCache{}, CancelWord()));
  EXPECT_EQ(std::filesystem::file_size(platform::Utf16ToUtf8Lossless(path_)), 12u) << "an empty cache is still saved";
  // Nothing but the cache file and its checksum is left beside it.
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(home_.Path("user/.cache/Orvantis/Brevalo/cache")))
    files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"duplicate-hashes-v1.bin", "duplicate-hashes-v1.bin.sum"}));
}

// How many of this process's open files are the file that had inode `inode` and has no name left.
int OpenUnlinkedFiles(ino_t inode) {
  int found = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat info {};
    if (::stat(e.path().c_str(), &info) == 0 && info.st_ino == inode && info.st_nlink == 0) ++found;
  }
  return found;
}

// The file a loaded cache was read from is handed back open, so its blocks are freed only when
// the caller lets it go, after the rename that replaced it.
TEST_F(HashCacheFileTest, TheReplacedFileIsHandedBackOpen) {
  struct Case {
    const char* name;
    bool loaded;
    bool cancelled;
  };
  const Case cases[] = {
      {"a loaded cache saved", true, false},
      {"a loaded cache not saved", true, true},
      {"a cache built in memory", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SaveDuplicateHashCache(path_, Cache(3, "f"), CancelWord()));
    struct stat before {};
    ASSERT_EQ(::stat(platform::Utf16ToUtf8Lossless(path_).c_str(), &before), 0);
    DuplicateHashCache cache = c.loaded ? LoadDuplicateHashCache(path_, CancelWord(), now_) : Cache(3, "f");
    ASSERT_EQ(cache.size(), c.loaded ? 3u : 0u) << "recorded entries count once saved";
    cache.ReleaseIndex();
    uint32_t cancel = c.cancelled ? 1 : 0;
    std::shared_ptr<const void> replaced;
    EXPECT_EQ(SaveDuplicateHashCache(path_, std::move(cache), CancelWord(&cancel), &replaced), !c.cancelled);
    EXPECT_EQ(replaced != nullptr, c.loaded);
    EXPECT_EQ(Load(), Expected(3, "f")) << "the same entries, read back whole";
    EXPECT_EQ(OpenUnlinkedFiles(before.st_ino), c.loaded && !c.cancelled ? 1 : 0);
    replaced.reset();
    EXPECT_EQ(OpenUnlinkedFiles(before.st_ino), 0);
  }
}

TEST_F(HashCacheFileTest, WhatCannotBeReadIsAMiss) {
  ASSERT_TRUE(SaveDuplicateHashCache(path_, Cache(2, "f"), CancelWord()));
  const std::string file = platform::Utf16ToUtf8Lossless(path_);
  uint32_t cancel = 1;
  EXPECT_TRUE(LoadDuplicateHashCache(path_, CancelWord(&cancel), now_).empty());
  EXPECT_TRUE(LoadDuplicateHashCache(u"", CancelWord(), now_).empty());
  EXPECT_TRUE(LoadDuplicateHashCache(u"C:\\Users\\a\\cache.bin", CancelWord(), now_).empty());

  ASSERT_EQ(::rename(file.c_str(), (file + ".real").c_str()), 0);
  ASSERT_EQ(::symlink((file + ".real").c_str(), file.c_str()), 0);
  EXPECT_TRUE(Load().empty()) << "a symbolic link in place of the cache is not followed";
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_TRUE(Load().empty()) << "a FIFO neither blocks nor counts";
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::truncate((file + ".real").c_str(), static_cast<off_t>(kCacheMaxFileBytes) + 1), 0);
  ASSERT_EQ(::rename((file + ".real").c_str(), file.c_str()), 0);
  EXPECT_TRUE(Load().empty()) << "an oversized file is not read";
}

// The count a rescan sizes its file list by, read from the header alone: what the file claims,
// within the limit, and nothing from what is not a cache file.
TEST_F(HashCacheFileTest, PeekedCountIsTheHeadersWithinTheLimit) {
  const std::string file = platform::Utf16ToUtf8Lossless(path_);
  EXPECT_EQ(PeekDuplicateCacheCount(path_), 0u) << "no file yet";
  ASSERT_TRUE(SaveDuplicateHashCache(path_, Cache(3, "f"), CancelWord()));
  EXPECT_EQ(PeekDuplicateCacheCount(path_), 3u);
  const std::string good = Read(file);
  const auto with_count = [&](uint32_t count) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>(count >> (8 * i));
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t count;
  };
  const Case cases[] = {
      {"a count the entries do not match", with_count(7), 7},
      {"a count past the limit", with_count(0xFFFFFFFF), kCacheMaxEntries},
      {"another magic", "BRDCACH2" + good.substr(8), 0},
      {"a header cut short", good.substr(0, 11), 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(file, c.bytes);
    EXPECT_EQ(PeekDuplicateCacheCount(path_), c.count);
  }
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(PeekDuplicateCacheCount(path_), 0u) << "a FIFO neither blocks nor counts";
  EXPECT_EQ(PeekDuplicateCacheCount(u""), 0u);
}

// Damage that still parses is found through the checksum file; a cache without one (another
// program's, or one whose checksum was lost) cannot be told from damage and is a miss too.
TEST_F(HashCacheFileTest, ACacheThatDoesNotMatchItsChecksumIsAMiss) {
  ASSERT_TRUE(SaveDuplicateHashCache(path_, Cache(3, "f"), CancelWord()));
  const std::string file = platform::Utf16ToUtf8Lossless(path_);
  const std::string checksum = platform::Utf16ToUtf8Lossless(GetDuplicateCacheChecksumPath(path_));
  EXPECT_EQ(checksum, file + ".sum");
  const std::string good = Read(file), good_checksum = Read(checksum);
  ASSERT_EQ(good_checksum.size(), kCacheSumBytes);
  ASSERT_EQ(Load(), Expected(3, "f"));

  // A hash digit changed into another digit: the file still parses, and would be trusted.
  std::string digit = good;
  const std::size_t hash_at = digit.rfind("055dcc02");
  ASSERT_NE(hash_at, std::string::npos);
  digit[hash_at] = '1';
  ASSERT_EQ(DecodeDuplicateHashCache(digit, now_).size(), 3u);
  std::string other_checksum = good_checksum;
  other_checksum[kCacheSumBytes - 1] ^= 0x01;
  std::string other_length = good_checksum;
  other_length[8] ^= 0x01;
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> checksum;  // none: no checksum file
  };
  const Case cases[] = {
      {"a hash digit changed", digit, good_checksum},
      {"an entry more", good + good.substr(12, 20), good_checksum},
      {"no checksum file", good, std::nullopt},
      {"an empty checksum file", good, ""},
      {"a checksum off by one bit", good, other_checksum},
      {"a length off by one", good, other_length},
      {"a checksum with a byte more", good, good_checksum + "x"},
      {"another file's magic", good, "BRDCACH3" + good_checksum.substr(8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(file, c.file);
    if (c.checksum) {
      Write(checksum, *c.checksum);
    } else {
      ASSERT_EQ(::unlink(checksum.c_str()), 0);
    }
    EXPECT_TRUE(Load().empty());
  }
  Write(file, good);
  ASSERT_EQ(::unlink(checksum.c_str()), 0);
  ASSERT_EQ(::symlink((file + ".elsewhere").c_str(), checksum.c_str()), 0);
  Write(file + ".elsewhere", good_checksum);
  EXPECT_TRUE(Load().empty()) << "a symbolic link in place of the checksum is not followed";
  ASSERT_EQ(::unlink(checksum.c_str()), 0);
  Write(checksum, good_checksum);
  EXPECT_EQ(Load(), Expected(3, "f")) << "the pair as saved is read again";

  // The next save writes a pair that matches again.
  ASSERT_TRUE(SaveDuplicateHashCache(path_, Cache(2, "g"), CancelWord()));
  EXPECT_EQ(Load(), Expected(2, "g"));
}

TEST_F(HashCacheFileTest, FailedOrCancelledSaveKeepsTheOldFile) {
  const DuplicateHashCache old_cache = Cache(2, "old");
  ASSERT_TRUE(SaveDuplicateHashCache(path_, old_cache, CancelWord()));
  uint32_t cancel = 1;
  EXPECT_FALSE(SaveDuplicateHashCache(path_, Cache(5, "new"), CancelWord(&cancel)));
  EXPECT_EQ(Load(), Expected(2, "old"));
  // A folder where the parent should be: nothing can be created, nothing changes.
  home_.Write("blocked", "a file");
  const std::u16string blocked = GetDuplicateCachePath(home_.Path16("blocked"));
  EXPECT_FALSE(SaveDuplicateHashCache(blocked, old_cache, CancelWord()));
  EXPECT_FALSE(SaveDuplicateHashCache(u"relative/cache.bin", old_cache, CancelWord()));
}

TEST_F(HashCacheFileTest, ConcurrentSavesNeverMixTheirFiles) {
  const DuplicateHashCache a = Cache(2000, "a"), b = Cache(2000, "b");
  std::thread other([&] {
    for (int i = 0; i < 10; ++i) SaveDuplicateHashCache(path_, b, CancelWord());
  });
  for (int i = 0; i < 10; ++i) SaveDuplicateHashCache(path_, a, CancelWord());
  other.join();
  const CacheContents read = Load();
  EXPECT_TRUE(read == Expected(2000, "a") || read == Expected(2000, "b"));
}

// A rescan's cache lets its keys go once its lookups are done, and the save reads them again
// from the file it loaded: another scan's save in between does not change what it writes, and a
// file written into since the load is never saved again under a new checksum.
TEST_F(HashCacheFileTest, ASaveReadsTheKeysAgainFromTheFileItLoaded) {
  const std::string file = platform::Utf16ToUtf8Lossless(path_);
  struct Case {
    const char* name;
    std::function<void()> between;  // after the load
    bool saved;
  };
  const Case cases[] = {
      {"nothing", [] {}, true},
      {"another scan saved", [&] { ASSERT_TRUE(SaveDuplicateHashCache(path_, Cache(5, "other"), CancelWord())); },
       true},
      {"a hash digit written into the file",
       [&] {
         const platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
         const std::size_t at = Read(file).rfind("055dcc02");
         ASSERT_EQ(::pwrite(fd.get(), "1", 1, static_cast<off_t>(at)), 1);
       },
       false},
      {"the file cut short", [&] { ASSERT_EQ(::truncate(file.c_str(), 4000), 0); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SaveDuplicateHashCache(path_, Cache(300, "f"), CancelWord()));
    const std::string loaded = Read(file);
    // Every third entry refreshed, one replaced, one new key: what the save must write is what
    // the same records give in a cache that holds its keys.
    DuplicateHashCache held = DecodeDuplicateHashCache(loaded, now_);
    DuplicateHashCache cache = LoadDuplicateHashCache(path_, CancelWord(), now_);
    ASSERT_EQ(cache.size(), 300u);
    std::vector<std::pair<std::u16string, uint32_t>> found;
    for (int i = 0; i < 300; i += 3) {
      const std::u16string key = u"/data/f" + platform::Utf8ToUtf16Lossless(std::to_string(i));
      found.emplace_back(key, cache.Find(key));
    }
    cache.ReleaseIndex();
    EXPECT_TRUE(cache.keys_released());
    c.between();
    for (auto* target : {&held, &cache}) {
      for (const auto& [key, entry] : found) {
        const CachedEntryView v = target->Entry(entry);
        RecordCacheEntry(*target, entry, key,
                         CachedHashEntry{v.size, v.modified_ticks, now_ - 5, std::string(v.sample_key),
                                         key == u"/data/f9" ? "12345678" : std::string(v.hash)});
      }
      RecordCacheEntry(*target, DuplicateHashCache::kNone, u"/data/new",
                       CachedHashEntry{1, 2, now_ - 5, "5555aaaa", ""});
    }
    const std::string before = Read(file);
    EXPECT_EQ(SaveDuplicateHashCache(path_, std::move(cache), CancelWord()), c.saved);
    if (c.saved) {
      EXPECT_TRUE(Read(file) == held.Encode());
      EXPECT_EQ(Load().size(), 301u);
    } else {
      EXPECT_TRUE(Read(file) == before) << "the file as it was";
      EXPECT_TRUE(Load().empty()) << "and still a miss";
    }
  }
}

// A process killed at any moment of a save leaves the previous cache or the new one, whole, or,
// killed between the file's rename and its checksum's, a pair that does not match: a miss.
// A save killed half way leaves its temporary file; the next save removes such files once they
// are a day old (a younger one may be another save still running), and nothing else.
TEST_F(HashCacheFileTest, SaveRemovesTemporaryFilesLeftByKilledSaves) {
  ASSERT_TRUE(SaveDuplicateHashCache(path_, Cache(1, "f"), CancelWord()));
  const std::string target = platform::Utf16ToUtf8Lossless(path_);
  const std::string folder = target.substr(0, target.rfind('/'));
  const std::string name = target.substr(folder.size() + 1);
  const time_t now = ::time(nullptr);
  const struct {
    std::string file;
    time_t age;
    bool removed;
  } cases[] = {
      {name + ".tmp-a1B2c3", 2 * 86400, true},
      {name + ".tmp-Zz9Yy8", 86400 + 60, true},
      {name + ".tmp-fresh1", 3600, false},         // a save that may still be running
      {name + ".tmp-old", 9 * 86400, false},       // not a name a save makes
      {"other.bin.tmp-a1B2c3", 9 * 86400, false},  // another file's
      {name + ".tmp-a1B2c3.keep", 9 * 86400, false},
      {name + ".sum.tmp-k7L8m9", 2 * 86400, true},  // the checksum file's
      {name + ".sum.tmp-fresh2", 3600, false},
  };
  for (const auto& c : cases) {
    const std::string path = folder + "/" + c.file;
    std::ofstream(path) << "partial";
    const struct timespec times[2] = {{now - c.age, 0}, {now - c.age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  ASSERT_TRUE(SaveDuplicateHashCache(path_, Cache(2, "g"), CancelWord()));
  for (const auto& c : cases) {
    struct stat info {};
    EXPECT_EQ(::lstat((folder + "/" + c.file).c_str(), &info) != 0, c.removed) << c.file;
  }
  EXPECT_EQ(Load(), Expected(2, "g"));
}

TEST_F(HashCacheFileTest, KillDuringSaveLeavesACompleteFile) {
  const DuplicateHashCache before = Cache(10, "before");
  const DuplicateHashCache after = Cache(60000, "after");
  const CacheContents before_read = Expected(10, "before"), after_read = Expected(60000, "after");
  for (const int delay_ms : {1, 5, 15, 40}) {
    SCOPED_TRACE(delay_ms);
    ASSERT_TRUE(SaveDuplicateHashCache(path_, before, CancelWord()));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) SaveDuplicateHashCache(path_, after, CancelWord());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const CacheContents read = Load();
    EXPECT_TRUE(read == before_read || read == after_read || read.empty()) << "entries read: " << read.size();
  }
}

}  // namespace
}  // namespace sarnovel::hash
