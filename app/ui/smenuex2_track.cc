// Tracking the program's menu: the run state, showing and hiding levels, keys, hover and the
// kit's loop.
#include <algorithm>

#include "app/ui/smenuex2.h"
#include "platform/text/ascii_case.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

// Null while no menu is being tracked, which is what IsMenuRunning tests.
SMenuExRunData* SMenuExRunData::current_ = nullptr;

// A nested call joins the run already in progress, so its owner and scale arguments are ignored.
// Each Acquire needs one matching Release.
SMenuExRunData* SMenuExRunData::Acquire(HWND owner, int scale) {
  if (!current_) {
    current_ = new SMenuExRunData;
    current_->owner = owner;
    current_->scale = scale;
  }
  ++current_->refs_;
  return current_;
}

// The last release deletes the run, so a pointer obtained from Acquire must not be used after it.
void SMenuExRunData::Release() {
  if (current_ && --current_->refs_ == 0) {
    delete current_;
    current_ = nullptr;
  }
}

SMenuEx2* SMenuExRunData::LevelOf(HWND hwnd) const {
  for (SMenuEx2* m : stack)
    if (m->GetHwnd() == hwnd) return m;
  return nullptr;
}

// ShowLevel inserts at the front of the stack, so the front is the level shown last.
HWND SMenuExRunData::InnermostLevel() const { return stack.empty() ? nullptr : stack.front()->GetHwnd(); }

// Leaves open_item_ set: the item stays current on its level, and OpenSubMenu can show the
// sub-menu again.
void SMenuExRunData::CloseSubMenuOf(HWND level_hwnd) {
  SMenuEx2* level = LevelOf(level_hwnd);
  if (!level || !level->open_item_) return;
  if (SMenuEx2* sub = level->open_item_->GetSubMenu(); sub && pw::IsWindowVisible(sub->GetHwnd())) sub->HideLevel();
}

namespace {

// The search starts at the widget itself, so both an item and a child inside it lead to that item.
// A null widget gives null.
SMenuExItem2* ItemOf(SWindow* w) {
  for (; w; w = w->GetParent())
    if (auto* item = dynamic_cast<SMenuExItem2*>(w)) return item;
  return nullptr;
}

bool OwnerExists(const SMenuExRunData* run) { return run && run->owner && pw::IsWindow(run->owner); }

}  // namespace

// Events from widgets outside the items go to the owner. SendMessageW returns only once the
// message is handled, so the event pointer in lparam stays valid meanwhile.
bool SMenuEx2::HandleEvent(EventArgs* e) {
  SMenuExRunData* run = SMenuExRunData::Current();
  if (e && e->sender && !ItemOf(e->sender) && OwnerExists(run)) {
    pw::SendMessageW(run->owner, UM_MENUEVENT, 0, reinterpret_cast<LPARAM>(e));
    return true;
  }
  return SHostWnd::HandleEvent(e);
}

bool SMenuEx2::IsMenuRunning() { return SMenuExRunData::Current() != nullptr; }

// Only records the result; TrackPopupMenu hides its level after the loop returns. Escape on the
// top level passes 0, so 0 means that nothing was chosen.
void SMenuEx2::EndMenu(int code) {
  SMenuExRunData* run = SMenuExRunData::Current();
  if (!run) return;
  run->exit = true;
  run->code = code;
  // Wakes the loop, which may be waiting for a message.
  pw::PostMessageW(run->owner, pw::WM_NULL, 0, 0);
}

void SMenuEx2::ShowLevel(int x, int y, UINT flags) {
  SMenuExRunData* run = SMenuExRunData::Current();
  // The owner is told before the level is measured, so items it changes now count in the size
  // below. lparam is the parent item's position among its siblings, or 0 for a top level.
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
  const SIZE size = menu_root_->GetDesiredSize(10000, 10000);
  menu_root_->ArrangeItems(size);
  MenuPlacement p;
  pw::MONITORINFO info{};
  info.cbSize = sizeof info;
  pw::GetMonitorInfoW(pw::MonitorFromWindow(GetHwnd(), pw::MONITOR_DEFAULTTOPRIMARY), &info);
  p.monitor = info.rcMonitor;
  p.size = size;
  p.at = {x, y};
  p.flags = flags;
  p.sub_menu = parent_item_ != nullptr;
  p.offset = {menu_root_->sub_menu_offset[0].ToPixel(scale), menu_root_->sub_menu_offset[1].ToPixel(scale)};
  if (parent_item_) {
    // Stays zero, and so does parent_width, when the parent item has no owner menu.
    RECT parent{};
    if (SMenuEx2* pm = parent_item_->GetOwnerMenu()) pw::GetWindowRect(pm->GetHwnd(), &parent);
    p.parent_width = parent.right - parent.left;
  }
  const POINT at = PlaceMenuLevel(p);
  pw::SetWindowPos(GetHwnd(), pw::HWND_TOPMOST, at.x, at.y, size.cx, size.cy, pw::SWP_NOACTIVATE | pw::SWP_SHOWWINDOW);
  menu_root_->ArrangeItems(size);
  if (run) run->stack.insert(run->stack.begin(), this);
}

