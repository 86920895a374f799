// A stand-in UI thread for drivers and benchmarks: runs posted tasks in order on a thread of its
// own, as the content host's UI thread does. Stops (dropping nothing already running) when
// destroyed; tasks still queued then are dropped.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/sessions/ui_hand_off.h"

namespace sarnovel::sessions {

class UiTaskThread {
 public:
  UiTaskThread() : thread_([this] { Run(); }) {}
  ~UiTaskThread() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  UiTaskThread(const UiTaskThread&) = delete;
  UiTaskThread& operator=(const UiTaskThread&) = delete;

  UiTaskPoster Poster() {
    return [this](UiTask task) {
      if (!task) return false;
      {
        std::lock_guard lock(mu_);
        if (stop_) return false;
        queue_.push_back(std::move(task));
      }
      cv_.notify_all();
      return true;
    };
  }
  UiWake Wake() {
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
      if (stop_) return;
      std::deque<UiTask> tasks;
      tasks.swap(queue_);
      lock.unlock();
      for (auto& task : tasks) task();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<UiTask> queue_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace sarnovel::sessions
