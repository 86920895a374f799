/*
 * Checks the loader's queue order, limits, callbacks and lifetime by running its worker tasks by
 * hand. Requests go through the UI thread and leave their drain in a held pool; DrainAll then
 * alternates between one load and the UI work it causes. A fake clock makes cache entries stale,
 * and truncating a file makes the next load see a change. Each row is a token number, and calls_
 * counts how often its callback ran.
 */
#include "app/report/file_icon_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/report/icon_cache.h"
#include "app/report/testing/icon_test_support.h"
#include "app/sessions/testing/session_test_support.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"
#include "platform/text/utf.h"
#include "platform/win/timer.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;
using testing::HeldPool;

using platform::testing::U16;

// The high word is the same for all rows, so the low word alone tells them apart.
IconRequestToken Token(uint64_t n) { return {7, n}; }

// Loaders on a UI thread of their own, with drains held until the test runs them.
class LoaderTest : public ::testing::Test {
 protected:
  LoaderTest() {
    platform::SetLayerClockForTesting(&clock_);
    provider_->Set(testing::SolidPixels(48, 48, 0xFF203040), nullptr);
  }
  ~LoaderTest() override {
    // The loaders belong to the UI thread, so they are destroyed there, while the harness and the
    // pool still exist.
    ui_.RunOnUi([this] { loaders_.clear(); });
    platform::SetLayerClockForTesting(nullptr);
  }

  ReportFileIconLoader& NewLoader() {
    ReportFileIconLoader* out = nullptr;
    // Holding loaders by unique_ptr keeps the returned reference valid when the vector grows.
    ui_.RunOnUi([&] {
      loaders_.push_back(std::make_unique<ReportFileIconLoader>(ui_.Poster(), provider_, cache_, pool_));
      out = loaders_.back().get();
    });
    return *out;
  }
  void Destroy(ReportFileIconLoader& loader) {
    ui_.RunOnUi([&] { std::erase_if(loaders_, [&](const auto& l) { return l.get() == &loader; }); });
  }
  // Requests on the UI thread; the row's callback counts its calls under the token's number.
  bool Request(ReportFileIconLoader& loader, const std::string& relative, uint64_t token) {
    bool result = false;
    ui_.RunOnUi(
        [&] { result = loader.Request(U16(tree_.Path(relative)), Token(token), [this, token] { ++calls_[token]; }); });
    return result;
  }
  int Calls(uint64_t token) {
    int n = 0;
    // The map has no lock; reading it on the UI thread keeps the read in step with the callbacks.
    ui_.RunOnUi([&] { n = calls_.count(token) ? calls_[token] : 0; });
    return n;
  }
  void DrainAll() {
    // A delivery on the UI thread is what schedules the next drain. Without a flush after each
    // RunOne the pool would look empty and the loop could end with jobs still queued.
    ui_.Flush();
    while (pool_.RunOne()) ui_.Flush();
    ui_.Flush();
  }
  std::vector<std::string> LoadedNames() {
    std::vector<std::string> names;
    // The provider's paths are in load order, and only the part after the last slash is kept:
    // a/b/f3.txt gives f3.txt.
    for (const auto& p : provider_->Paths()) {
      std::string s = platform::Utf16ToUtf8Lossless(p);
      names.push_back(s.substr(s.rfind('/') + 1));
    }
    return names;
  }
  std::string Name(int i) { return "f" + std::to_string(i) + ".txt"; }
  void Files(int n) {
    for (int i = 0; i < n; ++i) tree_.File(Name(i), 3);
  }

  platform::FakeClock clock_;
  testing::KitAppScope app_;
  std::shared_ptr<ReportIconCache> cache_ = std::make_shared<ReportIconCache>();
  std::shared_ptr<testing::SteeredProvider> provider_ = std::make_shared<testing::SteeredProvider>();
  TempTree tree_;
  sessions::testing::UiHarness ui_;
  HeldPool pool_;
  std::vector<std::unique_ptr<ReportFileIconLoader>> loaders_;
  std::map<uint64_t, int> calls_;  // UI thread only
};

TEST_F(LoaderTest, RefusesEmptyArguments) {
  ReportFileIconLoader& loader = NewLoader();
  // Both start true, so the checks pass only if Request really returned false.
  bool a = true;
  bool b = true;
  ui_.RunOnUi([&] {
    a = loader.Request(u"", Token(1), [] {});
    b = loader.Request(u"/x", Token(1), nullptr);
  });
  EXPECT_FALSE(a);
  EXPECT_FALSE(b);
  EXPECT_EQ(pool_.Waiting(), 0u);
}

