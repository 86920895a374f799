/*
 * Checks the cache's replacement and commit rules, the immediate load, the subscriber list and the
 * worker pool. The fixture sets up a fake clock and a kit application, so entries can be aged by
 * hand and bitmaps made; most of its cases build results with Result, pass them to Commit and look
 * at the returned bitmap and the two flags. The subscriber and pool cases do without the fixture,
 * and the pool case blocks the shared pool's workers so that the queue fills in a known way.
 */
#include "app/report/icon_cache.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/report/icon_load_step.h"
#include "app/report/icon_provider.h"
#include "app/report/icon_worker_pool.h"
#include "app/report/testing/icon_test_support.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"
#include "platform/win/timer.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;

using platform::testing::U16;

// The arguments are the fields the cases vary; the rest stay fixed, so two calls with the same
// values describe the same file state.
FileIdentity Identity(uint64_t size, uint64_t write_time = 100) {
  FileIdentity id;
  id.attributes = 0x80;
  id.size = size;
  id.creation_time = 1;
  id.last_write_time = write_time;
  id.exists = true;
  return id;
}

class IconCacheTest : public ::testing::Test {
 protected:
  // Set once the members exist and reset before they are destroyed, so the layer is not left
  // pointing at a dead clock_.
  IconCacheTest() { platform::SetLayerClockForTesting(&clock_); }
  ~IconCacheTest() override { platform::SetLayerClockForTesting(nullptr); }

  // A result as the load step makes it, with a fresh tracked revision.
  IconLoadResult Result(const IconCacheKey& key, IconLoadOutcome outcome, FileIdentity identity,
                        bool with_pixels = true) {
    IconLoadResult r;
    r.revision = NextIconRevision();
    // The tracker travels in the result, so the key stays in the revision table as long as the
    // result lives; a temporary lets go at the end of its statement.
    r.tracked = cache_.TrackRevision(key, r.revision);
    r.outcome = outcome;
    r.identity = identity;
    if (with_pixels && outcome == IconLoadOutcome::Loaded) r.pixels = testing::SolidPixels(4, 4, 0xFF112233);
    return r;
  }
  IconCacheKey Key(int i) { return MakeIconCacheKey(u"/c/" + U16(std::to_string(i)), kReportIconSize); }

  platform::FakeClock clock_;
  testing::KitAppScope app_;
  // Shared ownership is needed: TrackRevision passes on weak_from_this, which would be empty for a
  // cache held by value, and the trackers could then not take their keys out of the table.
  std::shared_ptr<ReportIconCache> shared_cache_ = std::make_shared<ReportIconCache>();
  ReportIconCache& cache_ = *shared_cache_;
};

TEST_F(IconCacheTest, LeastRecentlyUsedOf256) {
  EXPECT_FALSE(GetCachedFileIcon(cache_, u""));
  for (int i = 0; i < 256; ++i)
    ASSERT_TRUE(cache_.Commit(Key(i), Result(Key(i), IconLoadOutcome::Loaded, Identity(1))));
  // Reading key 0 makes it the most recent, so key 1 goes when the 257th arrives.
  ASSERT_TRUE(GetCachedFileIcon(cache_, u"/c/0"));
  IconBitmap last = cache_.Commit(Key(256), Result(Key(256), IconLoadOutcome::Loaded, Identity(1)));
  ASSERT_TRUE(last);
  EXPECT_EQ(cache_.EntryCount(), 256u);
  EXPECT_TRUE(cache_.Get(Key(0)));
  EXPECT_FALSE(cache_.Get(Key(1)));
  EXPECT_EQ(cache_.Get(Key(256)).get(), last.get());
}

