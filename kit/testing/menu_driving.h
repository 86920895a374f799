// Driving a popup menu from inside its loop in tests: an owner that records what a menu sends
// it, a script of steps run one after another from the loop, and mouse input on menu items.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "kit/popup/menu_core.h"
#include "kit/popup/simple_wnd.h"
#include "platform/win/message_queue.h"

namespace SOUI::testing {

inline constexpr UINT kMenuScriptStep = sarnovel::platform::WM_APP + 1;

// The menu's owner: records commands, menu openings and keys it is sent.
class MenuOwner : public CSimpleWnd {
 public:
  MenuOwner() { Create(u"owner", 0, 0, 0, 0, 0, 0, sarnovel::platform::HWND_MESSAGE); }
  std::vector<WPARAM> commands;
  std::vector<std::pair<WPARAM, LPARAM>> popups;  // each WM_INITMENUPOPUP
  std::vector<UINT> keys;
  std::function<void()> on_popup;

 protected:
  bool ProcessWindowMessage(HWND, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    namespace pw = sarnovel::platform;
    result = 0;
    if (msg == pw::WM_COMMAND) commands.push_back(wparam);
    if (msg == pw::WM_INITMENUPOPUP) {
      popups.emplace_back(wparam, lparam);
      if (on_popup) on_popup();
    }
    if (msg == pw::WM_SYSKEYDOWN || msg == pw::WM_KEYDOWN) keys.push_back(static_cast<UINT>(wparam));
    return msg == pw::WM_COMMAND || msg == pw::WM_INITMENUPOPUP;
  }
};

// Steps run one after another from inside the menu's loop, each posted once the one before it
// has run, so every step sees what the messages of the previous one did.
class MenuScript : public CSimpleWnd {
 public:
  MenuScript() { Create(u"", 0, 0, 0, 0, 0, 0, sarnovel::platform::HWND_MESSAGE); }
  MenuScript& Then(std::function<void()> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  void Start() { PostMessage(kMenuScriptStep, 0); }
  // Posts the step after the current one (for a step that ends with no message of its own).
  void Resume() { PostMessage(kMenuScriptStep, next_); }
  size_t ran() const { return next_; }
  bool paused = false;

 protected:
  bool ProcessWindowMessage(HWND, UINT msg, WPARAM wparam, LPARAM, LRESULT& result) override {
    if (msg != kMenuScriptStep || wparam >= steps_.size() || wparam != next_) return false;
    result = 0;
    ++next_;
    steps_[wparam]();
    if (!paused && next_ < steps_.size()) PostMessage(kMenuScriptStep, next_);
    return true;
  }

 private:
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
};

inline LPARAM PointParam(POINT p) {
  return sarnovel::platform::MAKELPARAM(static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y));
}
inline POINT CenterOf(SWindow* w) {
  const RECT r = w->GetWindowRect();
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
inline void HoverItem(SMenuLevel& menu, int id) {
  sarnovel::platform::PostMessageW(menu.GetHwnd(), sarnovel::platform::WM_MOUSEMOVE, 0,
                                   PointParam(CenterOf(menu.GetMenuItem(static_cast<UINT>(id)))));
}
inline void ClickAt(HWND hwnd, POINT p) {
  namespace pw = sarnovel::platform;
  const LPARAM at = PointParam(p);
  pw::PostMessageW(hwnd, pw::WM_MOUSEMOVE, 0, at);
  pw::PostMessageW(hwnd, pw::WM_LBUTTONDOWN, 1, at);
  pw::PostMessageW(hwnd, pw::WM_LBUTTONUP, 0, at);
}
inline void ClickItem(SMenuLevel& menu, int id) {
  ClickAt(menu.GetHwnd(), CenterOf(menu.GetMenuItem(static_cast<UINT>(id))));
}

}  // namespace SOUI::testing
