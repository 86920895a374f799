// Tracking a menu: the family's run state, showing and hiding levels, keys, hover and the loop.
#include <algorithm>

#include "kit/host/host_backend.h"
#include "kit/popup/menu_core.h"
#include "platform/text/ascii_case.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

// --- run state

MenuRun* MenuRun::Acquire(const MenuPolicy& policy, HWND owner, int scale) {
  // A reference to the family's slot, so the assignment below is what makes Current() answer this
  // run.
  MenuRun*& current = policy.run_slot();
  if (!current) {
    current = policy.make_run(policy);
    current->owner = owner;
    current->scale = scale;
    EnterRunningMenu(current);
  }
  // Each call needs its own Release(): TrackPopupMenu takes the reference before it shows the
  // level and gives it back at the end.
  ++current->refs_;
  return current;
}

void MenuRun::Release(const MenuPolicy& policy) {
  MenuRun*& current = policy.run_slot();
  // The last reference takes the run out of the registry before deleting it, and clears the slot
  // so that Current() answers null and the next Acquire() makes a new run.
  if (current && --current->refs_ == 0) {
    LeaveRunningMenu(current);
    delete current;
    current = nullptr;
  }
}

SMenuLevel* MenuRun::LevelOf(HWND hwnd) const {
  for (SMenuLevel* m : stack)
    if (m->GetHwnd() == hwnd) return m;
  return nullptr;
}

void MenuRun::CloseSubMenuOf(HWND level_hwnd) {
  // Hides the sub-menu but leaves open_item_ as it is, so the item stays current on its level;
  // SetCurrent(nullptr) would drop both.
  SMenuLevel* level = LevelOf(level_hwnd);
  if (!level || !level->open_item_) return;
  if (SMenuLevel* sub = level->open_item_->GetSubMenu(); sub && pw::IsWindowVisible(sub->GetHwnd())) sub->HideLevel();
}

namespace {

bool OwnerExists(const MenuRun* run) { return run && run->owner && pw::IsWindow(run->owner); }

}  // namespace

// --- level

bool SMenuLevel::HandleEvent(EventArgs* e) {
  MenuRun* run = MenuRun::Current(policy_);
  if (e && e->sender && OwnerExists(run)) {
    bool from_item = false;
    // Climbs from the sender to its ancestors, so a widget nested inside an item counts as that
    // item and its event stays with the host.
    for (SWindow* w = e->sender; w && !from_item; w = w->GetParent()) from_item = ItemOf(w) != nullptr;
    if (!from_item) {
      // Sent, not posted: the owner is done with `e` before this returns, so the pointer needs no
      // copy.
      pw::SendMessageW(run->owner, UM_MENUEVENT, 0, reinterpret_cast<LPARAM>(e));
      return true;
    }
  }
  return SHostWnd::HandleEvent(e);
}

void SMenuLevel::EndMenu(const MenuPolicy& policy, int code) {
  MenuRun* run = MenuRun::Current(policy);
  if (!run) return;
  // Only marks the run as ended. The levels are still shown here; TrackPopupMenu hides them once
  // the loop has seen ExitRequested() and returned.
  run->exit = true;
  run->code = code;
  // Wakes the loop, which may be waiting for a message.
  pw::PostMessageW(run->owner, pw::WM_NULL, 0, 0);
}

void SMenuLevel::ShowLevel(int x, int y, UINT flags) {
  MenuRun* run = MenuRun::Current(policy_);
  // The owner hears of the level before it is measured, so items it adds or checks in the handler
  // count in the layout below. WPARAM carries the SMenuLevel pointer, not an HMENU; LPARAM is the
  // parent item's place among all its siblings, or 0 for a top menu.
  if (!initialised_ && OwnerExists(run)) {
    LPARAM index = 0;
    if (parent_item_) {
      const auto& kids = parent_item_->GetParent()->GetChildren();
      index = std::find(kids.begin(), kids.end(), parent_item_) - kids.begin();
    }
    pw::SendMessageW(run->owner, pw::WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(this), index);
  }
  initialised_ = true;
  const int scale = run ? run->scale : 100;
  SetScale(scale);
  const SIZE size = menu_root_->LayOutItems(scale);
  MenuPlacement p;
  // A level not yet shown sits at the origin: its own window names the primary monitor.
  pw::MONITORINFO info{};
  info.cbSize = sizeof info;
  pw::GetMonitorInfoW(policy_.monitor_of_window ? pw::MonitorFromWindow(GetHwnd(), pw::MONITOR_DEFAULTTOPRIMARY)
                                                : pw::MonitorFromPoint({x, y}, pw::MONITOR_DEFAULTTONEAREST),
                      &info);
  p.monitor = info.rcMonitor;
  p.size = size;
  p.at = {x, y};
  p.flags = flags;
  p.sub_menu = parent_item_ != nullptr;
  p.offset = {menu_root_->sub_menu_offset[0].ToPixel(scale), menu_root_->sub_menu_offset[1].ToPixel(scale)};
  if (parent_item_) {
    RECT parent{};
    if (SMenuLevel* pm = parent_item_->GetOwnerMenu()) pw::GetWindowRect(pm->GetHwnd(), &parent);
    p.parent_width = parent.right - parent.left;
  }
  const POINT at = PlaceMenuLevel(p);
  pw::SetWindowPos(GetHwnd(), pw::HWND_TOPMOST, at.x, at.y, size.cx, size.cy, pw::SWP_NOACTIVATE | pw::SWP_SHOWWINDOW);
  menu_root_->LayOutItems(scale);
  // Goes in at the front, because InnermostLevel() reads the front of the stack.
  if (run) run->stack.insert(run->stack.begin(), this);
}

