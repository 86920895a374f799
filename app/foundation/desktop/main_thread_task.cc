/*
 * Carries tasks from any thread to the UI thread. Posting builds an item, stores it in the owner's
 * maps and hands the dispatcher only the owner's id, the item's address and the sync flag; id and
 * address travel as the message parameters. On arrival the owner is looked up by id and the item
 * by address before anything is read; then the item runs and Complete frees it. While there is no
 * target window, asynchronous items wait in the dispatcher's queue until one is set and Flush
 * runs. Neither the owner's lock nor the dispatcher's is held while a task runs.
 */
#include "app/foundation/desktop/main_thread_task.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/os/mutex.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel {

namespace pw = platform;

namespace {

std::atomic<int32_t> g_next_id{0};

constexpr auto kTargetPollInterval = std::chrono::milliseconds(100);

}  // namespace

// fetch_add returns the value before the addition, hence the + 1. Relaxed order is enough because
// callers need only distinct numbers.
int32_t NextMainThreadTaskId() { return g_next_id.fetch_add(1, std::memory_order_relaxed) + 1; }

void MainThreadTaskItem::Run() {
  if (kind == kCallable) {
    if (callable) callable->Run(value, data, buffer);
  } else if (kind == kFunction) {
    if (function) function(value, data, buffer);
  }
}

CMgrMainThreadTask::CMgrMainThreadTask() : owner_id_(NextMainThreadTaskId()) {
  MainThreadDispatcher::Instance().Register(this, true);
}

CMgrMainThreadTask::~CMgrMainThreadTask() {
  MainThreadDispatcher::Instance().Register(this, false);
  // Both maps are emptied into locals: leftover items are run below, cancelled ones are only freed
  // when the function ends.
  std::map<int32_t, std::unique_ptr<MainThreadTaskItem>> leftover;
  std::map<int32_t, std::unique_ptr<MainThreadTaskItem>> cancelled;
  {
    platform::MutexLock lock(mu_);
    leftover.swap(pending_);
    cancelled.swap(cancelled_);
    pending_by_address_.clear();
  }
  // Run outside the lock: a leftover task may post to (or ask about) this very owner.
  for (auto& [id, item] : leftover) item->Run();
}

int32_t CMgrMainThreadTask::Add(std::unique_ptr<MainThreadTaskItem> item) {
  MainThreadTaskItem* raw = item.get();
  const bool sync = raw->sync;
  int32_t task_id;
  {
    // Both maps are filled before delivery, because ClaimForRun accepts an item only if its
    // address is already in pending_by_address_.
    platform::MutexLock lock(mu_);
    task_id = NextMainThreadTaskId();
    raw->task_id = task_id;
    pending_[task_id] = std::move(item);
    pending_by_address_[raw] = task_id;
  }
  // From here on the item may already be freed by the UI thread, so only its address travels.
  MainThreadDispatcher::Instance().Deliver(owner_id_, raw, sync);
  return task_id;
}

namespace {

// Fills the common fields; the caller adds the function or callable that matches kind, and Add
// assigns the id.
std::unique_ptr<MainThreadTaskItem> NewItem(CMgrMainThreadTask* owner, int32_t kind, int32_t value, uintptr_t data,
                                            uintptr_t buffer, bool sync) {
  auto item = std::make_unique<MainThreadTaskItem>();
  item->owner = owner;
  item->kind = kind;
  item->value = value;
  item->data = data;
  item->buffer = buffer;
  item->sync = sync;
  return item;
}

}  // namespace

int32_t CMgrMainThreadTask::PostFunction(MainThreadFunction function, int32_t value, uintptr_t data, uintptr_t buffer,
                                         bool sync) {
  auto item = NewItem(this, MainThreadTaskItem::kFunction, value, data, buffer, sync);
  item->function = std::move(function);
  return Add(std::move(item));
}

int32_t CMgrMainThreadTask::Post(std::shared_ptr<IMainThreadCallable> callable, int32_t value, uintptr_t data,
                                 uintptr_t buffer, bool sync) {
  auto item = NewItem(this, MainThreadTaskItem::kCallable, value, data, buffer, sync);
  item->callable = std::move(callable);
  return Add(std::move(item));
}

void CMgrMainThreadTask::Cancel(int32_t task_id) {
  platform::MutexLock lock(mu_);
  auto it = pending_.find(task_id);
  if (it == pending_.end()) return;
  pending_by_address_.erase(it->second.get());
  // Moved, not freed: a message or the dispatcher's queue may still hold this address, and keeping
  // the item alive also stops a new item from being allocated at the same address and run in its
  // place.
  cancelled_[task_id] = std::move(it->second);
  pending_.erase(it);
}

int CMgrMainThreadTask::GetPendingCount() const {
  platform::MutexLock lock(mu_);
  return static_cast<int>(pending_.size());
}

bool CMgrMainThreadTask::IsPending(int32_t task_id) const {
  platform::MutexLock lock(mu_);
  // A task leaves pending_ in Complete, after it has run, so unless cancelled it still counts as
  // pending while its message is being handled.
  return pending_.count(task_id) != 0;
}

bool CMgrMainThreadTask::Complete(int32_t task_id) {
  std::unique_ptr<MainThreadTaskItem> a, b;  // freed outside the lock
  // Declared after a and b, the lock is released before they are destroyed; freeing an item can
  // run destructors of captured objects, which may call back into this owner.
  platform::MutexLock lock(mu_);
  if (auto it = pending_.find(task_id); it != pending_.end()) {
    pending_by_address_.erase(it->second.get());
    a = std::move(it->second);
    pending_.erase(it);
  }
  // A task cancelled or cleared during its own run has moved here, so both maps are searched.
  if (auto it = cancelled_.find(task_id); it != cancelled_.end()) {
    b = std::move(it->second);
    cancelled_.erase(it);
  }
  return true;
}

