/*
 * Runs handlers around a window's messages, choosing between two paths by the process that owns
 * the window. For a window of this process, hooking swaps in HookWindowProc and stores the
 * handlers in shared tables; each message then copies its handlers out under the lock and runs
 * them around the saved procedure. For another process's window, the handlers are wrapped to post
 * to the main-thread task manager and handed to the pipe client with an add request. Unhooking
 * locates the window again and takes the matching path.
 */
#include "app/foundation/hooks/hook_window.h"

#include <unistd.h>

#include <map>

#include "platform/os/mutex.h"
#include "platform/win/win_messages.h"
#include "platform/win/window.h"

namespace sarnovel {
namespace {

namespace pw = platform;

using HandlerMap = std::map<CHookWindow*, HookHandler>;

// The three maps change together under the lock: an entry in previous means the window is
// subclassed, and pre and post then hold one handler slot per hooking object.
struct Tables {
  platform::Mutex mu;
  std::map<pw::HWND, pw::WNDPROC> previous GUARDED_BY(mu);
  std::map<pw::HWND, HandlerMap> pre GUARDED_BY(mu);
  std::map<pw::HWND, HandlerMap> post GUARDED_BY(mu);
};

Tables& T() {
  static Tables* t = new Tables;  // lives for the whole process
  return *t;
}

enum class Where { kInvalid, kLocal, kRemote };

// Where a window is, from its thread id (0: not a window) and process id.
Where Located(pw::DWORD thread, pw::DWORD pid) {
  if (thread == 0) return Where::kInvalid;
  return pid == static_cast<pw::DWORD>(::getpid()) ? Where::kLocal : Where::kRemote;
}

// WM_DESTROY, WM_CLOSE and WM_QUIT: bits 2, 16 and 18.
constexpr uint32_t kAsyncMask = 0x50004;

}  // namespace

// Message 16 gives 0x50004 >> 16 = 5, whose low bit is set, so it is queued; 15 gives 10, so it is
// synchronous. The bound of 18 is tested first because shifting a 32-bit value by 32 or more is
// undefined.
bool IsSyncRemoteMessage(pw::UINT message) { return !(message <= 18 && ((kAsyncMask >> message) & 1) != 0); }

CHookWindow::CHookWindow(HookWindowOptions options)
    : options_(std::move(options)), tasks_(std::make_unique<CMgrMainThreadTask>()), client_(options_.connect_limit) {}

pw::DWORD CHookWindow::ThreadProcess(pw::HWND window, pw::DWORD* pid) const {
  *pid = 0;
  return options_.window_process ? options_.window_process(window, pid) : pw::GetWindowThreadProcessId(window, pid);
}

CHookWindow::~CHookWindow() {
  pw::DWORD pid;
  const pw::DWORD thread = ThreadProcess(window_.load(), &pid);
  // This comes before client_ is stopped, because a remote unhook sends its remove request through
  // it.
  if (Located(thread, pid) != Where::kInvalid) Unhook();
  server_.Stop();
  client_.Stop();
  // Wrapped remote handlers hold a raw pointer to this task manager, so it is released only after
  // both pipe ends have been stopped.
  tasks_.reset();
}

int CHookWindow::Hook(pw::HWND window, HookHandler pre, HookHandler post) {
  pw::DWORD pid;
  const pw::DWORD thread = ThreadProcess(window, &pid);
  switch (Located(thread, pid)) {
    case Where::kInvalid:
      return -1;
    case Where::kLocal:
      return HookLocal(window, std::move(pre), std::move(post));
    case Where::kRemote:
      break;
  }
  server_.SetHookWindow(this);
  return HookRemote(window, WrapRemote(std::move(pre)), WrapRemote(std::move(post)));
}

HookHandler CHookWindow::WrapRemote(HookHandler handler) {
  if (!handler) return nullptr;
  CMgrMainThreadTask* tasks = tasks_.get();
  return [tasks, handler](pw::HWND w, pw::UINT m, pw::WPARAM wp, pw::LPARAM lp) -> pw::LRESULT {
    tasks->PostFunction([handler, w, m, wp, lp](int32_t, uintptr_t, uintptr_t) { handler(w, m, wp, lp); },
                        static_cast<int32_t>(m), wp, static_cast<uintptr_t>(lp), IsSyncRemoteMessage(m));
    return 0;
  };
}

int CHookWindow::HookLocal(pw::HWND window, HookHandler pre, HookHandler post) {
  if (!pw::IsWindow(window)) return -1;
  Tables& t = T();
  platform::MutexLock lock(t.mu);
  // Only the first hook saves the procedure. Saving again would record HookWindowProc as its own
  // predecessor, and a message would then call it without end.
  if (t.previous.find(window) == t.previous.end()) {
    t.previous[window] = reinterpret_cast<pw::WNDPROC>(pw::GetWindowLongPtrW(window, pw::GWLP_WNDPROC));
    pw::SetWindowLongPtrW(window, pw::GWLP_WNDPROC, reinterpret_cast<pw::LONG_PTR>(&HookWindowProc));
  }
  t.pre[window][this] = std::move(pre);
  t.post[window][this] = std::move(post);
  window_.store(window);
  return 0;
}

pw::LRESULT CHookWindow::HookWindowProc(pw::HWND window, pw::UINT message, pw::WPARAM wparam, pw::LPARAM lparam) {
  // Copies let the handlers run unlocked and stay alive if one of them unhooks; a handler removed
  // during a message can therefore still run for that message.
  HandlerMap pre, post;
  pw::WNDPROC previous = nullptr;
  {
    Tables& t = T();
    platform::MutexLock lock(t.mu);
    if (auto it = t.pre.find(window); it != t.pre.end()) pre = it->second;
    if (auto it = t.post.find(window); it != t.post.end()) post = it->second;
    if (auto it = t.previous.find(window); it != t.previous.end()) previous = it->second;
  }
  for (const auto& [owner, handler] : pre) {
    if (handler && handler(window, message, wparam, lparam) == 0) break;
  }
  // previous is null when the last unhook has already removed the window's entry; the default
  // procedure then answers.
  const pw::LRESULT result = previous != nullptr ? pw::CallWindowProcW(previous, window, message, wparam, lparam)
                                                 : pw::DefWindowProcW(window, message, wparam, lparam);
  for (const auto& [owner, handler] : post) {
    if (handler && handler(window, message, wparam, lparam) == 0) break;
  }
  // Handler results only steer the loops; the sender gets the procedure's result.
  return result;
}

int CHookWindow::Unhook() {
  pw::DWORD pid;
  const pw::DWORD thread = ThreadProcess(window_.load(), &pid);
  switch (Located(thread, pid)) {
    case Where::kInvalid:
      return -1;
    case Where::kLocal:
      return UnhookLocal();
    case Where::kRemote:
      break;
  }
  return UnhookRemote();
}

int CHookWindow::UnhookLocal() {
  const pw::HWND window = window_.load();
  Tables& t = T();
  platform::MutexLock lock(t.mu);
  auto pre = t.pre.find(window);
  if (pre == t.pre.end()) return 0;
  pre->second.erase(this);
  t.post[window].erase(this);
  // The procedure is restored only when no object is left; restoring it earlier would silence the
  // other objects' handlers.
  if (!pre->second.empty()) return 0;
  pw::SetWindowLongPtrW(window, pw::GWLP_WNDPROC, reinterpret_cast<pw::LONG_PTR>(t.previous[window]));
  t.previous.erase(window);
  t.pre.erase(pre);
  t.post.erase(window);
  window_.store(nullptr);
  return 0;
}

// Works like UnhookLocal but on a given window, and leaves window_ as it is.
void CHookWindow::UnhookLocalWindow(pw::HWND window) {
  Tables& t = T();
  platform::MutexLock lock(t.mu);
  auto pre = t.pre.find(window);
  if (pre == t.pre.end()) return;
  pre->second.erase(this);
  t.post[window].erase(this);
  if (!pre->second.empty()) return;
  pw::SetWindowLongPtrW(window, pw::GWLP_WNDPROC, reinterpret_cast<pw::LONG_PTR>(t.previous[window]));
  t.previous.erase(window);
  t.pre.erase(pre);
  t.post.erase(window);
}

int CHookWindow::HookRemote(pw::HWND window, HookHandler pre, HookHandler post) {
  if (!client_.IsConnected()) {
    pw::DWORD pid;
    if (ThreadProcess(window, &pid) == 0) return -1;
    // The pipe name comes from the window's process id, matching the name Serve builds from its
    // own getpid.
    if (!client_.Start(window, HookPipeName(pid))) return -1;
  }
  HookPipeRecord add;
  add.command = kHookAdd;
  add.window = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window));
  if (client_.Send(add, std::move(pre), std::move(post))) return -1;
  window_.store(window);
  return 0;
}

int CHookWindow::UnhookRemote() {
  HookPipeRecord remove;
  remove.command = kHookRemove;
  remove.window = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window_.load()));
  return client_.Send(remove, nullptr, nullptr) ? 1 : 0;
}

bool CHookWindow::Serve() {
  server_.SetHookWindow(this);
  server_.Start(HookPipeName(static_cast<uint32_t>(::getpid())));
  return true;
}

bool CHookWindow::StopServing() {
  server_.Stop();
  return true;
}

}  // namespace sarnovel
