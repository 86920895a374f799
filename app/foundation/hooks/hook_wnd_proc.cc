/*
 * Subclasses windows through shared tables that hold each window's former procedure and its
 * objects' handlers. The first attach to a window installs HookWndProc and the last detach puts
 * the former procedure back. For each message HookWndProc walks the pre-handlers, calls the former
 * procedure if they let it, then walks the post-handlers, using Next to fetch one handler at a
 * time so that the tables may change between steps.
 */
#include "app/foundation/hooks/hook_wnd_proc.h"

#include <map>
#include <optional>

#include "platform/win/window.h"

namespace sarnovel {
namespace {

namespace pw = platform;

using WndProcHandlers = std::map<CjHookWndProc*, HookHandler>;

struct WndProcTables {
  std::map<pw::HWND, pw::WNDPROC> previous;
  std::map<pw::HWND, WndProcHandlers> pre;
  std::map<pw::HWND, WndProcHandlers> post;
};

WndProcTables& WndProcs() {
  static WndProcTables* t = new WndProcTables;  // lives for the whole process
  return *t;
}

// The first handler after `after` (null: the first) in the window's live map. Looking it up
// again at every step keeps the walk valid when a handler attaches or detaches objects, and a
// detached object's handler is never called.
std::optional<std::pair<CjHookWndProc*, HookHandler>> Next(std::map<pw::HWND, WndProcHandlers>& table, pw::HWND window,
                                                           CjHookWndProc* after, bool first) {
  auto w = table.find(window);
  if (w == table.end()) return std::nullopt;
  // upper_bound only compares addresses, so `after` may already be detached. With objects at A < B
  // < C, if A's handler detaches B, the search after A gives C.
  auto it = first ? w->second.begin() : w->second.upper_bound(after);
  if (it == w->second.end()) return std::nullopt;
  // The handler is returned as a copy, so one that detaches its own object does not destroy itself
  // while running.
  return std::make_pair(it->first, it->second);
}

}  // namespace

int CjHookWndProc::Attach(pw::HWND window) {
  return AttachHandlers(
      window, [this](pw::HWND h, pw::UINT m, pw::WPARAM w, pw::LPARAM l) { return OnPreWndProc(h, m, w, l); },
      [this](pw::HWND h, pw::UINT m, pw::WPARAM w, pw::LPARAM l) { return OnPostWndProc(h, m, w, l); });
}

int CjHookWndProc::AttachHandlers(pw::HWND window, HookHandler pre, HookHandler post) {
  if (!pw::IsWindow(window) || window_ != nullptr) return -1;
  WndProcTables& t = WndProcs();
  // A second save would store HookWndProc as the former procedure and make it call itself without
  // end.
  if (t.previous.find(window) == t.previous.end()) {
    t.previous[window] = reinterpret_cast<pw::WNDPROC>(pw::GetWindowLongPtrW(window, pw::GWLP_WNDPROC));
    pw::SetWindowLongPtrW(window, pw::GWLP_WNDPROC, reinterpret_cast<pw::LONG_PTR>(&HookWndProc));
  }
  t.pre[window][this] = std::move(pre);
  t.post[window][this] = std::move(post);
  window_ = window;
  return 0;
}

int CjHookWndProc::Detach() {
  WndProcTables& t = WndProcs();
  auto pre = t.pre.find(window_);
  // An object that is not attached has a null window_, which has no entry, so Detach can be
  // repeated.
  if (pre == t.pre.end()) return 0;
  pre->second.erase(this);
  t.post[window_].erase(this);
  if (pre->second.empty()) {
    pw::SetWindowLongPtrW(window_, pw::GWLP_WNDPROC, reinterpret_cast<pw::LONG_PTR>(t.previous[window_]));
    t.previous.erase(window_);
    t.pre.erase(pre);
    t.post.erase(window_);
  }
  window_ = nullptr;
  return 0;
}

pw::LRESULT CjHookWndProc::HookWndProc(pw::HWND window, pw::UINT message, pw::WPARAM wparam, pw::LPARAM lparam) {
  WndProcTables& t = WndProcs();
  auto pre = t.pre.find(window);
  if (pre == t.pre.end()) return 0;
  // Read before any handler runs, because a handler that detaches the last object erases this
  // entry.
  const pw::WNDPROC previous = t.previous[window];
  // Starts at 1 so that a window whose pre-handlers are all empty still reaches the former
  // procedure.
  pw::LRESULT result = 1;
  bool consumed = false;
  if (pre->second.empty()) {
    result = pw::CallWindowProcW(previous, window, message, wparam, lparam);
  } else {
    CjHookWndProc* at = nullptr;
    for (bool first = true;; first = false) {
      auto next = Next(t.pre, window, at, first);
      if (!next) break;
      at = next->first;
      if (!next->second) continue;
      result = next->second(window, message, wparam, lparam);
      if (result == 0) {
        consumed = true;
        break;
      }
    }
    if (!consumed && result == 1) {
      result = pw::CallWindowProcW(previous, window, message, wparam, lparam);
    }
  }
  CjHookWndProc* at = nullptr;
  for (bool first = true;; first = false) {
    auto next = Next(t.post, window, at, first);
    if (!next) break;
    at = next->first;
    if (next->second) next->second(window, message, wparam, lparam);  // an empty one is skipped
  }
  return result;
}

}  // namespace sarnovel
