// Tracking a menu: the per-thread run, showing and hiding levels, keys, hover and the loop.
#include "kit/popup/smenuex.h"

#include <algorithm>

#include "kit/core/kit_log.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/popup/menu_loop.h"
#include "kit/popup/menu_run.h"
#include "platform/text/ascii_case.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

// Each thread has its own pointer, null while no menu is tracked there, so EndMenu acts only on
// the run of the thread that calls it.
thread_local MenuRun* MenuRun::current_ = nullptr;

// Hides the sub-menu but leaves the level's current item set, so that item stays highlighted.
void MenuRun::CloseSubMenuOf(HWND level_hwnd) {
  SMenuEx* level = LevelOf(level_hwnd);
  if (!level) return;
  SMenuExItem* open = level->GetCurrentItem();
  if (open && open->GetSubMenu() && pw::IsWindowVisible(open->GetSubMenu()->GetHwnd())) open->GetSubMenu()->HideLevel();
}

namespace {

// Starts at w itself and climbs, so a window nested inside an item counts as that item. Null in
// gives null out.
SMenuExItem* ItemOf(SWindow* w) {
  for (; w; w = w->GetParent())
    if (auto* item = dynamic_cast<SMenuExItem*>(w)) return item;
  return nullptr;
}

}  // namespace

// Events from windows of the menu that are not inside an item go to the owner. The message is
// sent, not posted, because e is only borrowed for the call. It counts as handled whatever the
// owner answers.
bool SMenuEx::HandleEvent(EventArgs* e) {
  MenuRun* run = MenuRun::Current();
  if (e && e->sender && !ItemOf(e->sender) && run && run->owner && pw::IsWindow(run->owner)) {
    pw::SendMessageW(run->owner, UM_MENUEVENT, 0, reinterpret_cast<LPARAM>(e));
    return true;
  }
  return SHostWnd::HandleEvent(e);
}

bool SMenuEx::IsMenuRunning() { return MenuRun::Current() != nullptr; }

// Only records the request; the levels are hidden and the code is read by TrackPopupMenu once its
// loop has returned.
void SMenuEx::EndMenu(int code) {
  MenuRun* run = MenuRun::Current();
  if (!run) return;
  run->exit = true;
  run->code = code;
  // Wakes the loop, which may be waiting for a message.
  pw::PostMessageW(run->owner, pw::WM_NULL, 0, 0);
}

void SMenuEx::ShowLevel(int x, int y, UINT flags) {
  MenuRun* run = MenuRun::Current();
  HWND owner = run ? run->owner : nullptr;
  // The owner hears of the level before it is measured, so items it changes in reply are counted
  // in the size. WPARAM carries this menu object, and LPARAM the parent item's index among its
  // siblings, or 0 for the top level.
  if (!initialised_ && owner && pw::IsWindow(owner)) {
    LPARAM index = 0;
    if (parent_item_) {
      const auto& kids = parent_item_->GetParent()->GetChildren();
      index = std::find(kids.begin(), kids.end(), parent_item_) - kids.begin();
    }
    pw::SendMessageW(owner, pw::WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(this), index);
  }
  initialised_ = true;
  const int scale = run ? run->scale : 100;
  SetScale(scale);
  const SIZE size = menu_root_->Arrange(scale);
  MenuPlacement p;
  // The monitor that holds the requested point: a level not yet shown sits at the origin, so
  // its own window would always name the primary monitor.
  pw::MONITORINFO info{};
  info.cbSize = sizeof info;
  pw::GetMonitorInfoW(pw::MonitorFromPoint({x, y}, pw::MONITOR_DEFAULTTONEAREST), &info);
  p.monitor = info.rcMonitor;
  p.size = size;
  p.at = {x, y};
  p.flags = flags;
  p.sub_menu = parent_item_ != nullptr;
  p.offset = {menu_root_->sub_menu_offset[0].ToPixel(scale), menu_root_->sub_menu_offset[1].ToPixel(scale)};
  if (parent_item_) {
    // The parent's width lets a sub-menu without room on the right open on the parent's left. At x
    // 1850 with offset -5, widths 150 and 120 give 1850 - 150 - 120 + 5 = 1585.
    RECT parent{};
    if (SMenuEx* pm = parent_item_->GetOwnerMenu()) pw::GetWindowRect(pm->GetHwnd(), &parent);
    p.parent_width = parent.right - parent.left;
  }
  const POINT at = PlaceMenuLevel(p);
  pw::SetWindowPos(GetHwnd(), pw::HWND_TOPMOST, at.x, at.y, size.cx, size.cy, pw::SWP_NOACTIVATE | pw::SWP_SHOWWINDOW);
  menu_root_->Move(RECT{0, 0, size.cx, size.cy});
  menu_root_->Arrange(scale);
  if (run) run->stack.push_back(this);
}

