#include "platform/win/ui_task_queue.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "platform/os/mutex.h"
#include "platform/win/message_queue.h"

namespace sarnovel::platform {

UiTaskQueue::UiTaskQueue(HWND window, UINT message) : window_(window), thread_id_(0), message_(message) {}
UiTaskQueue::UiTaskQueue(DWORD thread_id, UINT message) : window_(nullptr), thread_id_(thread_id), message_(message) {}

UiTaskQueue::TaskId UiTaskQueue::Post(Task task) { return Append(std::move(task), false); }

UiTaskQueue::TaskId UiTaskQueue::PostOrRefuse(Task task) { return Append(std::move(task), true); }

UiTaskQueue::TaskId UiTaskQueue::Append(Task task, bool refuse_unwoken) {
  if (!task) return 0;
  Task refused;  // destroyed after the lock is released
  platform::MutexLock lock(mu_);
  if (closed_) return 0;
  const TaskId id = next_id_++;
  queue_.push_back({id, std::move(task)});
  // Unless refusing, a failed wake leaves the task queued: the next post or Wake tries again.
  if (WakeLocked() || !refuse_unwoken) return id;
  refused = std::move(queue_.back().task);
  queue_.pop_back();
  return 0;
}

bool UiTaskQueue::Cancel(TaskId id) {
  platform::MutexLock lock(mu_);
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->id != id) continue;
    queue_.erase(it);
    return true;
  }
  return false;
}

bool UiTaskQueue::Wake() {
  platform::MutexLock lock(mu_);
  if (queue_.empty()) return false;
  wake_posted_ = false;
  return WakeLocked();
}

bool UiTaskQueue::WakeLocked() {
  if (wake_posted_) return true;
  // Posting under the lock keeps the wake and the queue in step; the message queue never calls
  // back into this one.
  const BOOL posted = window_ ? PostMessageW(window_, message_, 0, 0) : PostThreadMessageW(thread_id_, message_, 0, 0);
  wake_posted_ = posted != FALSE;
  return wake_posted_;
}

size_t UiTaskQueue::RunPending(size_t max_tasks) {
  std::deque<Entry> batch;
  {
    platform::MutexLock lock(mu_);
    wake_posted_ = false;
    if (queue_.size() <= max_tasks) {
      batch.swap(queue_);
    } else {
      for (size_t i = 0; i < max_tasks; ++i) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
  }
  size_t ran = 0;
  for (Entry& entry : batch) {
    {
      // Closed or cancelled meanwhile: a task of the batch no longer runs once Close returned.
      platform::MutexLock lock(mu_);
      if (closed_) break;
    }
    ++ran;
    try {
      entry.task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "UI task threw: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "UI task threw\n");
    }
  }
  return ran;
}

void UiTaskQueue::Close() {
  std::deque<Entry> dropped;
  {
    platform::MutexLock lock(mu_);
    closed_ = true;
    dropped.swap(queue_);
  }
  // Destroyed outside the lock: a task's captures may post or close in their destructors.
}

bool UiTaskQueue::IsClosed() const {
  platform::MutexLock lock(mu_);
  return closed_;
}

size_t UiTaskQueue::PendingCount() const {
  platform::MutexLock lock(mu_);
  return queue_.size();
}

}  // namespace sarnovel::platform
