/*
 * Carries closures from other threads to the UI thread, which runs them in small batches, one
 * batch per window message. Post adds a task under mu_; Drain takes its own reference to the
 * current queue and runs it without the lock. Close, Clear and opening on another window swap that
 * shared pointer and close the old queue. PostAndWait stands apart: it uses the poster and waker
 * it is given and polls until its task has started.
 */
#include "app/content/ui_task_queue.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/os/mutex.h"

namespace sarnovel::content {

UiTaskQueue::UiTaskQueue(std::function<void()> on_task_failed) : on_task_failed_(std::move(on_task_failed)) {}

UiTaskQueue::~UiTaskQueue() { Close(); }

void UiTaskQueue::Open(platform::HWND window) {
  std::shared_ptr<platform::UiTaskQueue> old;
  {
    platform::MutexLock lock(mu_);
    if (queue_ && window_ == window) return;
    old = std::exchange(queue_, std::make_shared<platform::UiTaskQueue>(window, WM_CONTENT_UI_TASKS));
    window_ = window;
  }
  if (old) old->Close();  // tasks for another window never reach this one
}

void UiTaskQueue::Close() {
  std::shared_ptr<platform::UiTaskQueue> old;
  {
    platform::MutexLock lock(mu_);
    old = std::exchange(queue_, nullptr);
    // Closed under the lock, so no post slips in between; the tasks' captures are freed here.
    if (old) old->Close();
  }
}

bool UiTaskQueue::IsOpen() const {
  platform::MutexLock lock(mu_);
  return queue_ != nullptr;
}

void UiTaskQueue::Clear() {
  std::shared_ptr<platform::UiTaskQueue> old;
  {
    platform::MutexLock lock(mu_);
    if (!queue_) return;
    old = std::exchange(queue_, std::make_shared<platform::UiTaskQueue>(window_, WM_CONTENT_UI_TASKS));
    old->Close();
  }
}

std::shared_ptr<platform::UiTaskQueue> UiTaskQueue::Current() const {
  platform::MutexLock lock(mu_);
  return queue_;
}

namespace {

bool Accepts(const UiTaskQueue::Predicate& accept) {
  if (!accept) return true;
  try {
    return accept();
  } catch (...) {
    return false;
  }
}

}  // namespace

bool UiTaskQueue::Post(Task task, const Predicate& accept) {
  // `accept` can be asked twice for one post, the second time with mu_ held, so it should be quick
  // and free of side effects.
  if (!task || !Accepts(accept)) return false;
  // A task's exception is the host's to report, not the platform queue's.
  Task wrapped = [task = std::move(task), this] {
    try {
      task();
    } catch (...) {
      if (on_task_failed_) on_task_failed_();
    }
  };
  platform::MutexLock lock(mu_);
  // Checked again under the lock: a shutdown that closed the queue meanwhile wins.
  if (!queue_ || !Accepts(accept)) return false;
  return queue_->PostOrRefuse(std::move(wrapped)) != 0;
}

bool UiTaskQueue::Wake() {
  const auto queue = Current();
  return queue && queue->Wake();
}

size_t UiTaskQueue::Drain() {
  std::shared_ptr<platform::UiTaskQueue> queue;
  {
    platform::MutexLock lock(mu_);
    if (draining_ || !queue_) return 0;  // a task pumping messages re-entered
    draining_ = true;
    queue = queue_;
  }
  // Run without mu_, so a task may itself post, clear or close; the local reference keeps this
  // queue alive if one does.
  const size_t ran = queue->RunPending(kUiTasksPerMessage);
  bool rest = false;
  {
    platform::MutexLock lock(mu_);
    draining_ = false;
    // A task may have closed, cleared or reopened the queue, so only the one still current earns
    // another wake. With five tasks waiting, four run, one is counted here and the wake brings the
    // next message.
    rest = queue_ == queue && queue->PendingCount() > 0;
  }
  if (rest) queue->Wake();
  return ran;
}

size_t UiTaskQueue::PendingCount() const {
  const auto queue = Current();
  return queue ? queue->PendingCount() : 0;
}

bool UiTaskQueue::IsDraining() const {
  platform::MutexLock lock(mu_);
  return draining_;
}

bool PostAndWait(sessions::UiTask task, const sessions::UiTaskPoster& poster, const sessions::UiWake& wake,
                 const std::function<bool()>& keep_going, int wait_ms) {
  if (!task || !poster) return false;
  struct Shared {
    std::atomic<bool> started{false};
    platform::Mutex mu;
    sessions::UiTask task GUARDED_BY(mu);
  };
  auto shared = std::make_shared<Shared>();
  {
    platform::MutexLock lock(shared->mu);
    shared->task = std::move(task);
  }
  const sessions::UiTask once = [shared] {
    // Set before the task runs, so the waiting worker learns of the start, not the end. Any
    // further copy of this closure that runs stops here.
    if (shared->started.exchange(true)) return;
    sessions::UiTask run;
    {
      platform::MutexLock lock(shared->mu);
      run = std::move(shared->task);
    }
    if (run) run();
  };
  bool posted = false;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (shared->started.load()) return true;
    if (keep_going && !keep_going()) return false;
    if (!posted) {
      posted = poster(once);
    } else if (shared->started.load()) {
      return true;
    } else if (wake) {
      wake();  // the message may have been lost
    }
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms));
  }
  // A last look after the final sleep: with wait_ms 10, a start in the last of the 50 pauses still
  // counts.
  return shared->started.load();
}

}  // namespace sarnovel::content
