// The one road to a UI thread: tasks handed from any thread to the thread that owns a message
// queue, woken by a message posted to that queue. Every UI-thread hand-off in the program is
// this queue or a thin wrapper over it (see doc/patterns.md).
//
// The queue posts `message` to its window (or, without one, to its thread) when a task arrives
// in an empty queue; whoever receives that message calls RunPending on the owning thread. Tasks
// run in posting order. A task that throws is caught there, reported on stderr, and the next
// task runs: no exception leaves the queue. Close (or destruction) drops what has not run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "platform/os/mutex.h"
#include "platform/win/win_types.h"

namespace sarnovel::platform {

class UiTaskQueue {
 public:
  using Task = std::function<void()>;
  using TaskId = uint64_t;  // 0 is never a task

  // Wakes `window` (a window of the owning thread, often a message-only one) with `message`.
  UiTaskQueue(HWND window, UINT message);
  // Wakes the thread `thread_id` with a thread message `message` (hwnd null when it arrives).
  UiTaskQueue(DWORD thread_id, UINT message);
  ~UiTaskQueue() { Close(); }
  UiTaskQueue(const UiTaskQueue&) = delete;
  UiTaskQueue& operator=(const UiTaskQueue&) = delete;

  // Any thread. The task's id, or 0 (the task dropped) for an empty task or a closed queue.
  TaskId Post(Task task);
  // Any thread. As Post, but when the wake cannot be posted the task is taken off again and 0
  // returned: the queue is as it was before the call.
  TaskId PostOrRefuse(Task task);
  // Any thread. True when the task was still queued and now never runs; false when it ran, is
  // running or was never posted.
  bool Cancel(TaskId id);
  // Posts the wake message again while tasks are queued; false when nothing is queued or the
  // post failed.
  bool Wake();
  // The owning thread, on the wake message: runs the tasks queued now (not those they post,
  // which wait for the next wake), at most `max_tasks` of them; the rest wait for a Wake.
  // Returns how many ran.
  size_t RunPending(size_t max_tasks = SIZE_MAX);
  // Drops the queued tasks; later posts fail. Any thread.
  void Close();
  bool IsClosed() const;
  size_t PendingCount() const;

 private:
  struct Entry {
    TaskId id;
    Task task;
  };
  // Posts the wake unless one is already on its way.
  bool WakeLocked() REQUIRES(mu_);
  TaskId Append(Task task, bool refuse_unwoken);

  const HWND window_;
  const DWORD thread_id_;
  const UINT message_;
  mutable platform::Mutex mu_;
  std::deque<Entry> queue_ GUARDED_BY(mu_);
  TaskId next_id_ GUARDED_BY(mu_) = 1;
  bool wake_posted_ GUARDED_BY(mu_) = false;
  bool closed_ GUARDED_BY(mu_) = false;
};

}  // namespace sarnovel::platform