TEST_F(LoaderTest, NewestFirstWithParkedJobs) {
  // One more than the 96 pending places: asking for f96 parks f0.
  Files(97);
  ReportFileIconLoader& loader = NewLoader();
  for (int i = 0; i < 97; ++i) ASSERT_TRUE(Request(loader, Name(i), static_cast<uint64_t>(i)));
  EXPECT_EQ(pool_.Waiting(), 1u);  // one drain in flight per loader
  DrainAll();
  std::vector<std::string> want;
  // f96 down to f1 are pending, newest first, and the parked f0 follows once they are done.
  for (int i = 96; i >= 0; --i) want.push_back(Name(i));
  EXPECT_EQ(LoadedNames(), want);
  for (int i = 0; i < 97; ++i) EXPECT_EQ(Calls(static_cast<uint64_t>(i)), 1) << i;
}

TEST_F(LoaderTest, ParkedJobRequestedAgainGoesFirst) {
  Files(97);
  ReportFileIconLoader& loader = NewLoader();
  for (int i = 0; i < 97; ++i) ASSERT_TRUE(Request(loader, Name(i), static_cast<uint64_t>(i)));
  ASSERT_TRUE(Request(loader, Name(0), 1000));  // parked: back to the front, parking f1
  DrainAll();
  // Taking f0 back finds pending full with f96 to f1, so f1 is parked in its place and loads last.
  std::vector<std::string> want{Name(0)};
  for (int i = 96; i >= 2; --i) want.push_back(Name(i));
  want.push_back(Name(1));
  EXPECT_EQ(LoadedNames(), want);
}

TEST_F(LoaderTest, OverflowingParkedJobsAreForgotten) {
  // 96 pending, 96 parked and one too many.
  Files(193);
  ReportFileIconLoader& loader = NewLoader();
  for (int i = 0; i < 193; ++i) ASSERT_TRUE(Request(loader, Name(i), static_cast<uint64_t>(i)));
  // f0's job was dropped; asking again makes a new one at the front, which parks f97 and so
  // drops f1, now the oldest parked job.
  ASSERT_TRUE(Request(loader, Name(0), 0));
  DrainAll();
  std::vector<std::string> names = LoadedNames();
  // Pending now holds f0 and f192 to f98, parked holds f97 to f2: 96 each. f2 is the oldest parked
  // job and so comes last.
  ASSERT_EQ(names.size(), 192u);
  EXPECT_EQ(names.front(), Name(0));
  EXPECT_EQ(std::count(names.begin(), names.end(), Name(0)), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), Name(1)), 0);
  EXPECT_EQ(names.back(), Name(2));
}

TEST_F(LoaderTest, JoiningAJobBeingLoaded) {
  Files(1);
  ReportFileIconLoader& loader = NewLoader();
  ASSERT_TRUE(Request(loader, Name(0), 1));
  std::mutex mu;
  std::condition_variable cv;
  bool inside = false;
  bool release = false;
  // The hook stops the load halfway, when the job is in neither deque but still listed.
  provider_->Set(testing::SolidPixels(48, 48, 0xFF203040), nullptr, [&] {
    std::unique_lock lock(mu);
    inside = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  // The load blocks its thread, so it needs one of its own while the test makes the second
  // request.
  std::thread worker([this] { pool_.RunOne(); });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return inside; });
  }
  EXPECT_TRUE(Request(loader, Name(0), 2));
  // The first drain still counts as scheduled during its load, so joining posts no other.
  EXPECT_EQ(pool_.Waiting(), 0u);
  {
    std::lock_guard lock(mu);
    release = true;
    cv.notify_all();
  }
  worker.join();
  DrainAll();
  EXPECT_EQ(provider_->image_calls.load(), 1);
  // Both rows are waiters and requesters at once, yet each is called only once: the delivery
  // leaves the call to the flush when there is one.
  EXPECT_EQ(Calls(1), 1);
  EXPECT_EQ(Calls(2), 1);
}

