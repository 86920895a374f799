#include "app/foundation/hook_wnd_proc.h"

#include <map>
#include <optional>

#include "platform/win/window.h"

namespace sarnovel {
namespace {

namespace pf = platform;

using HandlerMap = std::map<CjHookWndProc*, HookHandler>;

struct Tables {
  std::map<pf::HWND, pf::WNDPROC> previous;
  std::map<pf::HWND, HandlerMap> pre;
  std::map<pf::HWND, HandlerMap> post;
};

Tables& T() {
  static Tables* t = new Tables;  // lives for the whole process
  return *t;
}

// The first handler after `after` (null: the first) in the window's live map. Looking it up
// again at every step keeps the walk valid when a handler attaches or detaches objects, and a
// detached object's handler is never called.
std::optional<std::pair<CjHookWndProc*, HookHandler>> Next(std::map<pf::HWND, HandlerMap>& table, pf::HWND window,
                                                           CjHookWndProc* after, bool first) {
  auto w = table.find(window);
  if (w == table.end()) return std::nullopt;
  auto it = first ? w->second.begin() : w->second.upper_bound(after);
  if (it == w->second.end()) return std::nullopt;
  return std::make_pair(it->first, it->second);
}

}  // namespace

int CjHookWndProc::Attach(pf::HWND window) {
  return AttachHandlers(
      window, [this](pf::HWND h, pf::UINT m, pf::WPARAM w, pf::LPARAM l) { return OnPreWndProc(h, m, w, l); },
      [this](pf::HWND h, pf::UINT m, pf::WPARAM w, pf::LPARAM l) { return OnPostWndProc(h, m, w, l); });
}

int CjHookWndProc::AttachHandlers(pf::HWND window, HookHandler pre, HookHandler post) {
  if (!pf::IsWindow(window) || window_ != nullptr) return -1;
  Tables& t = T();
  if (t.previous.find(window) == t.previous.end()) {
    t.previous[window] = reinterpret_cast<pf::WNDPROC>(pf::GetWindowLongPtrW(window, pf::GWLP_WNDPROC));
    pf::SetWindowLongPtrW(window, pf::GWLP_WNDPROC, reinterpret_cast<pf::LONG_PTR>(&HookWndProc));
  }
  t.pre[window][this] = std::move(pre);
  t.post[window][this] = std::move(post);
  window_ = window;
  return 0;
}

int CjHookWndProc::Detach() {
  Tables& t = T();
  auto pre = t.pre.find(window_);
  if (pre == t.pre.end()) return 0;
  pre->second.erase(this);
  t.post[window_].erase(this);
  if (pre->second.empty()) {
    pf::SetWindowLongPtrW(window_, pf::GWLP_WNDPROC, reinterpret_cast<pf::LONG_PTR>(t.previous[window_]));
    t.previous.erase(window_);
    t.pre.erase(pre);
    t.post.erase(window_);
  }
  window_ = nullptr;
  return 0;
}

pf::LRESULT CjHookWndProc::HookWndProc(pf::HWND window, pf::UINT message, pf::WPARAM wparam, pf::LPARAM lparam) {
  Tables& t = T();
  auto pre = t.pre.find(window);
  if (pre == t.pre.end()) return 0;
  const pf::WNDPROC previous = t.previous[window];
  pf::LRESULT result = 1;
  bool consumed = false;
  if (pre->second.empty()) {
    result = pf::CallWindowProcW(previous, window, message, wparam, lparam);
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
      result = pf::CallWindowProcW(previous, window, message, wparam, lparam);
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
