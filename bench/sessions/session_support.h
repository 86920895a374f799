// A UI thread for benchmarks: drains posted tasks in order on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "app/sessions/ui_hand_off.h"

namespace brevalo::bench {

class BenchUi {
 public:
  BenchUi() : thread_([this] { Run(); }) {}
  ~BenchUi() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  sarnovel::sessions::UiTaskPoster Poster() {
    return [this](sarnovel::sessions::UiTask t) {
      if (!t) return false;
      {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(t));
      }
      cv_.notify_all();
      return true;
    };
  }
  sarnovel::sessions::UiWake Wake() {
    return [this] {
      cv_.notify_all();
      return true;
    };
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::deque<sarnovel::sessions::UiTask> tasks;
      tasks.swap(queue_);
      lock.unlock();
      for (auto& t : tasks) t();
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<sarnovel::sessions::UiTask> queue_;
  bool stop_ = false;
  std::thread thread_;
};

inline std::string DataFolder(const char* variable) {
  const char* v = std::getenv(variable);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace brevalo::bench