TEST_F(IconCacheTest, CommitRules) {
  const IconCacheKey key = Key(1);
  // An older result loses to a newer one that is still in flight.
  IconLoadResult older = Result(key, IconLoadOutcome::Loaded, Identity(1));
  // Built second, so it has the higher revision; both trackers stay alive through the case.
  IconLoadResult newer = Result(key, IconLoadOutcome::Loaded, Identity(2));
  bool changed = false;
  bool notify = false;
  IconBitmap first = cache_.Commit(key, newer, &changed, &notify);
  ASSERT_TRUE(first);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(notify);
  EXPECT_EQ(cache_.Commit(key, older, &changed, &notify).get(), first.get());
  EXPECT_FALSE(changed);
  EXPECT_FALSE(notify);
  EXPECT_EQ(cache_.Peek(key).identity.size, 2u);

  // The same identity refreshes the entry and keeps its bitmap.
  const int64_t stored = cache_.StoredTime(key);
  // 3000 ms is past the 2 s limit; the commit below moves the stored time on by 3000 x 1,000,000
  // ns.
  clock_.Advance(3000);
  EXPECT_TRUE(cache_.IsStale(key));
  EXPECT_EQ(cache_.Commit(key, Result(key, IconLoadOutcome::Loaded, Identity(2)), &changed, &notify).get(),
            first.get());
  EXPECT_FALSE(changed);
  EXPECT_FALSE(notify);
  EXPECT_EQ(cache_.StoredTime(key), stored + 3'000'000'000);
  EXPECT_FALSE(cache_.IsStale(key));

  // Untracked changes nothing.
  IconLoadResult untracked;
  untracked.identity = Identity(9);
  EXPECT_EQ(cache_.Commit(key, untracked, &changed, &notify).get(), first.get());
  EXPECT_FALSE(changed || notify);

  // A missing file's entry goes.
  EXPECT_FALSE(cache_.Commit(key, Result(key, IconLoadOutcome::Missing, FileIdentity{}), &changed, &notify));
  EXPECT_TRUE(changed);
  EXPECT_TRUE(notify);
  EXPECT_FALSE(cache_.Peek(key).found);

  // No image for a key without entry: nothing changed, but the loaders hear of it.
  EXPECT_FALSE(cache_.Commit(Key(2), Result(Key(2), IconLoadOutcome::NoImage, Identity(3)), &changed, &notify));
  EXPECT_FALSE(changed);
  EXPECT_TRUE(notify);
}

TEST_F(IconCacheTest, PixelsThatDoNotFitMakeNoBitmap) {
  IconLoadResult loaded = Result(Key(5), IconLoadOutcome::Loaded, Identity(1));
  // 4 x 4 asks for 16 pixels and 3 are given, so Commit takes the path that removes an entry;
  // there is none here.
  auto bad = std::make_shared<RawIconPixels>();
  bad->width = 4;
  bad->height = 4;
  bad->pixels.resize(3);
  loaded.pixels = bad;
  bool changed = true;
  bool notify = false;
  EXPECT_FALSE(cache_.Commit(Key(5), loaded, &changed, &notify));
  EXPECT_FALSE(changed);
  EXPECT_TRUE(notify);
}

TEST_F(IconCacheTest, LoadNowKeepsTheStoredBitmap) {
  TempTree tree;
  testing::SteeredProvider provider;
  provider.Set(testing::SolidPixels(160, 160, 0xFF000000), nullptr);
  const std::u16string path = U16(tree.File("a.txt", 4));
  IconBitmap first = LoadFileIconNow(cache_, provider, path);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Width(), 160);
  // The file is untouched, so its identity matches the entry: the stored bitmap is returned and
  // the provider is not asked for the image again.
  IconBitmap second = LoadFileIconNow(cache_, provider, path);
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(provider.image_calls.load(), 1);
  EXPECT_FALSE(LoadFileIconNow(cache_, provider, u""));
  // COM failing: a file not cached with its identity has no image.
  const ComStartup failing = [](void*, uint32_t) { return static_cast<HRESULT>(0x80004005u); };
  // The failing code is negative as an HRESULT, so no CoUninitialize follows. A new file is used
  // because a.txt already has an entry that could be returned.
  EXPECT_FALSE(LoadFileIconNow(cache_, provider, U16(tree.File("b.txt", 4)), failing));
}