// Deeper levels are hidden first, through recursion. A pending timer must go too, or it would open
// a sub-menu from a hidden level. Repeating the call is harmless to the stack, since erase then
// finds nothing.
void SMenuEx::HideLevel() {
  if (open_item_ && open_item_->GetSubMenu()) open_item_->GetSubMenu()->HideLevel();
  SetCurrent(nullptr);
  if (timer_item_) pw::KillTimer(GetHwnd(), kMenuSubMenuTimer);
  timer_item_ = nullptr;
  if (GetHwnd()) pw::ShowWindow(GetHwnd(), pw::SW_HIDE);
  if (MenuRun* run = MenuRun::Current()) std::erase(run->stack, this);
}

// Setting the same item again returns early, which keeps its sub-menu open. Otherwise the old
// item's sub-menu is hidden before the highlight moves.
void SMenuEx::SetCurrent(SMenuExItem* item) {
  if (open_item_ == item) return;
  if (open_item_) {
    if (SMenuEx* sub = open_item_->GetSubMenu(); sub && pw::IsWindowVisible(sub->GetHwnd())) sub->HideLevel();
    open_item_->ModifyState(false, false);
  }
  open_item_ = item;
  if (item) item->ModifyState(true, false);
}

void SMenuEx::OpenSubMenu(SMenuExItem* item, bool select_first) {
  SMenuEx* sub = item->GetSubMenu();
  if (!sub) return;
  SetCurrent(item);
  if (!pw::IsWindowVisible(sub->GetHwnd())) {
    // Windows keeps an owned window above its owner, so the sub-menu stays in front of this level.
    pw::SetWindowLongPtrW(sub->GetHwnd(), pw::GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(GetHwnd()));
    RECT level{};
    pw::GetWindowRect(GetHwnd(), &level);
    const RECT r = item->GetWindowRect();
    // The item's rectangle is relative to the level's window, so the level's screen top is added:
    // a level at 50 and an item at 24 give 74.
    sub->ShowLevel(level.right, level.top + r.top, 0);
  }
  if (select_first) sub->MoveCurrent(1);
}

// An item with id 0 and no sub-menu does nothing, because code 0 is what Escape reports for no
// choice.
void SMenuEx::OnItemClick(SMenuExItem* item) {
  if (item->IsDisabled(true)) return;
  if (item->GetSubMenu()) {
    OpenSubMenu(item, false);
  } else if (item->GetID() != 0) {
    EndMenu(item->GetID());
  }
}

// Steps through the items that can be chosen and wraps at both ends. With no current item among
// them it starts at the first or the last, by direction.
void SMenuEx::MoveCurrent(int step) {
  std::vector<SMenuExItem*> items;
  for (SMenuExItem* i : Items())
    if (i->IsVisible() && !i->IsDisabled() && !i->IsSeparator()) items.push_back(i);
  if (items.empty()) return;
  auto it = std::find(items.begin(), items.end(), open_item_);
  int index;
  if (it == items.end()) {
    index = step > 0 ? 0 : static_cast<int>(items.size()) - 1;
  } else {
    const int n = static_cast<int>(items.size());
    // In C++ the remainder of a negative number is negative, so n is added: of 3 items, going up
    // from 0 gives (-1 + 3) % 3 = 2.
    index = ((static_cast<int>(it - items.begin()) + step) % n + n) % n;
  }
  SetCurrent(items[index]);
}

bool SMenuEx::OnMenuKey(UINT vk) {
  switch (vk) {
    case pw::VK_RETURN:
      if (open_item_) OnItemClick(open_item_);
      return true;
    case pw::VK_ESCAPE:
    case pw::VK_LEFT:
      // Escape and Left close just this sub-level, and the parent keeps its current item, so Right
      // can open it again. On the top level Left is consumed without effect.
      if (parent_item_) {
        HideLevel();
      } else if (vk == pw::VK_ESCAPE) {
        EndMenu(0);
      }
      return true;
    case pw::VK_UP:
      MoveCurrent(-1);
      return true;
    case pw::VK_DOWN:
      MoveCurrent(1);
      return true;
    case pw::VK_RIGHT:
      if (open_item_ && open_item_->GetSubMenu()) OpenSubMenu(open_item_, true);
      return true;
    default:
      break;
  }
  // Letter and digit key codes equal their upper-case ASCII codes, so lowering both sides lets key
  // 0x41 match a hot key of a or A. A key in this range is consumed even if no item matches.
  if (vk < 0x20 || vk > 0x7E) return false;
  using sarnovel::platform::AsciiToLower;
  const char16_t key = AsciiToLower(static_cast<char16_t>(vk));
  for (SMenuExItem* item : Items()) {
    if (item->GetHotKey() != 0 && AsciiToLower(item->GetHotKey()) == key) {
      OnItemClick(item);
      break;
    }
  }
  return true;
}

