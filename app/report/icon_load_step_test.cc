/*
 * Checks the icon load step against real files in a temporary tree, with a provider whose images
 * and mid-extraction action each test sets. The first tests cover what the step rests on: keys,
 * identities, revisions and key locks. The fixture tests then drive LoadFileIcon through its
 * outcomes, using the provider's call counter to show that extraction was skipped, and Commit to
 * fill the cache, which LoadFileIcon does not do itself.
 */
#include "app/report/icon_load_step.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "app/report/file_identity.h"
#include "app/report/icon_cache.h"
#include "app/report/testing/icon_test_support.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;
using testing::SolidPixels;
using testing::SteeredProvider;

using platform::testing::U16;

// The smallest size is 16, so 0 and -5 give the same size as 16, while 48 and 49 stay apart.
TEST(IconCacheKeyTest, SizesAndCase) {
  EXPECT_EQ(MakeIconCacheKey(u"/a", 0).size, 16);
  EXPECT_EQ(MakeIconCacheKey(u"/a", 16).size, 16);
  EXPECT_EQ(MakeIconCacheKey(u"/a", -5).size, 16);
  EXPECT_EQ(MakeIconCacheKey(u"/a", 48).size, 48);
  // POSIX names differ by case, so their keys do; other texts fold ASCII letters.
  EXPECT_NE(MakeIconCacheKey(u"/tmp/Photo.PNG", 48), MakeIconCacheKey(u"/tmp/photo.png", 48));
  EXPECT_EQ(MakeIconCacheKey(u"C:\\Photo.PNG", 48), MakeIconCacheKey(u"c:\\photo.png", 48));
  EXPECT_NE(MakeIconCacheKey(u"/a", 48), MakeIconCacheKey(u"/a", 49));
  IconCacheKeyHash hash;
  EXPECT_EQ(hash(MakeIconCacheKey(u"C:\\X", 48)), hash(MakeIconCacheKey(u"c:\\x", 48)));
}

TEST(FileIdentityTest, ReadsWithoutFollowingLinks) {
  TempTree tree;
  std::string file = tree.File("a.txt", 10);
  tree.Symlink(file, "link.txt");
  tree.Folder("dir");
  FileIdentity f = ReadFileIdentity(U16(file));
  ASSERT_TRUE(f.exists);
  EXPECT_EQ(f.size, 10u);
  EXPECT_NE(f.last_write_time, 0u);
  EXPECT_EQ(f.attributes & 0x10u, 0u);
  FileIdentity link = ReadFileIdentity(U16(tree.Path("link.txt")));
  ASSERT_TRUE(link.exists);
  EXPECT_NE(link.attributes & 0x400u, 0u);  // the link itself
  // A link's size is the length of the target path it stores, hence the length of the file's path
  // here and not its 10 bytes.
  EXPECT_EQ(link.size, static_cast<uint64_t>(file.size()));
  EXPECT_NE(ReadFileIdentity(U16(tree.Path("dir"))).attributes & 0x10u, 0u);
  EXPECT_FALSE(ReadFileIdentity(U16(tree.Path("none"))).exists);
  EXPECT_FALSE(ReadFileIdentity(u"").exists);
}

TEST(IconRevisionTest, StrictlyRisingNeverZero) {
  uint64_t last = NextIconRevision();
  EXPECT_NE(last, 0u);
  std::vector<std::thread> threads;
  // Sized before the threads start: each thread appends only to its own list, so no lock is needed
  // and no list moves.
  std::vector<std::vector<uint64_t>> seen(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < 1000; ++i) seen[t].push_back(NextIconRevision());
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& list : seen) {
    for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1], list[i]);
    for (uint64_t r : list) EXPECT_GT(r, last);
  }
}