TEST_F(LoaderTest, WaitersRequestersAndForget) {
  Files(1);
  ReportFileIconLoader& loader = NewLoader();
  ASSERT_TRUE(Request(loader, Name(0), 0));
  DrainAll();
  ASSERT_EQ(Calls(0), 1);
  // Stale but unchanged: the delivery calls the job's waiters, the newest 128 of 129.
  clock_.Advance(3000);
  // 129 tokens, 100 to 228: the last one pushes token 100 out of the job's waiters.
  for (uint64_t t = 100; t < 229; ++t) ASSERT_TRUE(Request(loader, Name(0), t));
  ui_.RunOnUi([&] { loader.Forget(Token(228)); });
  DrainAll();
  EXPECT_EQ(Calls(100), 0);
  for (uint64_t t = 101; t < 229; ++t) ASSERT_EQ(Calls(t), 1) << t;  // 228 forgotten, still its job's waiter

  // Invalidations reach requesters only: 256 kept, the oldest gone, forgotten ones gone.
  ASSERT_EQ(::truncate(tree_.Path(Name(0)).c_str(), 10), 0);
  clock_.Advance(3000);
  // 257 tokens, 300 to 556: the last one pushes token 300 out of the requesters, and older rows
  // went before it. The job's waiters end up as 429 to 556, so a call to 301 can only come through
  // its requester entry.
  for (uint64_t t = 300; t < 557; ++t) Request(loader, Name(0), t);
  DrainAll();
  EXPECT_EQ(Calls(300), 0);
  EXPECT_EQ(Calls(301), 1);
  EXPECT_EQ(Calls(556), 1);
  EXPECT_EQ(Calls(228), 1);

  // A known token asking for another file keeps one entry, with the new key.
  tree_.File("other.txt", 3);
  ASSERT_TRUE(Request(loader, "other.txt", 556));
  DrainAll();
  EXPECT_EQ(Calls(556), 2);
}

TEST_F(LoaderTest, NoIconSuppressesOneRequest) {
  Files(1);
  // Without an image the load counts as a removal, and the flush marks the row's next request for
  // refusal.
  provider_->Set(nullptr, nullptr);
  ReportFileIconLoader& loader = NewLoader();
  ASSERT_TRUE(Request(loader, Name(0), 1));
  DrainAll();
  EXPECT_EQ(Calls(1), 1);
  EXPECT_FALSE(Request(loader, Name(0), 1));
  EXPECT_EQ(pool_.Waiting(), 0u);
  // The refusal above used up the mark. The clock has not moved, so a key without an icon is not
  // held back by the two-second rule.
  EXPECT_TRUE(Request(loader, Name(0), 1));
  DrainAll();
  EXPECT_EQ(provider_->image_calls.load(), 2);
}

TEST_F(LoaderTest, NothingAfterDestruction) {
  Files(2);
  const IconCacheKey key0 = MakeIconCacheKey(U16(tree_.Path(Name(0))), kReportIconSize);
  const IconCacheKey key1 = MakeIconCacheKey(U16(tree_.Path(Name(1))), kReportIconSize);
  {
    // Destroyed while its drain waits: the load's delivery is refused by the closed gate.
    ReportFileIconLoader& loader = NewLoader();
    ASSERT_TRUE(Request(loader, Name(0), 1));
    Destroy(loader);
    // The held drain finds the loader shut down and returns before taking a job.
    DrainAll();
    EXPECT_EQ(Calls(1), 0);
    EXPECT_FALSE(cache_->Peek(key0).found);
  }
  {
    // Destroyed with its delivery queued on the UI thread: the delivery falls back.
    ReportFileIconLoader& loader = NewLoader();
    ASSERT_TRUE(Request(loader, Name(1), 2));
    // With the UI thread held, the destruction is queued first and the delivery behind it, so the
    // loader is already gone when the delivery's turn comes.
    ui_.Block();
    ui_.Poster()([this, &loader] { std::erase_if(loaders_, [&](const auto& l) { return l.get() == &loader; }); });
    pool_.RunOne();
    ui_.Unblock();
    DrainAll();
    EXPECT_EQ(Calls(2), 0);
    EXPECT_FALSE(cache_->Peek(key1).found);
  }
}

