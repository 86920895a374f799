// Hooks one window for its owner: the owner's pre-handler runs before and its post-handler
// after the window's own procedure.
//
// A window of this process is subclassed directly through process-wide tables under one lock;
// handlers run on the window's thread, in the order of the hooking objects' addresses. A
// pre-handler returning 0 skips the later pre-handlers but never the window's procedure; a
// post-handler returning 0 skips the later post-handlers. The lock is never held while a
// handler or a procedure runs, so handlers may hook and unhook.
//
// A window of another process is hooked through the hook pipe (hook_pipe.h); that process must
// serve hooks (Serve). Its messages arrive on the pipe reader and are handed to the UI thread
// (main_thread_task.h): WM_DESTROY, WM_CLOSE and WM_QUIT queued, every other message
// synchronously, before the next record is read.
//
// Hook, Unhook, construction and destruction run on the owner's (UI) thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "app/foundation/desktop/main_thread_task.h"
#include "app/foundation/hooks/hook_pipe.h"
#include "app/foundation/hooks/hook_wnd_proc.h"
#include "platform/win/win_types.h"

namespace sarnovel {

// How a hook finds a window's thread and process, and how long it waits for a serving process.
struct HookWindowOptions {
  // The window's thread id (0: not a window), its process id into the second argument; null:
  // GetWindowThreadProcessId. Tests present a window of a serving test program as remote.
  std::function<platform::DWORD(platform::HWND, platform::DWORD*)> window_process;
  std::chrono::milliseconds connect_limit = kHookConnectLimit;
};

class CHookWindow {
 public:
  explicit CHookWindow(HookWindowOptions options = {});
  ~CHookWindow();
  CHookWindow(const CHookWindow&) = delete;
  CHookWindow& operator=(const CHookWindow&) = delete;

  // 0 when the window is hooked, -1 when not (not a window, no serving process, the server
  // refused, the connection was lost).
  int Hook(platform::HWND window, HookHandler pre, HookHandler post);
  // -1 for an invalid window; 0 after a local unhook; for a remote window 1 when the remove
  // request was written, 0 when not.
  int Unhook();
  int HookLocal(platform::HWND window, HookHandler pre, HookHandler post);
  int UnhookLocal();
  int HookRemote(platform::HWND window, HookHandler pre, HookHandler post);
  int UnhookRemote();

  static platform::LRESULT HookWindowProc(platform::HWND window, platform::UINT message, platform::WPARAM wparam,
                                          platform::LPARAM lparam);

  // Serves hooks of this process's windows to other processes; always true.
  bool Serve();
  bool StopServing();

  platform::HWND window() const { return window_.load(); }

 private:
  friend class CHookPassive;
  // Removes this object's handlers of `window`, restoring the procedure when none remain.
  void UnhookLocalWindow(platform::HWND window);
  HookHandler WrapRemote(HookHandler handler);
  // The window's thread id (0: not a window) and process id.
  platform::DWORD ThreadProcess(platform::HWND window, platform::DWORD* pid) const;

  const HookWindowOptions options_;
  std::atomic<platform::HWND> window_{nullptr};
  std::unique_ptr<CMgrMainThreadTask> tasks_;
  CHookActive client_;
  CHookPassive server_;
};

// Whether a remote message is handed to the UI thread synchronously: all but WM_DESTROY,
// WM_CLOSE and WM_QUIT.
bool IsSyncRemoteMessage(platform::UINT message);

}  // namespace sarnovel