TEST(IconKeyLockTest, OneMutexPerLiveKey) {
  ReportIconCache cache;
  IconCacheKey key = MakeIconCacheKey(u"/lock/a", 48);
  auto a = cache.AcquireKeyLock(key);
  auto b = cache.AcquireKeyLock(key);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), cache.AcquireKeyLock(MakeIconCacheKey(u"/lock/b", 48)).get());
  // Dead locks are swept once the registry reaches 512 keys.
  for (int i = 0; i < 600; ++i) cache.AcquireKeyLock(MakeIconCacheKey(u"/lock/n" + U16(std::to_string(i)), 48));
  // Each handle in the loop dies at the end of its statement. With no sweep the count would reach
  // 602: the 600 here plus the two keys above.
  EXPECT_LT(cache.KeyLockCount(), 520u);
}

class LoadStepTest : public ::testing::Test {
 protected:
  testing::KitAppScope app_;
  std::shared_ptr<ReportIconCache> cache_ = std::make_shared<ReportIconCache>();
  SteeredProvider provider_;
  TempTree tree_;
};

TEST_F(LoadStepTest, OutcomesOnRealFiles) {
  const std::string file = tree_.File("doc.txt", 100);
  const std::u16string path = U16(file);
  provider_.Set(SolidPixels(48, 48, 0xFF102030), nullptr);

  IconLoadResult missing = LoadFileIcon(*cache_, provider_, U16(tree_.Path("none.txt")), 48, true);
  EXPECT_EQ(missing.outcome, IconLoadOutcome::Missing);
  EXPECT_FALSE(missing.pixels);
  EXPECT_NE(missing.revision, 0u);

  IconLoadResult loaded = LoadFileIcon(*cache_, provider_, path, 48, true);
  ASSERT_EQ(loaded.outcome, IconLoadOutcome::Loaded);
  ASSERT_TRUE(loaded.pixels);
  EXPECT_EQ(loaded.pixels->width, 48);
  EXPECT_TRUE(loaded.identity.exists);
  EXPECT_GT(loaded.revision, missing.revision);
  // Without this commit the next load would find nothing cached and extract again.
  EXPECT_TRUE(cache_->Commit(MakeIconCacheKey(path, 48), loaded));

  // Cached with the same identity: nothing is extracted.
  const int calls = provider_.image_calls.load();
  IconLoadResult unchanged = LoadFileIcon(*cache_, provider_, path, 48, true);
  EXPECT_EQ(unchanged.outcome, IconLoadOutcome::Unchanged);
  EXPECT_EQ(provider_.image_calls.load(), calls);
  EXPECT_GT(unchanged.revision, loaded.revision);

  // COM not ready: no extraction, so an uncached file has no image.
  const std::u16string other = U16(tree_.File("other.txt", 5));
  // The file is new to the cache, so the call reaches the extraction branch and com_ready alone
  // stops it.
  IconLoadResult no_com = LoadFileIcon(*cache_, provider_, other, 48, false);
  EXPECT_EQ(no_com.outcome, IconLoadOutcome::NoImage);
  EXPECT_EQ(provider_.image_calls.load(), calls);

  // Now extraction is allowed but both sources give null, which ends in the same outcome.
  provider_.Set(nullptr, nullptr);
  EXPECT_EQ(LoadFileIcon(*cache_, provider_, other, 48, true).outcome, IconLoadOutcome::NoImage);
}

// Each action runs inside the provider call, between the two identity reads. Both rewrites change
// the size, from 100 to 500 bytes and from 100 to 27, so the change shows even if the time stamps
// come out equal.
TEST_F(LoadStepTest, FileChangingDuringExtraction) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> act;
    IconLoadOutcome want;
  } cases[] = {
      {"deleted", [](const std::string& f) { ::unlink(f.c_str()); }, IconLoadOutcome::Missing},
      {"rewritten longer", [](const std::string& f) { ASSERT_EQ(::truncate(f.c_str(), 500), 0); },
       IconLoadOutcome::Changed},
      {"replaced by a new file",
       [](const std::string& f) {
         ::unlink(f.c_str());
         FILE* out = std::fopen(f.c_str(), "w");
         std::fputs("new content of another size", out);
         std::fclose(out);
       },
       IconLoadOutcome::Changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = tree_.File(std::string(c.name) + ".txt", 100);
    // The hook captures this iteration's locals by reference, so it must not be called after the
    // iteration ends.
    provider_.Set(SolidPixels(48, 48, 0xFF000000), nullptr, [&] { c.act(file); });
    IconLoadResult r = LoadFileIcon(*cache_, provider_, U16(file), 48, true);
    EXPECT_EQ(r.outcome, c.want);
    EXPECT_FALSE(r.pixels);
  }
  // A file that appears after the first read of a missing one is changed: the unchanged branch's
  // stamp sees it. Here the cached entry's file is deleted between the reads.
  const std::string cached = tree_.File("cached.txt", 7);
  // The empty hook replaces the last case's, whose captured locals are gone.
  provider_.Set(SolidPixels(48, 48, 0xFF000000), nullptr, {});
  IconLoadResult first = LoadFileIcon(*cache_, provider_, U16(cached), 48, true);
  ASSERT_EQ(first.outcome, IconLoadOutcome::Loaded);
  cache_->Commit(MakeIconCacheKey(U16(cached), 48), first);
  ::unlink(cached.c_str());
  // The file is gone before this call's first read, so the load answers Missing though its icon
  // was committed.
  EXPECT_EQ(LoadFileIcon(*cache_, provider_, U16(cached), 48, true).outcome, IconLoadOutcome::Missing);
}

