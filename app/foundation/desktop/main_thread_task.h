// UI-thread task posting: any thread hands a small task to the UI thread through the window
// message WM_MAIN_THREAD_TASK, waiting for it (synchronous) or not.
//
// Tasks belong to an owner, CMgrMainThreadTask; MainThreadDispatcher knows every living owner
// and the one target window that receives the message. Asynchronous tasks posted before the
// target exists are held back and delivered, grouped by owner, when a window built on the
// dialog-window base initialises (Flush). A task whose owner died, or that was cancelled, never
// runs from its message.
//
// Threads: posting from any thread; tasks run on the UI thread, or on the thread that destroys
// the owner for tasks still pending then. A synchronous post from a worker blocks until the UI
// thread has run the task, so the UI thread must never wait for such a worker.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/os/mutex.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_types.h"

namespace sarnovel {

inline constexpr platform::UINT WM_MAIN_THREAD_TASK = platform::WM_USER + 30003;  // 31027

class CMgrMainThreadTask;

// A task object shared with its poster (kind 0).
class IMainThreadCallable {
 public:
  virtual ~IMainThreadCallable() = default;
  virtual void Run(int32_t value, uintptr_t data, uintptr_t buffer) = 0;
};

using MainThreadFunction = std::function<void(int32_t value, uintptr_t data, uintptr_t buffer)>;

// One posted task. Owned by its owner's maps.
struct MainThreadTaskItem {
  enum Kind : int32_t { kCallable = 0, kFunction = 1 };

  CMgrMainThreadTask* owner = nullptr;
  int32_t kind = kFunction;
  int32_t task_id = 0;
  int32_t value = 0;
  uintptr_t data = 0;
  uintptr_t buffer = 0;
  std::shared_ptr<IMainThreadCallable> callable;
  MainThreadFunction function;
  bool sync = false;

  // Calls the callable or the function with (value, data, buffer) when present.
  void Run();
};

// Process-wide counter for owner ids and task ids alike; the first number is 1.
int32_t NextMainThreadTaskId();

class CMgrMainThreadTask {
 public:
  CMgrMainThreadTask();
  // Unregisters first, so a message still on its way finds no owner; then runs the tasks still
  // pending on this thread in task-id order and frees every item.
  virtual ~CMgrMainThreadTask();
  CMgrMainThreadTask(const CMgrMainThreadTask&) = delete;
  CMgrMainThreadTask& operator=(const CMgrMainThreadTask&) = delete;

  // Returns the task id. With sync, returns after the task ran (or delivery was attempted).
  int32_t PostFunction(MainThreadFunction function, int32_t value, uintptr_t data, uintptr_t buffer, bool sync);
  int32_t Post(std::shared_ptr<IMainThreadCallable> callable, int32_t value, uintptr_t data, uintptr_t buffer,
               bool sync);

  // A pending task moves to the cancelled map: its message, when it arrives, runs nothing.
  void Cancel(int32_t task_id);
  int GetPendingCount() const;
  bool IsPending(int32_t task_id) const;
  // Removes the id from both maps and frees its item.
  bool Complete(int32_t task_id);
  // Drops every task without running it. Items whose message may still be on its way are kept
  // (as cancelled) until that message arrives or the owner dies, so no message reaches freed
  // memory.
  bool Clear();
  int32_t GetOwnerId() const { return owner_id_; }

 private:
  friend class MainThreadDispatcher;

  int32_t Add(std::unique_ptr<MainThreadTaskItem> item);
  // Takes the lock: whether `item` (compared by address, never read) is pending. A cancelled
  // item whose message arrived is freed here.
  bool ClaimForRun(const MainThreadTaskItem* item, int32_t* task_id);

  const int32_t owner_id_;
  mutable platform::Mutex mu_;
  std::map<int32_t, std::unique_ptr<MainThreadTaskItem>> pending_ GUARDED_BY(mu_);
  std::map<int32_t, std::unique_ptr<MainThreadTaskItem>> cancelled_ GUARDED_BY(mu_);
  std::unordered_map<const MainThreadTaskItem*, int32_t> pending_by_address_ GUARDED_BY(mu_);
};

class MainThreadDispatcher {
 public:
  // The first call records the calling thread as the UI thread.
  static MainThreadDispatcher& Instance();

  void SetTargetWindow(platform::HWND window);
  platform::HWND GetTargetWindow() const;
  platform::DWORD GetUiThreadId() const { return ui_thread_id_; }

  void Register(CMgrMainThreadTask* owner, bool add);
  CMgrMainThreadTask* FindOwner(int32_t owner_id) const;

  // Runs on the posting thread. Target set: send (sync) or post. No target: a sync post on the
  // UI thread runs at once; a sync post elsewhere waits (polling every 100 ms) for a target;
  // an async post is queued for Flush.
  void Deliver(int32_t owner_id, MainThreadTaskItem* item, bool sync);
  void QueueItem(int32_t owner_id, MainThreadTaskItem* item);
  // Delivers what was queued while no target existed, owner by owner in ascending owner id,
  // each owner's tasks in ascending task id; items of owners that died are skipped.
  void Flush();
  // The receiving side: acts only for the target window and WM_MAIN_THREAD_TASK.
  void OnMessage(platform::HWND window, platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam);

 private:
  MainThreadDispatcher();

  mutable platform::Mutex mu_;
  const platform::DWORD ui_thread_id_;
  platform::HWND target_ GUARDED_BY(mu_) = nullptr;
  std::map<int32_t, std::map<int32_t, MainThreadTaskItem*>> queue_ GUARDED_BY(mu_);
  std::map<int32_t, CMgrMainThreadTask*> registry_ GUARDED_BY(mu_);
};

}  // namespace sarnovel
