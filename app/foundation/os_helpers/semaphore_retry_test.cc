#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/foundation/os_helpers/system_utils.h"

namespace sarnovel {
namespace {

TEST(SemaphoreRetryTest, WaitsWhileFullThenReleases) {
  platform::CountedSemaphore sem(2, 2);
  int32_t previous = -1;
  EXPECT_EQ(sem.Release(1, &previous), platform::kErrorTooManyPosts);
  EXPECT_EQ(previous, -1);
  EXPECT_FALSE(ReleaseSemaphoreRetry(nullptr, 1, &previous));
  EXPECT_FALSE(ReleaseSemaphoreRetry(&sem, 0, &previous));  // not a "full" failure: no retry

  // Read before the taker starts: its 100 ms count from its start, which a loaded machine may
  // hand it well before this thread runs again.
  const auto t0 = std::chrono::steady_clock::now();
  std::thread taker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sem.Wait(-1);
  });
  EXPECT_TRUE(ReleaseSemaphoreRetry(&sem, 1, &previous));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));
  taker.join();
  EXPECT_EQ(previous, 1);
  EXPECT_EQ(sem.count(), 2);
  EXPECT_TRUE(sem.Wait(0));
  EXPECT_TRUE(sem.Wait(0));
  EXPECT_FALSE(sem.Wait(10));
}

}  // namespace
}  // namespace sarnovel
