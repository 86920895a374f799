/*
 * Runs the lock wrappers against real threads: a consumer fed through a condition variable, timed
 * waits, a scope that drops and retakes its lock, and a recursive mutex probed from a second
 * thread. A broken lock may show as a hang in a join or a lock call rather than as a failed
 * expectation.
 */
#include "platform/os/mutex.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sarnovel::platform {
namespace {

using namespace std::chrono_literals;

struct Shared {
  Mutex mu;
  CondVar changed;
  std::vector<int> values GUARDED_BY(mu);
  bool done GUARDED_BY(mu) = false;
};

TEST(MutexTest, WaiterSeesEveryValuePostedUnderTheLock) {
  Shared shared;
  std::vector<int> seen;
  std::thread consumer([&] {
    MutexLock lock(shared.mu);
    size_t next = 0;
    while (true) {
      // The predicate is tested before sleeping, so values posted before the consumer first waits
      // are not missed. It must also test done, or the consumer would sleep on after the last
      // value.
      shared.changed.Wait(lock, [&]() REQUIRES(shared.mu) { return shared.done || shared.values.size() > next; });
      // One wakeup may cover several values, so all new ones are drained, and before done is
      // looked at, or the last could be lost.
      for (; next < shared.values.size(); ++next) seen.push_back(shared.values[next]);
      if (shared.done) return;
    }
  });
  for (int i = 1; i <= 100; ++i) {
    MutexLock lock(shared.mu);
    shared.values.push_back(i);
    shared.changed.NotifyOne();
  }
  {
    MutexLock lock(shared.mu);
    shared.done = true;
    shared.changed.NotifyAll();
  }
  // Only after the join may seen be read here, as no lock guards it.
  consumer.join();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i + 1);
}

TEST(MutexTest, TimedWaitsSayWhetherThePredicateHeld) {
  Shared shared;
  MutexLock lock(shared.mu);
  // Reads done afresh at each call, so the same lambda serves the timeouts and, once done is set,
  // the successes.
  const auto never = [&]() REQUIRES(shared.mu) { return shared.done; };
  EXPECT_FALSE(shared.changed.WaitFor(lock, 1ms, never));
  EXPECT_FALSE(shared.changed.WaitUntil(lock, std::chrono::steady_clock::now() + 1ms, never));
  shared.done = true;
  // The predicate is tested even with no time to wait, so this returns true at once.
  EXPECT_TRUE(shared.changed.WaitFor(lock, 0ms, never));
  EXPECT_TRUE(shared.changed.WaitUntil(lock, std::chrono::steady_clock::now(), never));
  // still held after every wait
  shared.values.push_back(1);
}

TEST(MutexTest, UnlockInsideTheScopeLetsOthersInAndTheScopeEndsFree) {
  Shared shared;
  {
    MutexLock lock(shared.mu);
    shared.values.push_back(1);
    // Needed before the join below: the other thread blocks on this mutex, and joining it while
    // holding the lock would deadlock.
    lock.Unlock();
    std::thread other([&] {
      MutexLock other_lock(shared.mu);
      shared.values.push_back(2);
    });
    other.join();
    lock.Lock();
    shared.values.push_back(3);
    lock.Unlock();
  }  // released once, by the Unlock above
  MutexLock again(shared.mu);
  EXPECT_EQ(shared.values, (std::vector<int>{1, 2, 3}));
}

// Tries from a new thread because the holder's own TryLock would succeed. A successful try is
// undone at once, leaving the mutex as it was.
bool OtherThreadGets(RecursiveMutex& mu) {
  bool got = false;
  std::thread other([&] {
    if (mu.TryLock()) {
      got = true;
      mu.Unlock();
    }
  });
  other.join();
  return got;
}

// The analysis has no notion of a lock taken again by its holder.
TEST(MutexTest, RecursiveMutexIsTakenAgainByItsHolderAndFreedByTheLastUnlock) NO_THREAD_SAFETY_ANALYSIS {
  RecursiveMutex mu;
  mu.Lock();
  EXPECT_TRUE(mu.TryLock()) << "the holder takes it again";
  EXPECT_FALSE(OtherThreadGets(mu)) << "two holds";
  mu.Unlock();
  EXPECT_FALSE(OtherThreadGets(mu)) << "one of two holds is left";
  mu.Unlock();
  EXPECT_TRUE(OtherThreadGets(mu));
}

}  // namespace
}  // namespace sarnovel::platform