TEST(IconSubscriberTest, SixtyFourLiveSubscribers) {
  const auto cache = std::make_shared<ReportIconCache>();
  std::vector<std::shared_ptr<IconInvalidationSubscriber>> live;
  std::vector<int> heard;
  EXPECT_FALSE(cache->RegisterInvalidationSubscriber(nullptr));
  EXPECT_FALSE(cache->RegisterInvalidationSubscriber(std::make_shared<IconInvalidationSubscriber>()));
  // Earlier cases' subscribers are gone; the list prunes them.
  for (int i = 0; i < 64; ++i) {
    auto s = std::make_shared<IconInvalidationSubscriber>();
    s->callable = [&heard, i](const IconCacheKey&, uint64_t, bool, bool) {
      heard.push_back(i);
      // The first in the list throws, so the other 63 being heard shows that the calls go on.
      if (i == 0) throw std::runtime_error("a subscriber that throws");
    };
    ASSERT_TRUE(cache->RegisterInvalidationSubscriber(s)) << i;
    // The list holds weak references; this vector is what keeps the 64 alive.
    live.push_back(s);
  }
  auto extra = std::make_shared<IconInvalidationSubscriber>();
  extra->callable = [](const IconCacheKey&, uint64_t, bool, bool) {};
  EXPECT_FALSE(cache->RegisterInvalidationSubscriber(extra));
  cache->NotifyInvalidation(MakeIconCacheKey(u"/k", 48), 0, false, false);
  EXPECT_TRUE(heard.empty());
  cache->NotifyInvalidation(MakeIconCacheKey(u"/k", 48), 7, true, false);
  ASSERT_EQ(heard.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(heard[static_cast<size_t>(i)], i);
  // Releasing one leaves 63 live, so the registration that failed above now finds a place.
  live.erase(live.begin() + 10);
  EXPECT_TRUE(cache->RegisterInvalidationSubscriber(extra));
}

TEST(IconWorkerPoolTest, SixtyFourTasksWait) {
  ReportIconWorkerPool& pool = ReportIconWorkerPool::Instance();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  int started = 0;
  int finished = 0;
  int ran = 0;
  bool all_ready = true;
  EXPECT_FALSE(pool.Post(nullptr));
  // Four blockers hold every worker; then 64 tasks fill the queue and the 65th is refused.
  for (size_t i = 0; i < kIconWorkers; ++i) {
    ASSERT_TRUE(pool.Post([&](bool com_ready) {
      std::unique_lock lock(mu);
      all_ready = all_ready && com_ready;
      ++started;
      cv.notify_all();
      // The wait gives up mu, so the other blockers can start and be counted.
      cv.wait(lock, [&] { return release; });
      ++finished;
      // Notified with mu held: the test cannot leave its last wait, and destroy cv, until this
      // call is over.
      cv.notify_all();
    }));
  }
  {
    std::unique_lock lock(mu);
    // Until each blocker is running, one may still sit in the queue and take one of the 64 places.
    cv.wait(lock, [&] { return started == static_cast<int>(kIconWorkers); });
  }
  for (size_t i = 0; i < kMaxQueuedIconTasks; ++i) {
    ASSERT_TRUE(pool.Post([&](bool) {
      std::lock_guard lock(mu);
      ++ran;
      cv.notify_all();
    }));
  }
  EXPECT_FALSE(pool.Post([](bool) {}));
  {
    std::unique_lock lock(mu);
    release = true;
    cv.notify_all();
    // Once all 64 have run, no earlier task will touch ran again and it can be reset below.
    cv.wait(lock, [&] { return ran == static_cast<int>(kMaxQueuedIconTasks); });
  }
  EXPECT_TRUE(all_ready);
  // A task that throws leaves its worker serving.
  EXPECT_TRUE(pool.Post([](bool) { throw std::runtime_error("thrown by a task"); }));
  std::unique_lock lock(mu);
  ran = 0;
  // Each task takes mu, so it is released while they are posted.
  lock.unlock();
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(pool.Post([&](bool) {
      std::lock_guard l(mu);
      ++ran;
      cv.notify_all();
    }));
  }
  lock.lock();
  cv.wait(lock, [&] { return ran == 8; });
  // The blockers wake in any order: the test's stack stays until the last has left its wait.
  cv.wait(lock, [&] { return finished == static_cast<int>(kIconWorkers); });
}

}  // namespace
}  // namespace sarnovel