void SMenuEx::OnHoverChanged() {
  SMenuExItem* item = ItemOf(GetHover());
  if (item == last_hover_) return;
  // Leaving an item before its delay has passed cancels the opening, so sweeping across the menu
  // does not open sub-menus.
  if (last_hover_ && last_hover_ == timer_item_) {
    pw::KillTimer(GetHwnd(), kMenuSubMenuTimer);
    timer_item_ = nullptr;
  }
  last_hover_ = item;
  // Moving onto a separator or off the items leaves an open sub-menu alone, so the pointer can
  // travel to it.
  if (!item || item->IsSeparator()) return;
  // Hovering another item closes the sub-menu open on this level.
  if (open_item_ && open_item_ != item) SetCurrent(nullptr);
  if (item->GetSubMenu() && !item->IsDisabled()) {
    timer_item_ = item;
    pw::SetTimer(GetHwnd(), kMenuSubMenuTimer, kMenuSubMenuDelay, nullptr);
  }
}

bool SMenuEx::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case pw::WM_MOUSEACTIVATE:
      // A click must not activate the menu's window, so the owner's window stays the active one.
      result = pw::MA_NOACTIVATE;
      return true;
    case pw::WM_KEYDOWN:
      result = 0;
      return OnMenuKey(static_cast<UINT>(wparam)) || SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
    case pw::WM_TIMER:
      if (wparam == kMenuSubMenuTimer) {
        // A window timer repeats until killed, and this one is meant to fire once.
        pw::KillTimer(hwnd, kMenuSubMenuTimer);
        if (SMenuExItem* item = timer_item_) {
          timer_item_ = nullptr;
          OpenSubMenu(item, false);
        }
        result = 0;
        return true;
      }
      break;
    case pw::WM_MOUSEMOVE:
    case pw::WM_MOUSELEAVE: {
      // The base class updates the hovered window, so it has to run before OnHoverChanged reads
      // it.
      const bool handled = SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
      OnHoverChanged();
      return handled;
    }
    default:
      break;
  }
  return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

// Shows the top level, runs the loop until the run ends, then hides whatever is open. With
// TPM_RETURNCMD the caller gets the chosen id or 0; otherwise the owner receives WM_COMMAND and
// the result is 1. A menu that was not loaded gives -1.
int SMenuEx::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale) {
  if (!GetHwnd() || !menu_root_) return -1;
  MenuRun* run = MenuRun::Acquire(owner, scale);
  HWND chosen =
      run->owner && pw::IsWindow(run->owner) && pw::IsWindowEnabled(run->owner) ? run->owner : pw::GetActiveWindow();
  HWND foreground = chosen ? pw::GetAncestor(chosen, pw::GA_ROOT) : nullptr;
  if (foreground) pw::SetForegroundWindow(foreground);
  // The stack may already hold levels of an outer call, so it is cut back to this depth
  // afterwards. The min keeps resize from growing it with null entries.
  const size_t depth = run->stack.size();
  ShowLevel(x, y, flags);
  pw::SendMessageW(GetHwnd(), pw::WM_SETCURSOR, reinterpret_cast<WPARAM>(GetHwnd()),
                   pw::MAKELPARAM(1 /* HTCLIENT */, static_cast<uint16_t>(pw::WM_MOUSEMOVE)));
  RunMenuLoop(*run, foreground);
  HideLevel();
  run->stack.resize(std::min(run->stack.size(), depth));
  // The window under the menu got no mouse moves meanwhile, so one is posted at the pointer's
  // present place to refresh its hover state.
  if (chosen && pw::IsWindow(chosen)) {
    POINT pt{};
    pw::GetCursorPos(&pt);
    pw::ScreenToClient(chosen, &pt);
    pw::PostMessageW(chosen, pw::WM_MOUSEMOVE, 0,
                     pw::MAKELPARAM(static_cast<uint16_t>(pt.x), static_cast<uint16_t>(pt.y)));
  }
  // Both values are copied first, as the run must not be used after Release.
  const int code = run->code;
  const HWND command_target = run->owner;
  MenuRun::Release();
  if (flags & TPM_RETURNCMD) return code;
  if (command_target && pw::IsWindow(command_target)) {
    pw::SendMessageW(command_target, pw::WM_COMMAND, pw::MAKEWPARAM(static_cast<uint16_t>(code), 0), 0);
  }
  return 1;
}

}  // namespace SOUI