// Sub-menus close from the deepest up, as SetCurrent runs HideLevel on the open one first. The
// parent level's open_item_ is left alone, so after Escape the arrow keys go on from the item that
// opened this level.
void SMenuEx2::HideLevel() {
  SetCurrent(nullptr);  // hides the open sub-menu
  // A timer left running could open a sub-menu from a level that is already hidden.
  if (timer_item_) pw::KillTimer(GetHwnd(), kMenuSubMenuTimer);
  timer_item_ = nullptr;
  if (GetHwnd()) pw::ShowWindow(GetHwnd(), pw::SW_HIDE);
  if (SMenuExRunData* run = SMenuExRunData::Current()) std::erase(run->stack, this);
}

// open_item_ is the item the keys act on and also the one whose sub-menu may be showing. Setting
// the same item again returns early, which leaves its sub-menu open.
void SMenuEx2::SetCurrent(SMenuExItem2* item) {
  if (open_item_ == item) return;
  if (open_item_) {
    if (SMenuEx2* sub = open_item_->GetSubMenu(); sub && pw::IsWindowVisible(sub->GetHwnd())) sub->HideLevel();
    open_item_->ModifyState(false, false);
  }
  open_item_ = item;
  if (item) item->ModifyState(true, false);
}

void SMenuEx2::OpenSubMenu(SMenuExItem2* item, bool select_first) {
  SMenuEx2* sub = item->GetSubMenu();
  if (!sub) return;
  SetCurrent(item);
  // ShowLevel adds to the stack without looking for duplicates, so a sub-menu already visible must
  // not be shown again.
  if (!pw::IsWindowVisible(sub->GetHwnd())) {
    // On a top-level window this sets the owner, and an owned window stays above its owner.
    pw::SetWindowLongPtrW(sub->GetHwnd(), pw::GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(GetHwnd()));
    RECT level{};
    pw::GetWindowRect(GetHwnd(), &level);
    // The item's top is counted from the top of the level's window: a level at y 100 with an item
    // at 48 gives 148.
    sub->ShowLevel(level.right, level.top + item->GetWindowRect().top, 0);
  }
  if (select_first) sub->MoveCurrent(1);
}

void SMenuEx2::OnItemClick(SMenuExItem2* item) {
  if (item->IsDisabled(true)) return;
  if (item->GetSubMenu()) {
    // A click on an item with a sub-menu opens it at once and does not end the run. Below, an ID
    // of 0 is ignored, since 0 already means no choice.
    OpenSubMenu(item, false);
  } else if (item->GetID() != 0) {
    EndMenu(item->GetID());
  }
}

void SMenuEx2::MoveCurrent(int step) {
  std::vector<SMenuExItem2*> items;
  for (SMenuExItem2* i : Items())
    if (i->IsVisible() && !i->IsDisabled() && !i->IsSeparator()) items.push_back(i);
  if (items.empty()) return;
  auto it = std::find(items.begin(), items.end(), open_item_);
  const int n = static_cast<int>(items.size());
  // Wraps at both ends. With three items, going up from index 0 gives ((0 - 1) % 3 + 3) % 3 = 2;
  // the added n is needed because % keeps the minus sign. With no current item, down starts at the
  // first and up at the last.
  const int index =
      it == items.end() ? (step > 0 ? 0 : n - 1) : ((static_cast<int>(it - items.begin()) + step) % n + n) % n;
  SetCurrent(items[static_cast<size_t>(index)]);
}