void SMenuLevel::HideLevel() {
  // Runs first, so deeper levels hide themselves and leave the stack before this one does.
  SetCurrent(nullptr);  // hides the open sub-menu
  // A pending hover must not open a sub-menu from a level that is already hidden.
  if (timer_item_) pw::KillTimer(GetHwnd(), kMenuSubMenuTimer);
  timer_item_ = nullptr;
  if (GetHwnd()) pw::ShowWindow(GetHwnd(), pw::SW_HIDE);
  if (MenuRun* run = MenuRun::Current(policy_)) std::erase(run->stack, this);
}

void SMenuLevel::SetCurrent(SMenuItemBase* item) {
  // Setting the same item again keeps its open sub-menu; anything else closes it below.
  if (open_item_ == item) return;
  if (open_item_) {
    if (SMenuLevel* sub = open_item_->GetSubMenu(); sub && pw::IsWindowVisible(sub->GetHwnd())) sub->HideLevel();
    open_item_->ModifyState(false, false);
  }
  open_item_ = item;
  if (item) item->ModifyState(true, false);
}

void SMenuLevel::OpenSubMenu(SMenuItemBase* item, bool select_first) {
  SMenuLevel* sub = item->GetSubMenu();
  if (!sub) return;
  // Comes before showing, since it closes the sub-menu of the previous item: a level has one open
  // at a time.
  SetCurrent(item);
  if (!pw::IsWindowVisible(sub->GetHwnd())) {
    // For a top-level window this sets the owner, not a parent, which keeps the sub-menu above the
    // level it came from.
    pw::SetWindowLongPtrW(sub->GetHwnd(), pw::GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(GetHwnd()));
    RECT level{};
    pw::GetWindowRect(GetHwnd(), &level);
    // The item's rect is relative to its level. With the level's right edge at 340, its top at 200
    // and the item's top at 52, the sub-menu is asked for at (340, 252), and PlaceMenuLevel has
    // the last word.
    sub->ShowLevel(level.right, level.top + item->GetWindowRect().top, 0);
  }
  if (select_first) sub->MoveCurrent(1);
}

void SMenuLevel::OnItemClick(SMenuItemBase* item) {
  if (item->IsDisabled(true)) return;
  if (item->GetSubMenu()) {
    OpenSubMenu(item, false);
  } else if (item->GetID() != 0) {
    // An item with id 0 leaves the menu open, as 0 is the code for a dismissed menu.
    EndMenu(policy_, item->GetID());
  }
}

void SMenuLevel::MoveCurrent(int step) {
  std::vector<SMenuItemBase*> items;
  for (SMenuItemBase* i : Items())
    if (i->IsVisible() && !i->IsDisabled() && !i->IsSeparator()) items.push_back(i);
  // Also keeps the remainder below from dividing by zero.
  if (items.empty()) return;
  auto it = std::find(items.begin(), items.end(), open_item_);
  const int n = static_cast<int>(items.size());
  // Without a current item in the list, Down starts at the first and Up at the last. The second
  // remainder handles negatives: with 4 items, Up from index 0 gives -1, then 3; Down from 3 gives
  // 4, then 0.
  const int index =
      it == items.end() ? (step > 0 ? 0 : n - 1) : ((static_cast<int>(it - items.begin()) + step) % n + n) % n;
  SetCurrent(items[static_cast<size_t>(index)]);
}

bool SMenuLevel::OnMenuKey(UINT vk) {
  switch (vk) {
    case pw::VK_RETURN:
      if (open_item_) OnItemClick(open_item_);
      return true;
    case pw::VK_ESCAPE:
    case pw::VK_LEFT:
      if (parent_item_) {
        // The parent level becomes the innermost again with its item still current, so the arrows
        // go on from there.
        HideLevel();
      } else if (vk == pw::VK_ESCAPE || policy_.left_ends_top) {
        EndMenu(policy_, 0);
      }
      return true;
    case pw::VK_UP:
    case pw::VK_DOWN:
      MoveCurrent(vk == pw::VK_UP ? -1 : 1);
      return true;
    case pw::VK_RIGHT:
      if (open_item_ && open_item_->GetSubMenu()) OpenSubMenu(open_item_, true);
      return true;
    default:
      break;
  }
  if (vk < 0x20 || vk > 0x7E) return false;
  using sarnovel::platform::AsciiToLower;
  // Letter keys arrive as upper-case codes: the O key is 0x4F, folds to "o" and matches a hot key
  // given as "o" or "O".
  const char16_t key = AsciiToLower(static_cast<char16_t>(vk));
  for (SMenuItemBase* item : Items()) {
    if (item->GetHotKey() != 0 && AsciiToLower(item->GetHotKey()) == key) {
      OnItemClick(item);
      break;
    }
  }
  return true;
}

