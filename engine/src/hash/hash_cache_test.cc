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
#include <thread>

#include "engine/src/hash/cache_contents.h"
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
                   CachedHashEntry{i, 7, now_, std::string(17, 'a'), "055dcc02"});
    }
    return cache;
  }
  // What a save of Cache(entries, tag) holds.
  CacheContents Expected(int entries, const std::string& tag) const {
    return Contents(testing::Saved(Cache(entries, tag), now_));
  }
  CacheContents Load() const { return Contents(LoadDuplicateHashCache(path_, CancelWord(), now_)); }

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
  // Nothing but the cache file is left beside it.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(home_.Path("user/.cache/Orvantis/Brevalo/cache")))
    files += e.is_regular_file();
  EXPECT_EQ(files, 1);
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

// A process killed at any moment of a save leaves the previous cache or the new one, whole.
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
      {name + ".tmp-a1B2c3", 2 * 86400, true},       {name + ".tmp-Zz9Yy8", 86400 + 60, true},
      {name + ".tmp-fresh1", 3600, false},         // a save that may still be running
      {name + ".tmp-old", 9 * 86400, false},       // not a name a save makes
      {"other.bin.tmp-a1B2c3", 9 * 86400, false},  // another file's
      {name + ".tmp-a1B2c3.keep", 9 * 86400, false},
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
    EXPECT_TRUE(read == before_read || read == after_read) << "entries read: " << read.size();
  }
}

}  // namespace
}  // namespace sarnovel::hash
