// The process-wide icon workers under posts timed around their polling: run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "app/report/icon_worker_pool.h"

namespace sarnovel {
namespace {

using Clock = std::chrono::steady_clock;

// Counts finished tasks; waits for a count with a deadline, so a task left in the queue while
// every worker sleeps fails the test instead of hanging it.
class RanCount {
 public:
  void Add() {
    std::lock_guard lock(mu_);
    ++ran_;
    cv_.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock lock(mu_);
    return cv_.wait_until(lock, Clock::now() + std::chrono::seconds(60), [&] { return ran_ >= count; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int ran_ = 0;
};

// Posts `count` tasks one at a time, each once the previous one ran (as a loader posts its next
// drain after a delivery), after a pause around the workers' polling time.
void RunChain(IconTaskPool& pool, int count, unsigned seed) {
  auto ran = std::make_shared<RanCount>();  // shared with the tasks: one left after a failure finds it
  std::mt19937 random(seed);
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
    // The queue holds at most 64 tasks: a refused post is tried again.
    while (!pool.Post([ran](bool) { ran->Add(); })) std::this_thread::yield();
    if (!ran->WaitFor(i + 1)) {
      ADD_FAILURE() << "task " << i << " of the chain never ran";
      return;
    }
  }
}

// Every task accepted runs: posted alone, and while two other threads post bursts.
TEST(IconWorkerPoolThreadedTest, TasksPostedAroundThePollingAllRun) {
  ReportIconWorkerPool& pool = ReportIconWorkerPool::Instance();
  RunChain(pool, 1000, 20261214);

  auto bursts = std::make_shared<RanCount>();
  std::atomic<int> accepted{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (unsigned seed : {7u, 11u}) {
    posters.emplace_back([&, seed] {
      std::mt19937 random(seed);
      while (!stop.load()) {
        const int burst = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < burst; ++i) {
          if (pool.Post([bursts](bool) { bursts->Add(); })) accepted++;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      }
    });
  }
  RunChain(pool, 1000, 20261215);
  stop = true;
  for (auto& t : posters) t.join();
  EXPECT_TRUE(bursts->WaitFor(accepted.load())) << accepted.load() << " burst tasks accepted";
}

}  // namespace
}  // namespace sarnovel