TEST_F(LoaderTest, ALoadOutlivingItsLoaderKeepsTheCache) {
  Files(1);
  // A cache of its own, because the fixture holds cache_ for the whole test and would hide who
  // keeps it alive.
  auto cache = std::make_shared<ReportIconCache>();
  const std::weak_ptr<ReportIconCache> watch = cache;
  ReportFileIconLoader* loader = nullptr;
  ui_.RunOnUi([&] {
    loaders_.push_back(std::make_unique<ReportFileIconLoader>(ui_.Poster(), provider_, cache, pool_));
    loader = loaders_.back().get();
  });
  ASSERT_TRUE(Request(*loader, Name(0), 1));
  // The loader and every other holder of the cache go while the image is being extracted.
  provider_->Set(testing::SolidPixels(48, 48, 0xFF203040), nullptr, [&] {
    Destroy(*loader);
    cache.reset();
    // The running drain holds the shared state, and through it the cache.
    EXPECT_FALSE(watch.expired());
  });
  DrainAll();
  EXPECT_EQ(LoadedNames(), std::vector<std::string>{Name(0)});
  EXPECT_EQ(Calls(1), 0);
  EXPECT_TRUE(watch.expired()) << "the finished load lets the cache go";
}

TEST_F(LoaderTest, RefusedDrainWaitsForTheNextRequest) {
  Files(2);
  ReportFileIconLoader& loader = NewLoader();
  pool_.SetRefusing(true);
  // Still true: the job is queued although the pool refused its drain, and the loader is free to
  // post again.
  EXPECT_TRUE(Request(loader, Name(0), 1));
  pool_.SetRefusing(false);
  EXPECT_EQ(pool_.Waiting(), 0u);
  // This request posts the drain for both jobs: f1 loads first as the newer one, and its delivery
  // schedules f0.
  EXPECT_TRUE(Request(loader, Name(1), 2));
  DrainAll();
  EXPECT_EQ(Calls(1), 1);
  EXPECT_EQ(Calls(2), 1);
}

TEST_F(LoaderTest, LoadersHearEachOther) {
  Files(1);
  ReportFileIconLoader& a = NewLoader();
  ReportFileIconLoader& b = NewLoader();
  ASSERT_TRUE(Request(a, Name(0), 1));
  DrainAll();
  EXPECT_EQ(Calls(1), 1);
  EXPECT_FALSE(Request(b, Name(0), 2));  // fresh: nothing queued, but the row listens
  ASSERT_EQ(::truncate(tree_.Path(Name(0)).c_str(), 20), 0);
  clock_.Advance(3000);
  ASSERT_TRUE(Request(a, Name(0), 1));
  // Only a has a job here. Its commit is announced through the cache, and b's row is called by b's
  // own flush.
  DrainAll();
  EXPECT_EQ(Calls(1), 2);
  EXPECT_EQ(Calls(2), 1);
}

TEST_F(LoaderTest, SixtyFifthLoaderHearsOnlyItself) {
  Files(1);
  std::vector<ReportFileIconLoader*> listening;
  // These take all 64 places in the cache's subscriber list, so the next loader cannot register.
  for (int i = 0; i < 64; ++i) listening.push_back(&NewLoader());
  ReportFileIconLoader& extra = NewLoader();
  ASSERT_TRUE(Request(extra, Name(0), 1));
  DrainAll();
  EXPECT_EQ(Calls(1), 1);  // its own waiters, though no invalidation reaches it
  EXPECT_FALSE(Request(*listening[0], Name(0), 2));
  ASSERT_EQ(::truncate(tree_.Path(Name(0)).c_str(), 20), 0);
  clock_.Advance(3000);
  ASSERT_TRUE(Request(*listening[0], Name(0), 2));
  DrainAll();
  EXPECT_EQ(Calls(2), 1);
  // Still the one call from its own load: the change committed by another loader did not reach it.
  EXPECT_EQ(Calls(1), 1);
  // One loader gone, a new one registers again and hears the others.
  Destroy(*listening[5]);
  ReportFileIconLoader& late = NewLoader();
  // The entry is fresh, so nothing is queued, but row 3 is recorded and hears the change that
  // listening[0] loads next.
  EXPECT_FALSE(Request(late, Name(0), 3));
  ASSERT_EQ(::truncate(tree_.Path(Name(0)).c_str(), 30), 0);
  clock_.Advance(3000);
  ASSERT_TRUE(Request(*listening[0], Name(0), 2));
  DrainAll();
  EXPECT_EQ(Calls(3), 1);
}

}  // namespace
}  // namespace sarnovel