TEST_F(LoadStepTest, SmallIconFallbackAndAlpha) {
  const std::u16string path = U16(tree_.File("a.bin", 3));
  // No alpha at all: opaque. Partial alpha: kept as it is.
  provider_.Set(nullptr, SolidPixels(32, 32, 0x00336699));
  // 160 is asked for, yet the result is 32 wide: the fallback takes no size and the step does not
  // scale.
  IconLoadResult small = LoadFileIcon(*cache_, provider_, path, 160, true);
  ASSERT_EQ(small.outcome, IconLoadOutcome::Loaded);
  EXPECT_EQ(small.pixels->width, 32);
  EXPECT_EQ(small.pixels->height, 32);
  for (uint32_t p : small.pixels->pixels) ASSERT_EQ(p, 0xFF336699u);

  auto partial = SolidPixels(2, 1, 0x00000000);
  // One pixel with alpha 0x80 is enough to keep the whole image, so the all-zero pixel beside it
  // stays transparent.
  partial->pixels[1] = 0x80404040;
  provider_.Set(partial, nullptr);
  IconLoadResult kept = LoadFileIcon(*cache_, provider_, U16(tree_.File("b.bin", 3)), 48, true);
  ASSERT_EQ(kept.outcome, IconLoadOutcome::Loaded);
  EXPECT_EQ(kept.pixels->pixels[0], 0x00000000u);
  EXPECT_EQ(kept.pixels->pixels[1], 0x80404040u);
}

TEST_F(LoadStepTest, FullRevisionTableGivesUntracked) {
  const std::u16string path = U16(tree_.File("u.txt", 3));
  std::vector<std::shared_ptr<TrackedIconRevision>> held;
  // Fills the table to its limit; the held handles keep the keys in it.
  for (int i = 0; held.size() < kMaxTrackedIconKeys; ++i) {
    auto t = cache_->TrackRevision(MakeIconCacheKey(u"/held/" + U16(std::to_string(i)), 48), NextIconRevision());
    ASSERT_TRUE(t);
    held.push_back(std::move(t));
  }
  provider_.Set(SolidPixels(48, 48, 0xFF000000), nullptr);
  // The image is extracted, but the stamp finds no free place, so the pixels are dropped and the
  // revision goes back to 0.
  IconLoadResult r = LoadFileIcon(*cache_, provider_, path, 48, true);
  EXPECT_EQ(r.outcome, IconLoadOutcome::Untracked);
  EXPECT_EQ(r.revision, 0u);
  EXPECT_FALSE(r.pixels);
  EXPECT_FALSE(cache_->TrackRevision(MakeIconCacheKey(u"/x", 48), 0));
  held.clear();
  // Dropping the handles is enough to empty the table, after which the same file loads.
  EXPECT_EQ(cache_->TrackedKeyCount(), 0u);
  EXPECT_EQ(LoadFileIcon(*cache_, provider_, path, 48, true).outcome, IconLoadOutcome::Loaded);
}

}  // namespace
}  // namespace sarnovel
