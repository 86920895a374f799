// The content host's queue of work for its UI thread: an owner of the platform's UiTaskQueue
// (the one road to the UI thread), woken with WM_CONTENT_UI_TASKS on the host window and
// drained at most four tasks per message, so a burst of worker updates never holds the UI
// thread inside one message.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "app/sessions/ui_hand_off.h"
#include "platform/os/mutex.h"
#include "platform/win/ui_task_queue.h"
#include "platform/win/win_types.h"

namespace sarnovel::content {

inline constexpr platform::UINT WM_CONTENT_UI_TASKS = 0x803D;  // WM_APP + 61
inline constexpr size_t kUiTasksPerMessage = 4;

class UiTaskQueue {
 public:
  using Task = sessions::UiTask;
  using Predicate = std::function<bool()>;

  // `on_task_failed` runs on the UI thread once for every task that threw.
  explicit UiTaskQueue(std::function<void()> on_task_failed);
  ~UiTaskQueue();
  UiTaskQueue(const UiTaskQueue&) = delete;
  UiTaskQueue& operator=(const UiTaskQueue&) = delete;

  // Accepts tasks woken on `window`. A queue already open on that window keeps its tasks.
  void Open(platform::HWND window);
  // Drops what waits and refuses later posts. Any thread.
  void Close();
  bool IsOpen() const;
  // Drops what waits; the queue stays as open as it was.
  void Clear();

  // Any thread. False (the task dropped, never run) for an empty task, a closed queue, an
  // `accept` that is false or throws (an empty one counts as true), or a wake that cannot be
  // posted: the queue is then as it was before the call.
  bool Post(Task task, const Predicate& accept = {});
  // Posts the wake again while tasks wait (a message may have been lost); whether it was posted.
  bool Wake();
  // The UI thread, on WM_CONTENT_UI_TASKS: runs at most kUiTasksPerMessage tasks in order and
  // wakes again while tasks remain. A drain entered from inside a task returns 0 at once.
  size_t Drain();
  size_t PendingCount() const;
  // True while a drain runs its tasks (the UI probe reports it).
  bool IsDraining() const;

 private:
  std::shared_ptr<platform::UiTaskQueue> Current() const;

  const std::function<void()> on_task_failed_;
  mutable platform::Mutex mu_;
  std::shared_ptr<platform::UiTaskQueue> queue_ GUARDED_BY(mu_);  // null while closed
  platform::HWND window_ GUARDED_BY(mu_) = nullptr;
  bool draining_ GUARDED_BY(mu_) = false;
};

// Worker side: hands `task` to the UI thread and waits until it has started (not ended). Up to
// 50 attempts `wait_ms` apart, re-posting a refused post and re-waking a posted one; gives up
// when `keep_going` (if set) turns false. The task runs at most once, also when it starts after
// this returned false.
bool PostAndWait(sessions::UiTask task, const sessions::UiTaskPoster& poster, const sessions::UiWake& wake,
                 const std::function<bool()>& keep_going, int wait_ms);

}  // namespace sarnovel::content
