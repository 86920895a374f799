/*
 * Gives each thread a queue of posted messages, incoming sends, a quit flag and timers, and builds
 * the Win32-style message calls on it. Other threads add work under the queue's mutex and then
 * write to its eventfd; the owner drains the eventfd, serves sends, fetches a message, and polls
 * when it finds none. The drain must come before the look at the queue, or a wake for newly added
 * work could be lost. A cross-thread send is a shared SendCall whose atomic state decides between
 * serving and abandoning it. Window procedures are called with neither the queue's mutex nor the
 * window table's lock held.
 */
#include "platform/win/message_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/os/mutex.h"
#include "platform/os/win_error.h"
#include "platform/win/input_state.h"
#include "platform/win/message_loop.h"
#include "platform/win/registered_message.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"
#include "platform/win/window_system.h"

namespace sarnovel::platform {
namespace internal {
namespace {

// Maps thread ids to queues through weak pointers, so the registry never keeps an ended thread's
// queue alive.
struct QueueRegistry {
  platform::Mutex mu;
  std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> queues GUARDED_BY(mu);
};

QueueRegistry& Queues() {
  static auto* registry = new QueueRegistry;  // outlives every thread's queue
  return *registry;
}

// Ends the thread's queue when the thread ends.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  // Window records and waiting senders may still hold the queue after its thread has ended.
  // Shutdown marks it dead, so that a later post or send fails instead of waiting for a thread
  // that is gone.
  ~QueueHolder() {
    if (queue) queue->Shutdown();
  }
};

thread_local QueueHolder t_holder;

constexpr size_t kDefaultPostedMessageLimit = 10000;
std::atomic<size_t> g_posted_limit{kDefaultPostedMessageLimit};

size_t PostedMessageLimit() { return g_posted_limit.load(std::memory_order_relaxed); }

// A range applies when either bound is nonzero, so min 0 with max 5 still filters. Messages
// without a window fail any window filter. With a non-null filter this takes the window table's
// lock, so the caller must not hold its queue's mutex.
bool PassesFilter(const MSG& m, HWND filter, UINT min, UINT max) {
  if (min != 0 || max != 0) {
    if (m.message < min || m.message > max) return false;
  }
  if (filter == nullptr) return true;
  if (m.hwnd == nullptr) return false;
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  return t.IsDescendant(filter, m.hwnd);
}

}  // namespace

ThreadQueue::ThreadQueue(DWORD tid) : tid_(tid) {
  // Non-blocking, so that DrainWake returns at once when no wake is pending.
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

ThreadQueue::~ThreadQueue() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void ThreadQueue::Wake() {
  uint64_t one = 1;
  // EAGAIN only when the counter is near overflow, which still leaves it readable.
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

// One read resets the whole counter, so several wakes merge into one. After draining, the caller
// must look at every source of work and not assume one item per wake.
void ThreadQueue::DrainWake() {
  uint64_t value;
  [[maybe_unused]] ssize_t n = read(wake_fd_, &value, sizeof value);
}

// The alive check, the limit check and the push share one lock, so nothing is added after Shutdown
// has cleared the queue. With a limit of 10,000, the post that finds 10,000 waiting messages is
// refused.
ThreadQueue::PostResult ThreadQueue::Post(const MSG& msg) {
  {
    platform::MutexLock lock(mu_);
    if (!alive_) return PostResult::kEnded;
    if (posted_.size() >= PostedMessageLimit()) return PostResult::kFull;
    posted_.push_back(msg);
  }
  Wake();
  return PostResult::kPosted;
}

bool ThreadQueue::QueueSend(std::shared_ptr<SendCall> call) {
  {
    platform::MutexLock lock(mu_);
    if (!alive_) return false;
    sends_.push_back(std::move(call));
  }
  Wake();
  return true;
}

// Takes one call at a time and runs it unlocked, because the window procedure may post, send or
// pump messages on this same queue. Returns true even when a call's window was gone, since its
// sender was still answered.
bool ThreadQueue::ServeSends() {
  bool served = false;
  for (;;) {
    std::shared_ptr<SendCall> call;
    {
      platform::MutexLock lock(mu_);
      if (sends_.empty()) break;
      call = std::move(sends_.front());
      sends_.pop_front();
    }
    int expected = SendCall::kQueued;
    // Moving from queued to running settles the race with a sender whose time runs out: whichever
    // exchange succeeds decides whether the call runs.
    if (!call->state.compare_exchange_strong(expected, SendCall::kRunning)) continue;  // abandoned
    served = true;
    bool ours = false;
    {
      WindowTable& t = Table();
      MutexLock lock(t.mu);
      WindowRecord* w = t.Find(call->hwnd);
      // The window may have been destroyed while the call waited. The call is then finished
      // without being marked delivered, which the sender reports as an invalid window.
      ours = w != nullptr && w->queue.get() == this;
    }
    if (ours) {
      call->result = CallProc(call->hwnd, call->msg, call->wparam, call->lparam);
      call->delivered = true;
    }
    std::shared_ptr<ThreadQueue> sender = call->sender;
    // The release store publishes result and delivered to the sender's acquire load. The wake must
    // follow it, or the sender could wake, find the call unfinished and go back to sleep with no
    // further wake to come.
    call->state.store(SendCall::kDone, std::memory_order_release);
    sender->Wake();
  }
  return served;
}

// The quit is a flag and not a posted message, so it does not count toward the limit, waits behind
// posted messages, and a second call before it is fetched replaces the code.
void ThreadQueue::PostQuit(int code) {
  {
    platform::MutexLock lock(mu_);
    quit_ = true;
    quit_code_ = code;
  }
  Wake();
}

// Looks at posted messages, then the quit flag, then timers, and returns the first match. With
// remove false nothing changes, so the next call can find the same message again.
bool ThreadQueue::Fetch(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
  // Filters need the window table's lock, so copy candidates out instead of nesting locks.
  platform::MutexLock lock(mu_);
  for (size_t i = 0; i < posted_.size(); ++i) {
    MSG m = posted_[i];
    if (filter != nullptr) {
      lock.Unlock();
      bool pass = PassesFilter(m, filter, min, max);
      lock.Lock();
      // The owner thread is the only remover, so index i still names m.
      if (!pass) continue;
    } else if (!PassesFilter(m, nullptr, min, max)) {
      continue;
    }
    *out = m;
    if (remove) posted_.erase(posted_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  // Neither the window filter nor the range is consulted, so a filtered wait can still end on a
  // quit.
  if (quit_) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(quit_code_);
    out->time = static_cast<DWORD>(NowMs());
    if (remove) quit_ = false;
    return true;
  }
  const uint64_t now = NowMs();
  TimerEntry* best = nullptr;
  for (TimerEntry& timer : timers_) {
    if (timer.due > now) continue;
    MSG m{timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc), 0, {}};
    if (filter == nullptr && (min != 0 || max != 0) && (WM_TIMER < min || WM_TIMER > max)) continue;
    if (filter != nullptr) {
      if (m.hwnd == nullptr) continue;
      // A timer's window belongs to this thread; checking it under the table lock is enough.
      lock.Unlock();
      bool pass = PassesFilter(m, filter, min, max);
      lock.Lock();
      if (!pass) continue;
    }
    // The timer overdue longest wins; on equal due times the earlier entry in the list stays.
    if (best == nullptr || timer.due < best->due) best = &timer;
  }
  if (best == nullptr) return false;
  *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), 0, {}};
  out->time = static_cast<DWORD>(now);
  // Counts from now and not from the missed due time, so late ticks merge: a 100 ms timer due at
  // 100 but fetched at 350 is next due at 450.
  if (remove) best->due = now + best->elapse;
  return true;
}

// Polls with a zero timeout, so it never blocks. The callbacks are copied out before the first one
// runs, because a callback may change the watched list.
void ThreadQueue::ServeWatched() {
  if (watched.empty()) return;
  std::vector<pollfd> fds;
  for (const auto& w : watched) fds.push_back({w.first, POLLIN, 0});
  if (poll(fds.data(), fds.size(), 0) <= 0) return;
  std::vector<std::function<void()>> ready;
  for (size_t i = 0; i < fds.size(); ++i) {
    // Any event counts, including an error or hang-up, which poll reports although only POLLIN was
    // requested.
    if (fds[i].revents != 0) ready.push_back(watched[i].second);
  }
  for (auto& callback : ready) callback();
}

void ThreadQueue::Wait() {
  int timeout = -1;
  {
    platform::MutexLock lock(mu_);
    if (!posted_.empty() || !sends_.empty() || quit_) return;
    for (const TimerEntry& timer : timers_) {
      // Keeps the shortest timeout. A negative value sets no bound, so with no bounded timer the
      // poll below waits for a descriptor.
      int t = WaitTimeoutFor(timer.due);
      if (t >= 0 && (timeout < 0 || t < timeout)) timeout = t;
    }
  }
  std::vector<pollfd> fds;
  fds.push_back({wake_fd_, POLLIN, 0});
  for (const auto& w : watched) fds.push_back({w.first, POLLIN, 0});
  // Work added after the lock was released still ends this poll, because its wake leaves the
  // eventfd readable until the next drain.
  int n = poll(fds.data(), fds.size(), timeout);
  if (n <= 0) return;
  // Copy the callbacks: one may unwatch itself.
  std::vector<std::function<void()>> ready;
  // Slot 0 is the eventfd, so slot i belongs to watched entry i - 1.
  for (size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents != 0) ready.push_back(watched[i - 1].second);
  }
  for (auto& callback : ready) callback();
}

