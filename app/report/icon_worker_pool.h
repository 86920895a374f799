// The process-wide icon workers: four threads (COM started on each) running the loaders' tasks
// from one bounded first-in-first-out queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>

#include "platform/os/mutex.h"

namespace sarnovel {

// What a loader posts its drain tasks to; tests put a pool of their own in its place.
class IconTaskPool {
 public:
  using Task = std::function<void(bool com_ready)>;
  // False (the task dropped) when it cannot be queued.
  virtual bool Post(Task task) = 0;

 protected:
  ~IconTaskPool() = default;
};

inline constexpr size_t kIconWorkers = 4;
inline constexpr size_t kMaxQueuedIconTasks = 64;

class ReportIconWorkerPool final : public IconTaskPool {
 public:
  // Created with its workers on the first call; never destroyed, its threads never end.
  static ReportIconWorkerPool& Instance();

  // False when the task is empty, no worker started or 64 tasks wait.
  bool Post(Task task) override;

 private:
  ReportIconWorkerPool();
  void Work();
  // Polls briefly for a task before the worker sleeps: a loader posts its next drain as soon as
  // the previous result is delivered, and a sleeping worker takes long to wake. A task posted
  // while a worker polls is left to it: no sleeper is signalled for it.
  void AwaitNextTask();

  platform::Mutex mu_;
  platform::CondVar wake_;
  std::deque<Task> tasks_ GUARDED_BY(mu_);  // oldest at the front
  std::atomic<size_t> queued_{0};           // tasks_.size(), readable without the lock
  std::atomic<bool> polling_{false};
  uint64_t workers_ GUARDED_BY(mu_) = 0;
};

}  // namespace sarnovel
