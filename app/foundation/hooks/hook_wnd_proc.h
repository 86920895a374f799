// Subclassing a window of this process with any number of watchers: each attached object's
// pre-handler runs before the window's previous procedure and its post-handler after it.
//
// Handlers run in the order of the attached objects' addresses. A pre-handler result of 0
// consumes the message (the procedure returns 0 and the previous procedure is skipped), 1 goes
// on, any other value goes on and, when it is the last pre-handler's, is returned instead of
// calling the previous procedure. Post-handlers always run; their results are ignored.
//
// Threads: attach, detach and the window's messages all happen on the thread that owns the
// window; the tables have no lock. Handlers may attach and detach objects while they run.
#pragma once

#include <functional>

#include "platform/win/win_types.h"

namespace sarnovel {

using HookHandler =
    std::function<platform::LRESULT(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM)>;

class CjHookWndProc {
 public:
  CjHookWndProc() = default;
  explicit CjHookWndProc(platform::HWND window) { Attach(window); }
  virtual ~CjHookWndProc() { Detach(); }
  CjHookWndProc(const CjHookWndProc&) = delete;
  CjHookWndProc& operator=(const CjHookWndProc&) = delete;

  // Binds OnPreWndProc and OnPostWndProc as this object's handlers; see AttachHandlers.
  int Attach(platform::HWND window);
  // 0 on success; -1 when `window` is not a window or this object is already attached.
  int AttachHandlers(platform::HWND window, HookHandler pre, HookHandler post);
  // Removes this object's handlers; the last detach restores the previous procedure. Always 0.
  int Detach();
  platform::HWND window() const { return window_; }

  static platform::LRESULT HookWndProc(platform::HWND window, platform::UINT message, platform::WPARAM wparam,
                                       platform::LPARAM lparam);

 protected:
  // The defaults return 1: an object that overrides nothing changes nothing.
  virtual platform::LRESULT OnPreWndProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) {
    return 1;
  }
  virtual platform::LRESULT OnPostWndProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) {
    return 1;
  }

 private:
  platform::HWND window_ = nullptr;
};

}  // namespace sarnovel