UINT_PTR ThreadQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  platform::MutexLock lock(mu_);
  // A timer without a window keeps the requested id only if such a timer already exists; otherwise
  // the counter supplies a fresh one. Zero is skipped when the counter wraps, because it stands
  // for no id.
  if (hwnd == nullptr) {
    bool existing = id != 0 && std::any_of(timers_.begin(), timers_.end(),
                                           [&](const TimerEntry& t) { return t.hwnd == nullptr && t.id == id; });
    if (!existing) {
      do {
        id = ++next_thread_timer_id_;
      } while (id == 0);
    }
  }
  // The same window and id restart the existing timer with the new period and procedure instead of
  // adding a second.
  for (TimerEntry& t : timers_) {
    if (t.hwnd == hwnd && t.id == id) {
      t.elapse = elapse;
      t.proc = proc;
      t.due = NowMs() + elapse;
      return id == 0 ? 1 : id;
    }
  }
  timers_.push_back({hwnd, id, elapse, proc, NowMs() + elapse});
  Wake();  // a waiting loop must look at the new due time
  // A window timer may have id 0 and is stored under it, but 1 is returned because 0 would read as
  // failure.
  return id == 0 ? 1 : id;
}

// WM_TIMER is built at fetch time and not queued, so erasing the entry also drops a tick that was
// due but not yet fetched.
bool ThreadQueue::KillTimer(HWND hwnd, UINT_PTR id) {
  platform::MutexLock lock(mu_);
  auto it =
      std::find_if(timers_.begin(), timers_.end(), [&](const TimerEntry& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

void ThreadQueue::KillTimersOf(HWND hwnd) {
  platform::MutexLock lock(mu_);
  std::erase_if(timers_, [&](const TimerEntry& t) { return t.hwnd == hwnd; });
}

void ThreadQueue::Shutdown() {
  std::deque<std::shared_ptr<SendCall>> pending;
  {
    platform::MutexLock lock(mu_);
    alive_ = false;
    // Sends are moved out under the same lock that clears alive_, so none can slip in afterwards,
    // and their senders are woken without the lock.
    pending.swap(sends_);
    posted_.clear();
    timers_.clear();
  }
  for (auto& call : pending) {
    int expected = SendCall::kQueued;
    // Finished but not delivered: the sender stops waiting and reports an invalid window. Calls
    // already abandoned are passed over.
    if (call->state.compare_exchange_strong(expected, SendCall::kDone)) call->sender->Wake();
  }
  {
    QueueRegistry& r = Queues();
    platform::MutexLock lock(r.mu);
    auto it = r.queues.find(tid_);
    // Thread ids can be reused, so the entry is erased only while it still names this queue.
    if (it != r.queues.end() && it->second.lock().get() == this) r.queues.erase(it);
  }
  ForgetWindowsOf(this);
}

ThreadQueue& CurrentQueue() { return *CurrentQueueShared(); }

// The first use on a thread creates and registers the queue. Until then FindQueue has nothing for
// that thread, and posting to it by id fails.
std::shared_ptr<ThreadQueue> CurrentQueueShared() {
  if (!t_holder.queue) {
    auto queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
    QueueRegistry& r = Queues();
    platform::MutexLock lock(r.mu);
    r.queues[queue->tid()] = queue;
    t_holder.queue = std::move(queue);
  }
  return t_holder.queue;
}

std::shared_ptr<ThreadQueue> FindQueue(DWORD tid) {
  QueueRegistry& r = Queues();
  platform::MutexLock lock(r.mu);
  auto it = r.queues.find(tid);
  return it == r.queues.end() ? nullptr : it->second.lock();
}

// Collects strong references first, so fn runs without the registry lock and each queue stays
// allocated while it is visited.
void ForEachQueue(const std::function<void(ThreadQueue&)>& fn) {
  std::vector<std::shared_ptr<ThreadQueue>> all;
  {
    QueueRegistry& r = Queues();
    platform::MutexLock lock(r.mu);
    for (auto& [tid, weak] : r.queues) {
      if (auto q = weak.lock()) all.push_back(std::move(q));
    }
  }
  for (auto& q : all) fn(*q);
}

void NotifyInputChange(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<ThreadQueue> owner;
  {
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    if (WindowRecord* w = t.Find(hwnd)) owner = w->queue;
  }
  if (!owner) return;
  // The own thread's window is called directly, while another thread's gets a post, so the caller
  // does not wait for that thread.
  if (owner == CurrentQueueShared()) {
    CallProc(hwnd, msg, wparam, lparam);
  } else {
    PostMessageW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace internal

using internal::CurrentQueue;
using internal::SendCall;
using internal::Table;
using internal::ThreadQueue;

namespace {

std::shared_ptr<ThreadQueue> QueueOfWindow(HWND hwnd) {
  internal::WindowTable& t = Table();
  MutexLock lock(t.mu);
  internal::WindowRecord* w = t.Find(hwnd);
  return w == nullptr ? nullptr : w->queue;
}

// Waits for a cross-thread call; false when the deadline passed before the call began.
bool WaitForCall(SendCall& call, bool serve_sends, int64_t timeout_ms) {
  ThreadQueue& self = CurrentQueue();
  // The clock counts whole milliseconds from a truncated start; one more tick keeps the wait from ending short.
  const uint64_t due = internal::NowMs() + static_cast<uint64_t>(timeout_ms) + 1;
  // For -1 the sum above wraps back to the current time, but due is then never read. A timeout of
  // 50 at time 1000 gives 1051.
  bool deadline_active = timeout_ms >= 0;
  for (;;) {
    self.DrainWake();
    if (call.state.load(std::memory_order_acquire) == SendCall::kDone) return true;
    if (serve_sends) self.ServeSends();
    // Checked again because a procedure run by ServeSends may itself wait or pump and so drain the
    // wake that announced this call's completion. Polling without this look could then block for
    // good.
    if (call.state.load(std::memory_order_acquire) == SendCall::kDone) return true;
    int wait = -1;
    if (deadline_active) {
      if (internal::NowMs() >= due) {
        int expected = SendCall::kQueued;
        if (call.state.compare_exchange_strong(expected, SendCall::kAbandoned)) return false;
        deadline_active = false;  // already running: its buffers must outlive it
        continue;
      }
      wait = internal::WaitTimeoutFor(due);
    }
    // Only the eventfd is polled: watched descriptors are not served here, and posted messages
    // stay queued until the thread pumps again.
    pollfd fd{self.wake_fd(), POLLIN, 0};
    poll(&fd, 1, wait);
  }
}

LRESULT SendInternal(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, bool serve_sends, int64_t timeout_ms,
                     bool* ok) {
  *ok = false;
  std::shared_ptr<ThreadQueue> target = QueueOfWindow(hwnd);
  if (!target) {
    SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  std::shared_ptr<ThreadQueue> self = internal::CurrentQueueShared();
  // The call runs at once on the own thread and timeout_ms plays no part. Queued to itself with
  // serve_sends off, it would have nobody to serve it.
  if (target == self) {
    *ok = true;
    return internal::CallProc(hwnd, msg, wparam, lparam);
  }
  // Shared by both sides, because after a timeout the sender returns while the entry may still sit
  // in the target's queue.
  auto call = std::make_shared<SendCall>();
  call->hwnd = hwnd;
  call->msg = msg;
  call->wparam = wparam;
  call->lparam = lparam;
  call->sender = self;
  if (!target->QueueSend(call)) {
    SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  if (!WaitForCall(*call, serve_sends, timeout_ms)) {
    SetLastError(kErrorTimeout);
    return 0;
  }
  if (!call->delivered) {
    SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  *ok = true;
  return call->result;
}

// Posts to `target`, setting `gone_error` when there is no live queue and the quota error when
// the queue is full.
BOOL PostTo(ThreadQueue* target, const MSG& m, uint32_t gone_error) {
  const ThreadQueue::PostResult result = target == nullptr ? ThreadQueue::PostResult::kEnded : target->Post(m);
  if (result == ThreadQueue::PostResult::kPosted) return TRUE;
  SetLastError(result == ThreadQueue::PostResult::kFull ? kErrorNotEnoughQuota : gone_error);
  return FALSE;
}

}  // namespace

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (hwnd == HWND_BROADCAST) return internal::BroadcastPost(msg, wparam, lparam);
  // The time keeps the low 32 bits of the millisecond clock, so it wraps about every 49.7 days.
  MSG m{hwnd, msg, wparam, lparam, static_cast<DWORD>(internal::NowMs()), {}};
  GetCursorPos(&m.pt);
  if (hwnd == nullptr) return PostTo(&CurrentQueue(), m, kErrorInvalidWindowHandle);
  std::shared_ptr<ThreadQueue> target = QueueOfWindow(hwnd);
  return PostTo(target.get(), m, kErrorInvalidWindowHandle);
}

BOOL PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<ThreadQueue> target = internal::FindQueue(thread_id);
  MSG m{nullptr, msg, wparam, lparam, static_cast<DWORD>(internal::NowMs()), {}};
  GetCursorPos(&m.pt);
  return PostTo(target.get(), m, kErrorInvalidThreadId);
}

void SetPostedMessageLimitForTesting(size_t limit) {
  internal::g_posted_limit.store(limit == 0 ? internal::kDefaultPostedMessageLimit : limit);
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (hwnd == HWND_BROADCAST) return internal::BroadcastSend(msg, wparam, lparam);
  bool ok;
  return SendInternal(hwnd, msg, wparam, lparam, true, -1, &ok);
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags, UINT timeout_ms,
                            DWORD_PTR* result) {
  bool ok;
  // The unsigned timeout is widened to 64 bits, so even 0xFFFFFFFF stays a finite wait and is not
  // taken for the -1 that means no limit.
  LRESULT r = SendInternal(hwnd, msg, wparam, lparam, (flags & SMTO_BLOCK) == 0, timeout_ms, &ok);
  if (result != nullptr) *result = ok ? static_cast<DWORD_PTR>(r) : 0;
  return ok ? 1 : 0;
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT min, UINT max) {
  if (hwnd != nullptr && !IsWindow(hwnd)) {
    SetLastError(kErrorInvalidWindowHandle);
    // This is nonzero like TRUE, so a loop that tests only for zero would carry on with a message
    // that was never filled in.
    return -1;
  }
  ThreadQueue& q = CurrentQueue();
  for (;;) {
    q.DrainWake();
    q.ServeSends();
    if (q.Fetch(msg, hwnd, min, max, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    q.Wait();
  }
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove_flags) {
  ThreadQueue& q = CurrentQueue();
  q.DrainWake();
  // Runs before the fetch, so that messages posted by the callbacks can be returned by this same
  // call.
  q.ServeWatched();
  q.ServeSends();
  return q.Fetch(msg, hwnd, min, max, (remove_flags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  ThreadQueue& q = CurrentQueue();
  q.DrainWake();
  if (q.ServeSends()) return TRUE;
  MSG m;
  if (q.Fetch(&m, nullptr, 0, 0, false)) return TRUE;
  q.Wait();
  return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  // Tested before the window, so that timers without a window still reach their procedure.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(internal::NowMs()));
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  std::shared_ptr<ThreadQueue> owner = QueueOfWindow(msg->hwnd);
  // The window may have been destroyed since the message was fetched, and a procedure runs only on
  // its window's own thread.
  if (!owner || owner.get() != &CurrentQueue()) return 0;
  return internal::CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exit_code) { CurrentQueue().PostQuit(exit_code); }

BOOL CallMsgFilterW(MSG* msg, int) {
  ThreadQueue& q = CurrentQueue();
  // Copy: a filter may start or end a loop.
  std::vector<MessageLoop*> loops = q.loops;
  // The back of the list is the innermost loop, so the walk runs in reverse and stops at the first
  // loop that consumes the message.
  for (auto it = loops.rbegin(); it != loops.rend(); ++it) {
    if ((*it)->PreTranslateMessage(msg)) return TRUE;
  }
  return FALSE;
}

int GetQueueWakeFd() { return CurrentQueue().wake_fd(); }

void WatchDescriptor(int fd, std::function<void()> on_ready) {
  ThreadQueue& q = CurrentQueue();
  // Removes an earlier entry for the same descriptor, so each one has a single callback and
  // watching again replaces it.
  UnwatchDescriptor(fd);
  q.watched.emplace_back(fd, std::move(on_ready));
  q.Wake();
}

void UnwatchDescriptor(int fd) {
  auto& w = CurrentQueue().watched;
  std::erase_if(w, [fd](const auto& entry) { return entry.first == fd; });
}

void WakeAllQueues() {
  internal::ForEachQueue([](ThreadQueue& q) { q.Wake(); });
}

}  // namespace sarnovel::platform