// Returns true when the key is used up; false lets ProcessWindowMessage pass it to the base class.
bool SMenuEx2::OnMenuKey(UINT vk) {
  switch (vk) {
    case pw::VK_RETURN:
      if (open_item_) OnItemClick(open_item_);
      return true;
    case pw::VK_ESCAPE:
    case pw::VK_LEFT:
      // A sub-menu closes only itself, while the top level ends the whole run.
      if (parent_item_) {
        HideLevel();
      } else {
        EndMenu(0);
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
  const char16_t key = AsciiToLower(static_cast<char16_t>(vk));
  for (SMenuExItem2* item : Items()) {
    // The first match wins, and a disabled match still ends the search. Both sides are lowered, so
    // key 0x46 fits a hot key of either F or f.
    if (item->GetHotKey() != 0 && AsciiToLower(item->GetHotKey()) == key) {
      OnItemClick(item);
      break;
    }
  }
  return true;
}

void SMenuEx2::OnHoverChanged() {
  SMenuExItem2* item = ItemOf(GetHover());
  // Moves within one item stop here; otherwise each would restart the delay and the sub-menu would
  // wait for the mouse to rest.
  if (item == last_hover_) return;
  if (last_hover_ && last_hover_ == timer_item_) {
    pw::KillTimer(GetHwnd(), kMenuSubMenuTimer);
    timer_item_ = nullptr;
  }
  last_hover_ = item;
  // Leaving the items, for instance to enter the open sub-menu, must not close it, so this returns
  // before the closing step.
  if (!item || item->IsSeparator()) return;
  // Hovering any item closes the sub-menu open on this level.
  if (open_item_ && open_item_ != item) SetCurrent(nullptr);
  if (item->GetSubMenu() && !item->IsDisabled()) {
    timer_item_ = item;
    pw::SetTimer(GetHwnd(), kMenuSubMenuTimer, kMenuSubMenuDelay, nullptr);
  }
}

bool SMenuEx2::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case pw::WM_MOUSEACTIVATE:
      // Keeps a click from activating the menu window, yet the click itself is still delivered.
      result = pw::MA_NOACTIVATE;
      return true;
    case pw::WM_KEYDOWN:
      result = 0;
      return OnMenuKey(static_cast<UINT>(wparam)) || SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
    case pw::WM_TIMER:
      if (wparam != kMenuSubMenuTimer) break;
      // Window timers repeat until killed, and this one must fire once. A WM_TIMER queued before a
      // cancel can still arrive, hence the null test on timer_item_.
      pw::KillTimer(hwnd, kMenuSubMenuTimer);
      if (SMenuExItem2* item = std::exchange(timer_item_, nullptr)) OpenSubMenu(item, false);
      result = 0;
      return true;
    case pw::WM_MOUSEMOVE:
    case pw::WM_MOUSELEAVE: {
      // The base class runs first because OnHoverChanged reads the hover it updates.
      const bool handled = SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
      OnHoverChanged();
      return handled;
    }
    default:
      break;
  }
  return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

// Returns -1 if the menu has no window or root, the chosen code under TPM_RETURNCMD, and otherwise
// 1. It blocks until the loop ends.
int SMenuEx2::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale) {
  if (!GetHwnd() || !menu_root_) return -1;
  SMenuExRunData* run = SMenuExRunData::Acquire(owner, scale);
  const HWND chosen =
      run->owner && pw::IsWindow(run->owner) && pw::IsWindowEnabled(run->owner) ? run->owner : pw::GetActiveWindow();
  const HWND foreground = chosen ? pw::GetAncestor(chosen, pw::GA_ROOT) : nullptr;
  if (foreground) pw::SetForegroundWindow(foreground);
  ShowLevel(x, y, flags);
  pw::SendMessageW(GetHwnd(), pw::WM_SETCURSOR, reinterpret_cast<WPARAM>(GetHwnd()),
                   pw::MAKELPARAM(1 /* HTCLIENT */, static_cast<uint16_t>(pw::WM_MOUSEMOVE)));
  RunMenuLoop(*run, foreground);
  HideLevel();
  // Checked again because the window may have been destroyed while the loop ran.
  if (chosen && pw::IsWindow(chosen)) {
    // Refreshes the hover states under the cursor there.
    POINT pt{};
    pw::GetCursorPos(&pt);
    pw::ScreenToClient(chosen, &pt);
    pw::PostMessageW(chosen, pw::WM_MOUSEMOVE, 0,
                     pw::MAKELPARAM(static_cast<uint16_t>(pt.x), static_cast<uint16_t>(pt.y)));
  }
  // Both values are copied out first, since Release may delete the run. Releasing before
  // WM_COMMAND also means that the handler of an outermost menu finds IsMenuRunning false and can
  // track a new one.
  const int code = run->code;
  const HWND command_target = run->owner;
  SMenuExRunData::Release();
  if (flags & TPM_RETURNCMD) return code;
  if (command_target && pw::IsWindow(command_target)) {
    pw::SendMessageW(command_target, pw::WM_COMMAND, pw::MAKEWPARAM(static_cast<uint16_t>(code), 0), 0);
  }
  return 1;
}

}  // namespace SOUI
