/*
 * Helpers that a window calls from its own message handling and layout loading. They send native
 * children's notifications back to them, enlarge a window that has fallen below its minimum height
 * after a display change, swap the kit's tool tip for the program's manager, pass messages to
 * registered parts, and keep the theme's styles pushed while the window needs them.
 */
#include "app/ui/dialogs/window_parts.h"

#include <algorithm>

#include "app/ui/dialogs/mgr_tooltip.h"
#include "app/ui/theme/theme_names.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

// The head of a WM_NOTIFY record: who sent it.
struct NotifyHeader {
  HWND from;
  UINT_PTR id;
  UINT code;
};

// Relies on the WM_CTLCOLOR messages having consecutive values.
bool IsColourMessage(UINT msg) { return msg >= pw::WM_CTLCOLORMSGBOX && msg <= pw::WM_CTLCOLORSTATIC; }

// The native child a notification names, or null. Only forms that carry the child's handle are
// reflected: the platform's child windows have no control ids to look one up by.
HWND NotifyingChild(HWND hwnd, UINT msg, LPARAM lparam) {
  HWND child = nullptr;
  switch (msg) {
    case pw::WM_COMMAND:
    case pw::WM_VKEYTOITEM:
    case pw::WM_CHARTOITEM:
    case pw::WM_HSCROLL:
    case pw::WM_VSCROLL:
      child = reinterpret_cast<HWND>(lparam);
      break;
    case pw::WM_NOTIFY:
      if (lparam != 0) child = reinterpret_cast<const NotifyHeader*>(lparam)->from;
      break;
    default:
      if (IsColourMessage(msg)) child = reinterpret_cast<HWND>(lparam);
      break;
  }
  // The handle comes out of a message parameter, so it counts only if it is a live window below
  // hwnd.
  if (!child || !pw::IsWindow(child) || !pw::IsChild(hwnd, child)) return nullptr;
  return child;
}

}  // namespace

bool ReflectNotification(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  HWND child = NotifyingChild(hwnd, msg, lparam);
  if (!child) return false;
  const LRESULT answer = pw::SendMessageW(child, msg + kReflectedMessageBase, wparam, lparam);
  // Zero means the child supplied no brush, so the caller carries on with its own handling. For
  // the other messages zero is a valid answer.
  if (IsColourMessage(msg) && answer == 0) return false;
  result = answer;
  return true;
}

void CorrectMinSizeOnDisplayChange(SHostWnd& host, LPARAM lparam) {
  const SIZE min = host.GetMinSize();
  if (min.cx == 0 || min.cy == 0) return;
  RECT rc{};
  if (!pw::GetWindowRect(host.GetHwnd(), &rc)) return;
  const LONG width = rc.right - rc.left, height = rc.bottom - rc.top;
  if (height >= min.cy) return;
  const auto screen_w = static_cast<LONG>(pw::LOWORD(static_cast<uintptr_t>(lparam)));
  const auto screen_h = static_cast<LONG>(pw::HIWORD(static_cast<uintptr_t>(lparam)));
  // A minimum height of 600 on a screen 480 high gives 480, so the window is never made taller
  // than the screen.
  LONG new_h = std::min<LONG>(min.cy, screen_h);
  LONG new_w = width < min.cx ? std::min<LONG>(min.cx, screen_w) : width;
  // A screen size of zero in lparam would shrink the window to nothing; the current size is kept
  // instead.
  if (new_h == 0) new_h = height;
  if (new_w == 0) new_w = width;
  pw::MoveWindow(host.GetHwnd(), rc.left, rc.top, new_w, new_h, TRUE);
}

void InstallToolTipManager(SHostWnd& host) {
  if (!host.GetToolTip()) return;  // the factory made none for this window
  host.SetToolTip(std::make_unique<SMgrTooltip>());
}

void RemoveToolTipManager(SHostWnd& host) {
  // Leaves a tool tip of another kind in place.
  if (dynamic_cast<SMgrTooltip*>(host.GetToolTip())) host.SetToolTip(nullptr);
}

void PartList::Add(SWindow* part) {
  // Keeps the handle, not the pointer, so a part destroyed later is simply not found by FanOut.
  if (part) parts_.push_back(part->GetSwnd());
}

void PartList::Remove(SWindow* part) {
  if (!part) return;
  auto it = std::find(parts_.begin(), parts_.end(), part->GetSwnd());
  if (it != parts_.end()) parts_.erase(it);
}

bool PartList::FanOut(UINT msg, WPARAM wparam, LPARAM lparam) const {
  // A handler may change the list (or close the window): walk a copy.
  const std::vector<SWND> parts = parts_;
  for (SWND swnd : parts) {
    // Looked up just before each send, as an earlier handler may have destroyed this part.
    SWindow* part = SWindow::FromSwnd(swnd);
    if (!part) continue;
    BOOL handled = FALSE;
    part->SSendMessage(msg, wparam, lparam, &handled);
    if (handled) return true;
  }
  return false;
}

WindowThemeStyles::WindowThemeStyles() : theme_(GetSkinThemeName()) {}

WindowThemeStyles::~WindowThemeStyles() { Pop(); }

void WindowThemeStyles::Pop() {
  if (pushed_) SStylePoolMgr::Get().PopStylePool(&pool_);
  pushed_ = false;
}

void WindowThemeStyles::Apply(pugi::xml_node soui) {
  // Takes the previous layout's styles off the kit's pools before the new ones are read, so a
  // reload neither mixes the two nor pushes the pool twice.
  if (pool_.Count() > 0) {
    pool_.RemoveAll();
    Pop();
  }
  ApplyThemeStyles(soui.child("themeStyle"), theme_, &pool_);
  // An empty pool is not pushed, and pushed_ stays false so that Pop leaves the kit's pools alone.
  if (pool_.Count() > 0) {
    SStylePoolMgr::Get().PushStylePool(&pool_);
    pushed_ = true;
  }
}

}  // namespace SOUI