void SMenuLevel::OnHoverChanged() {
  SMenuItemBase* item = nullptr;
  for (SWindow* w = GetHover(); w && !item; w = w->GetParent()) item = ItemOf(w);
  if (item == last_hover_) return;
  if (last_hover_ && last_hover_ == timer_item_) {
    pw::KillTimer(GetHwnd(), kMenuSubMenuTimer);
    timer_item_ = nullptr;
  }
  last_hover_ = item;
  // Moving onto no item or a separator leaves an open sub-menu alone, so the mouse can cross over
  // to it.
  if (!item || item->IsSeparator()) return;
  // Hovering any item closes the sub-menu open on this level.
  if (open_item_ && open_item_ != item) SetCurrent(nullptr);
  if (item->GetSubMenu() && !item->IsDisabled()) {
    timer_item_ = item;
    pw::SetTimer(GetHwnd(), kMenuSubMenuTimer, kMenuSubMenuDelay, nullptr);
  }
}

bool SMenuLevel::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case pw::WM_MOUSEACTIVATE:
      // A click on a level must not activate it, as the run ends when the foreground moves on.
      result = pw::MA_NOACTIVATE;
      return true;
    case pw::WM_KEYDOWN:
      result = 0;
      return OnMenuKey(static_cast<UINT>(wparam)) || SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
    case pw::WM_TIMER:
      if (wparam != kMenuSubMenuTimer) break;
      // A window timer repeats until killed; this makes it fire once per hover.
      pw::KillTimer(hwnd, kMenuSubMenuTimer);
      if (SMenuItemBase* item = std::exchange(timer_item_, nullptr)) OpenSubMenu(item, false);
      result = 0;
      return true;
    case pw::WM_MOUSEMOVE:
    case pw::WM_MOUSELEAVE: {
      // The host goes first, because OnHoverChanged compares against the hover it has just
      // updated.
      const bool handled = SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
      OnHoverChanged();
      return handled;
    }
    default:
      break;
  }
  return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

int SMenuLevel::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale) {
  if (!GetHwnd() || !menu_root_) return -1;
  MenuRun* run = MenuRun::Acquire(policy_, owner, scale);
  const HWND chosen =
      run->owner && pw::IsWindow(run->owner) && pw::IsWindowEnabled(run->owner) ? run->owner : pw::GetActiveWindow();
  // Only a top-level window can be the foreground one, so a child control given as owner is
  // replaced by its root.
  const HWND foreground = chosen ? pw::GetAncestor(chosen, pw::GA_ROOT) : nullptr;
  if (foreground) pw::SetForegroundWindow(foreground);
  // Owned for the run by the window it opens over: without a compositor, a translucent frame's
  // shadow is composed over its owner's pixels, and an unowned menu's was cut away (no edge on a
  // white page).
  const bool lent_owner = run->owner && pw::IsWindow(run->owner) && !pw::GetWindow(GetHwnd(), pw::GW_OWNER);
  if (lent_owner) pw::SetWindowLongPtrW(GetHwnd(), pw::GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(run->owner));
  const size_t depth = run->stack.size();
  ShowLevel(x, y, flags);
  pw::SendMessageW(GetHwnd(), pw::WM_SETCURSOR, reinterpret_cast<WPARAM>(GetHwnd()),
                   pw::MAKELPARAM(1 /* HTCLIENT */, static_cast<uint16_t>(pw::WM_MOUSEMOVE)));
  RunMenuLoop(*run, foreground);
  HideLevel();
  if (lent_owner) pw::SetWindowLongPtrW(GetHwnd(), pw::GWLP_HWNDPARENT, 0);
  // Drops levels this call left behind. Older ones sit at the end: with a depth of 1 and 3
  // entries, the first 2 go.
  if (run->stack.size() > depth) run->stack.erase(run->stack.begin(), run->stack.end() - static_cast<ptrdiff_t>(depth));
  if (chosen && pw::IsWindow(chosen)) {
    // Refreshes the hover states under the cursor there.
    POINT pt{};
    pw::GetCursorPos(&pt);
    pw::ScreenToClient(chosen, &pt);
    pw::PostMessageW(chosen, pw::WM_MOUSEMOVE, 0,
                     pw::MAKELPARAM(static_cast<uint16_t>(pt.x), static_cast<uint16_t>(pt.y)));
  }
  // Copied before Release(), which may delete the run.
  const int code = run->code;
  const HWND command_target = run->owner;
  MenuRun::Release(policy_);
  if (flags & TPM_RETURNCMD) return code;
  if (command_target && pw::IsWindow(command_target)) {
    pw::SendMessageW(command_target, pw::WM_COMMAND, pw::MAKEWPARAM(static_cast<uint16_t>(code), 0), 0);
  }
  return 1;
}

}  // namespace SOUI
