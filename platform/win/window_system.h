// Internals shared by the layer's files: the per-thread queue and the window table.
// Nothing outside platform/win includes this header.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os/mutex.h"
#include "platform/win/win_messages.h"
#include "platform/win/win_types.h"

namespace sarnovel::platform {
class MessageLoop;
}

namespace sarnovel::platform::internal {

class ThreadQueue;

// One cross-thread SendMessageW call. The target moves it from kQueued to kRunning and then
// kDone; a sender that times out moves it from kQueued to kAbandoned so it never runs.
struct SendCall {
  enum State { kQueued, kRunning, kDone, kAbandoned };
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  LRESULT result = 0;  // written before state becomes kDone
  bool delivered = false;
  std::atomic<int> state{kQueued};
  std::shared_ptr<ThreadQueue> sender;
};

struct TimerEntry {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  uint64_t due = 0;
};

class ThreadQueue {
 public:
  explicit ThreadQueue(DWORD tid);
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  DWORD tid() const { return tid_; }
  int wake_fd() const { return wake_fd_; }
  void Wake();
  void DrainWake();

  enum class PostResult { kPosted, kEnded, kFull };
  // kEnded once the thread has ended; kFull when the posted-message limit is reached.
  PostResult Post(const MSG& msg);
  bool QueueSend(std::shared_ptr<SendCall> call);
  // Owner thread: serves every send queued so far; true when it served one.
  bool ServeSends();
  void PostQuit(int code);

  // Owner thread: the next posted message, WM_QUIT or due timer that passes the filter.
  bool Fetch(MSG* out, HWND filter, UINT min, UINT max, bool remove);
  // Owner thread: waits for a wake, a due timer or a watched descriptor (runs its callback).
  void Wait();
  // Owner thread: runs the callbacks of watched descriptors that are ready now.
  void ServeWatched();

  // Timers (owner thread).
  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
  bool KillTimer(HWND hwnd, UINT_PTR id);
  void KillTimersOf(HWND hwnd);

  // The thread ended: fail waiting senders, refuse new work.
  void Shutdown();

  // Owner thread only.
  std::vector<MessageLoop*> loops;
  std::vector<std::pair<int, std::function<void()>>> watched;

 private:
  const DWORD tid_;
  int wake_fd_ = -1;
  platform::Mutex mu_;
  std::deque<MSG> posted_ GUARDED_BY(mu_);
  std::deque<std::shared_ptr<SendCall>> sends_ GUARDED_BY(mu_);
  bool quit_ GUARDED_BY(mu_) = false;
  int quit_code_ GUARDED_BY(mu_) = 0;
  bool alive_ GUARDED_BY(mu_) = true;
  std::vector<TimerEntry> timers_ GUARDED_BY(mu_);
  UINT_PTR next_thread_timer_id_ GUARDED_BY(mu_) = 0x7FFF0000;
};

// The calling thread's queue, made on first use and shut down when the thread ends.
ThreadQueue& CurrentQueue();
std::shared_ptr<ThreadQueue> CurrentQueueShared();
std::shared_ptr<ThreadQueue> FindQueue(DWORD tid);
void ForEachQueue(const std::function<void(ThreadQueue&)>& fn);

// Layer clock and the wait it implies: milliseconds until `due`, -1 (wait for a wake) under a
// fake clock.
uint64_t NowMs();
int WaitTimeoutFor(uint64_t due);

struct WindowClass {
  std::u16string name;
  WNDPROC proc = nullptr;
  UINT style = 0;
};

struct WindowRecord {
  HWND hwnd = nullptr;
  std::shared_ptr<ThreadQueue> queue;
  std::u16string class_name;
  std::u16string title;
  WNDPROC proc = nullptr;
  LONG_PTR user_data = 0;
  UINT_PTR id = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  RECT rect;                   // screen coordinates for a top-level window, parent client for a child
  RECT normal_rect;            // where a maximised window returns to
  HWND parent = nullptr;       // WS_CHILD only
  HWND owner = nullptr;        // top-level only
  std::vector<HWND> children;  // front to back
  bool destroying = false;
  bool message_only = false;  // created under HWND_MESSAGE: never shown, never enumerated
};

// All windows and the input state, under one mutex.
struct WindowTable {
  Mutex mu;
  std::unordered_map<HWND, std::unique_ptr<WindowRecord>> windows GUARDED_BY(mu);
  std::vector<HWND> top_level GUARDED_BY(mu);                    // front to back, topmost band first
  std::vector<HWND> message_only GUARDED_BY(mu);                 // top-level windows under HWND_MESSAGE, newest first
  std::map<std::u16string, WindowClass> classes GUARDED_BY(mu);  // key: ASCII-folded name
  uintptr_t next_handle GUARDED_BY(mu) = 0x100;
  HWND foreground GUARDED_BY(mu) = nullptr;
  HWND active GUARDED_BY(mu) = nullptr;
  HWND focus GUARDED_BY(mu) = nullptr;
  HWND capture GUARDED_BY(mu) = nullptr;
  POINT cursor GUARDED_BY(mu);
  std::map<int, bool> keys_down GUARDED_BY(mu);

  WindowRecord* Find(HWND hwnd) REQUIRES(mu);                // null for unknown
  bool IsDescendant(HWND ancestor, HWND hwnd) REQUIRES(mu);  // true also when equal
  RECT ScreenRect(const WindowRecord& w) REQUIRES(mu);
  bool VisibleChain(const WindowRecord& w) REQUIRES(mu);
  std::vector<HWND>& SiblingList(const WindowRecord& w) REQUIRES(mu);
  HWND RootOf(HWND hwnd) REQUIRES(mu);
};

WindowTable& Table();
inline const HWND kDesktopWindow = reinterpret_cast<HWND>(0x10);

// Tells a window about an input-state change: called directly on its own thread, posted to
// another thread's window (as input state crosses threads asynchronously), so a thread that is
// not pumping never blocks one that activates or focuses a window.
void NotifyInputChange(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Calls the window procedure on the calling thread (no thread check).
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Owner thread ended: forget its windows without messages.
void ForgetWindowsOf(ThreadQueue* queue);
// Activation after `hwnd` stops being eligible (hidden, minimised, disabled, destroyed).
void ActivateSuccessorOf(HWND hwnd);
// Clears focus, capture, active and foreground entries that name `hwnd` or its children.
void DropInputStateOf(HWND hwnd);

}  // namespace sarnovel::platform::internal
