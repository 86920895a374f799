// The engine's host for the benchmarks: no network, and a UI queue that the benchmark's own
// loop runs. Tasks may be posted from any thread (the engine reads pages on a thread of its own).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "kit/web/web_host.h"

namespace bench_web {

class LoopHost : public kit_web::IWebHost {
 public:
  uint64_t Fetch(const std::string&, const std::string&, std::function<void(kit_web::FetchResult)> done) override {
    done(kit_web::FetchResult{0, {}, {}, "no network here"});
    return 0;
  }
  void CancelFetch(uint64_t) override {}
  bool PostToUi(std::function<void()> task) override {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    cv_.notify_one();
    return true;
  }
  // Runs tasks until `done` holds; false when none came for 30 s.
  bool RunUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, std::chrono::seconds(30), [this] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace bench_web