bool CMgrMainThreadTask::Clear() {
  platform::MutexLock lock(mu_);
  for (auto& [id, item] : pending_) cancelled_[id] = std::move(item);
  pending_.clear();
  pending_by_address_.clear();
  return true;
}

bool CMgrMainThreadTask::ClaimForRun(const MainThreadTaskItem* item, int32_t* task_id) {
  // Declared ahead of the lock so that the item is destroyed after unlocking.
  std::unique_ptr<MainThreadTaskItem> retired;
  platform::MutexLock lock(mu_);
  if (auto it = pending_by_address_.find(item); it != pending_by_address_.end()) {
    *task_id = it->second;
    return true;
  }
  for (auto it = cancelled_.begin(); it != cancelled_.end(); ++it) {
    if (it->second.get() == item) {
      retired = std::move(it->second);  // its one message has arrived: nothing refers to it now
      cancelled_.erase(it);
      break;
    }
  }
  return false;
}

MainThreadDispatcher::MainThreadDispatcher() : ui_thread_id_(pw::GetCurrentThreadId()) {}

MainThreadDispatcher& MainThreadDispatcher::Instance() {
  // Never destroyed: owners with static storage may unregister during exit.
  static MainThreadDispatcher* instance = new MainThreadDispatcher;
  return *instance;
}

void MainThreadDispatcher::SetTargetWindow(pw::HWND window) {
  platform::MutexLock lock(mu_);
  target_ = window;
}

pw::HWND MainThreadDispatcher::GetTargetWindow() const {
  platform::MutexLock lock(mu_);
  return target_;
}

void MainThreadDispatcher::Register(CMgrMainThreadTask* owner, bool add) {
  platform::MutexLock lock(mu_);
  if (add) {
    registry_[owner->GetOwnerId()] = owner;
  } else {
    registry_.erase(owner->GetOwnerId());
  }
}

CMgrMainThreadTask* MainThreadDispatcher::FindOwner(int32_t owner_id) const {
  platform::MutexLock lock(mu_);
  auto it = registry_.find(owner_id);
  return it == registry_.end() ? nullptr : it->second;
}

void MainThreadDispatcher::Deliver(int32_t owner_id, MainThreadTaskItem* item, bool sync) {
  // The id travels in place of the owner's pointer, so a message that outlives its owner finds
  // nothing in the registry.
  const auto wparam = static_cast<pw::WPARAM>(static_cast<intptr_t>(owner_id));
  const auto lparam = reinterpret_cast<pw::LPARAM>(item);
  pw::HWND target = GetTargetWindow();
  if (target == nullptr && sync) {
    if (pw::GetCurrentThreadId() == ui_thread_id_) {
      CMgrMainThreadTask* owner = FindOwner(owner_id);
      if (owner == nullptr) return;  // the owner is gone and freed its items
      const int32_t task_id = item->task_id;
      item->Run();
      // No message carries this task, so the posting side retires it here.
      owner->Complete(task_id);
      return;
    }
    while ((target = GetTargetWindow()) == nullptr) std::this_thread::sleep_for(kTargetPollInterval);
  }
  // Only asynchronous items get here without a target, as the synchronous ones have returned or
  // waited.
  if (target == nullptr) {
    QueueItem(owner_id, item);
    return;
  }
  // A failed post leaves the item pending; the owner runs it when it dies.
  if (sync) {
    // SendMessageW returns only once the window procedure has handled the message, which makes the
    // post synchronous.
    pw::SendMessageW(target, WM_MAIN_THREAD_TASK, wparam, lparam);
  } else {
    pw::PostMessageW(target, WM_MAIN_THREAD_TASK, wparam, lparam);
  }
}

void MainThreadDispatcher::QueueItem(int32_t owner_id, MainThreadTaskItem* item) {
  platform::MutexLock lock(mu_);
  queue_[owner_id][item->task_id] = item;
}

void MainThreadDispatcher::Flush() {
  std::map<int32_t, std::map<int32_t, MainThreadTaskItem*>> queued;
  {
    platform::MutexLock lock(mu_);
    if (target_ == nullptr) return;
    // Taken out under the lock but delivered without it, as Deliver locks mu_ again through
    // GetTargetWindow.
    queued.swap(queue_);
  }
  for (auto& [owner_id, items] : queued) {
    // Tested before item->sync is read below, since an owner's destructor frees its items.
    if (FindOwner(owner_id) == nullptr) continue;
    for (auto& [task_id, item] : items) Deliver(owner_id, item, item->sync);
  }
}

void MainThreadDispatcher::OnMessage(pw::HWND window, pw::UINT message, pw::WPARAM wparam, pw::LPARAM lparam) {
  if (message != WM_MAIN_THREAD_TASK || window != GetTargetWindow()) return;
  CMgrMainThreadTask* owner = FindOwner(static_cast<int32_t>(wparam));
  if (owner == nullptr) return;
  // The item is looked up by address among the owner's items before anything reads it: a
  // cancelled or cleared item may be gone by now.
  auto* item = reinterpret_cast<MainThreadTaskItem*>(lparam);
  int32_t task_id = 0;
  // False for a cancelled item, which ClaimForRun has just freed, so item must not be touched
  // after that.
  if (!owner->ClaimForRun(item, &task_id)) return;
  item->Run();
  owner->Complete(task_id);
}

}  // namespace sarnovel
