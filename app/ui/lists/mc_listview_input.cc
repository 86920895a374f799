/*
 * Turns mouse, wheel, timer and key messages into selection, band, drag and scroll actions of the
 * list view. ProcessSwndMessage serves the horizontal bar first and hands other mouse messages to
 * OnMouse, which updates the gesture, then the hovered panel, and then forwards the message to the
 * row. A left press chooses between a band, a possible drag and a modifier selection; moves extend
 * it, and release or loss of focus ends it. The adapter owns the selection and the panels mirror
 * it, while the current row is kept separately through SetSel. Time stamps of 0 mean that no press
 * or hold is pending.
 */
#include "app/ui/lists/mc_listview_ex.h"

#include <algorithm>
#include <cstdlib>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/values/color.h"
#include "kit/view/slistview.h"
#include "platform/win/input_state.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

constexpr UINT VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_TAB = 0x09;

// The high bit of the key state marks a pressed key, which makes the value negative.
bool KeyDown(int vk) { return pw::GetKeyState(vk) < 0; }

}  // namespace

// --- mouse

void SMCListViewEx::SetHovered(SItemPanel* panel) {
  // Moves within one row end here, so hover changes and hot tracking run once per row entered.
  if (panel == hovered_) return;
  if (hovered_) {
    hovered_->ModifyState(false, false);
    hovered_->SSendMessage(pw::WM_MOUSELEAVE);
    hovered_->Invalidate();
  }
  hovered_ = panel;
  if (hovered_) {
    hovered_->ModifyState(true, false);
    hovered_->Invalidate();
    // Hot tracking: the row under the mouse is the current row.
    const int row = static_cast<int>(hovered_->GetItemIndex());
    // The holder is no row of the adapter and must not become current. Skipping the current row
    // avoids needless selection events.
    if (hot_track_ && hovered_ != holder_ && row != current_) SetSel(row);
  }
}

SwndToolTip SMCListViewEx::ToolTipAt(POINT pt) const {
  if (SItemPanel* p = adapter_ ? PanelAt(pt) : nullptr) return p->ToolTipAt(pt);
  return SPanel::ToolTipAt(pt);
}

bool SMCListViewEx::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case pw::WM_MOUSEMOVE:
    case pw::WM_LBUTTONDOWN:
    case pw::WM_LBUTTONUP:
    case pw::WM_LBUTTONDBLCLK:
    case pw::WM_RBUTTONDOWN:
    case pw::WM_RBUTTONUP: {
      const POINT pt{pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)};
      // The horizontal bar is the view's own.
      if (msg == pw::WM_LBUTTONDOWN && pw::PtInRect(HorzBarRect(), pt)) {
        const RECT thumb = HorzThumbRect();
        if (pw::PtInRect(thumb, pt)) {
          h_dragging_ = true;
          // Remembers where the thumb was grabbed, so it does not jump to the pointer: grabbed at
          // x 50 with its left edge at 30, the offset is 20.
          h_drag_offset_ = pt.x - thumb.left;
        } else {
          const int page = GetRowsRect().right - GetRowsRect().left;
          SetScrollPosH(h_pos_ + (pt.x < thumb.left ? -page : page));
        }
        result = 0;
        return true;
      }
      // The bar keeps these mouse messages until release, even off the bar, so the rows see none
      // of them. The release still applies the final position below.
      if (h_dragging_) {
        if (msg == pw::WM_LBUTTONUP) h_dragging_ = false;
        const RECT bar = HorzBarRect(), thumb = HorzThumbRect();
        const int span = (bar.right - bar.left) - (thumb.right - thumb.left);
        const int total = header_ ? header_->GetTotalWidth() : 0;
        const int max = std::max<int>(0, total - (GetRowsRect().right - GetRowsRect().left));
        // Scales thumb travel to content: with a 300-px bar, a 150-px thumb and 300 px to scroll,
        // moving the thumb 50 px gives 50 * 300 / 150 = 100. The 64-bit product cannot overflow,
        // and the check on span prevents a division by zero.
        if (span > 0) SetScrollPosH(static_cast<int>(int64_t{pt.x - h_drag_offset_ - bar.left} * max / span));
        result = 0;
        return true;
      }
      if (adapter_) OnMouse(msg, wparam, lparam);
      return SPanel::ProcessSwndMessage(msg, wparam, lparam, result);
    }
    case pw::WM_MOUSELEAVE:
      SetHovered(nullptr);
      return SPanel::ProcessSwndMessage(msg, wparam, lparam, result);
    case pw::WM_TIMER:
      if (wparam == kAutoScrollTimer) {
        // The flags come from the last band move. With both clear the tick does nothing.
        if (scroll_down_) ScrollLines(1);
        if (scroll_up_) ScrollLines(-1);
        result = 0;
        return true;
      }
      break;
    case pw::WM_KEYDOWN:
      if (OnKeyDown(static_cast<UINT>(wparam), lparam)) {
        result = 0;
        return true;
      }
      // Tells the sender that the key was not used, while returning true keeps it from SPanel.
      SetMsgHandled(false);
      return true;
    case pw::WM_KEYUP:
    case pw::WM_CHAR:
      if (SItemPanel* p = CurrentPanel()) {
        BOOL handled = FALSE;
        result = p->SSendMessage(msg, wparam, lparam, &handled);
        if (handled) return true;
      }
      break;
    case pw::WM_MOUSEWHEEL:
      // The current row first (a widget in it may scroll), then the view.
      if (SItemPanel* p = CurrentPanel()) {
        BOOL handled = FALSE;
        result = p->SSendMessage(msg, wparam, lparam, &handled);
        if (handled) return true;
      }
      break;
    case pw::WM_SETCURSOR: {
      // The row under the mouse names the cursor.
      const POINT pt{pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)};
      if (SItemPanel* p = adapter_ ? PanelAt(pt) : nullptr) {
        BOOL handled = FALSE;
        result = p->SSendMessage(msg, wparam, lparam, &handled);
        if (handled) return true;
      }
      break;
    }
    default:
      break;
  }
  return SPanel::ProcessSwndMessage(msg, wparam, lparam, result);
}

// The order matters: gesture state first, then hover, then the row, and the release last. While
// drag_active_ is set the row gets no messages, including the release that ends the drag.
void SMCListViewEx::OnMouse(UINT msg, WPARAM wparam, LPARAM lparam) {
  const POINT pt{pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)};
  if (msg == pw::WM_MOUSEMOVE && KeyDown(pw::VK_LBUTTON)) OnMouseMoveEx(pt, wparam, lparam);
  if (msg == pw::WM_LBUTTONDOWN && pw::PtInRect(GetRowsRect(), pt)) OnLButtonDownEx(pt, wparam, lparam);
  if (!adapter_) return;  // a handler may have unbound it
  SItemPanel* under = PanelAt(pt);
  SetHovered(under);
  if (!drag_active_) {
    if (under) {
      under->SSendMessage(msg, wparam, lparam);
    } else if (msg == pw::WM_LBUTTONDOWN || msg == pw::WM_RBUTTONDOWN) {
      SetSel(-1);
    }
  }
  if (msg == pw::WM_LBUTTONUP) OnLButtonUpEx(pt, wparam, lparam);
}

void SMCListViewEx::OnMouseMoveEx(POINT pt, WPARAM, LPARAM) {
  const DWORD now = pw::GetTickCount();
  // Unsigned subtraction stays right when the tick counter wraps around.
  if (press_time_ && now - press_time_ > kDragDelayMs && can_swap_) drag_active_ = true;
  if (hold_time_ && now - hold_time_ > hold_delay_) {
    if (SItemPanel* p = RowPanelAt(pt)) adapter_->OnItemHold(p);
  }
  if (band_active_) {
    // The old rectangle must be invalidated before band_end_ changes, because GetBandRect follows
    // it.
    overlay_->InvalidateRect(GetBandRect());
    band_end_ = pt;
    RECT grown = GetBandRect();
    // A band drawn straight down has no width; growing {20, 100, 20, 165} to {19, 99, 21, 166}
    // gives it an area to repaint.
    grown = {grown.left - 1, grown.top - 1, grown.right + 1, grown.bottom + 1};
    overlay_->InvalidateRect(grown);
    int row = RowAt(pt);
    // Right of the columns there is no row at pt, so the band's starting x is tried at the same
    // height. If that fails too, the selection stays as it is.
    if (row < 0) row = RowAt(POINT{band_start_.x, pt.y});
    if (row >= 0) adapter_->ExtendBandSelection(row);
    for (SItemPanel* p : visible_) {
      const bool sel = adapter_->IsItemSelected(static_cast<int>(p->GetItemIndex()));
      p->SetSelected(sel);
      p->SetCheck(sel);
    }
    const RECT rows = GetRowsRect();
    scroll_up_ = pt.y < rows.top;
    scroll_down_ = pt.y >= rows.bottom;
    // The timer starts with the band's first move and runs until the band ends, even while the
    // pointer is inside the rows.
    if (!timer_running_) timer_running_ = SetTimer(kAutoScrollTimer, 10);
  } else if (drag_active_) {
    drag_moved_ = true;
    SItemPanel* p = RowPanelAt(pt);
    drop_row_ = p ? static_cast<int>(p->GetItemIndex()) : -1;
    if (p) {
      const RECT r = p->GetWindowRect();
      drop_above_ = pt.y < r.top + (r.bottom - r.top) / 2;
      overlay_->Invalidate();
      const RECT rows = GetRowsRect();
      if (r.bottom >= rows.bottom)
        ScrollLines(1);
      else if (r.top <= rows.top)
        ScrollLines(-1);
    }
  }
}

// Changes the adapter's selection only; the row becomes current when OnMouse forwards the press to
// it. Modifier presses commit at once, while a band waits for EndBand.
void SMCListViewEx::OnLButtonDownEx(POINT pt, WPARAM, LPARAM) {
  const bool shift = KeyDown(pw::VK_SHIFT), ctrl = KeyDown(pw::VK_CONTROL);
  SItemPanel* panel = RowPanelAt(pt);
  const int row = panel ? static_cast<int>(panel->GetItemIndex()) : -1;
  if (shift && !ctrl) {
    if (row >= 0) {
      press_time_ = pw::GetTickCount();
      adapter_->SelectItemRange(row);
      for (SItemPanel* p : visible_) p->SetSelected(adapter_->IsItemSelected(static_cast<int>(p->GetItemIndex())));
      adapter_->CommitSelection();
    }
    return;
  }
  if (ctrl && !shift) {
    if (row >= 0) {
      press_time_ = pw::GetTickCount();
      adapter_->ToggleItemSelected(row);
      const bool sel = adapter_->IsItemSelected(row);
      panel->SetCheck(sel);
      panel->SetSelected(sel);
      panel->Invalidate();
      adapter_->CommitSelection();
    }
    return;
  }
  if (shift || ctrl || KeyDown(pw::VK_RBUTTON) || KeyDown(pw::VK_MBUTTON)) return;
  if (row < 0) {
    band_start_ = band_end_ = pt;
    band_active_ = true;
    adapter_->SelectSingleItem(-1);
  } else if (adapter_->IsItemSelected(row) && can_swap_) {
    // The selection is left alone so that all selected rows can be dragged together. The drag
    // itself begins in OnMouseMoveEx once the delay has passed.
    drag_active_ = false;
    drag_moved_ = false;
    press_time_ = pw::GetTickCount();
  } else {
    SetSel(-1);
    band_start_ = band_end_ = pt;
    band_active_ = true;
    adapter_->SelectSingleItem(row);
    hold_time_ = pw::GetTickCount();
  }
  for (SItemPanel* p : visible_) {
    const bool sel = adapter_->IsItemSelected(static_cast<int>(p->GetItemIndex()));
    p->SetSelected(sel);
    p->SetCheck(sel);
  }
}

void SMCListViewEx::OnLButtonUpEx(POINT pt, WPARAM wparam, LPARAM lparam) {
  hold_time_ = 0;
  if (!KeyDown(pw::VK_SHIFT) && !KeyDown(pw::VK_CONTROL)) press_time_ = 0;
  if (drag_active_) {
    SItemPanel* under = PanelAt(pt);
    // PanelAt can return the holder, where a release drops nothing.
    const bool on_holder = under && under == holder_;
    if (!drag_moved_ && under && !on_holder) {
      under->SSendMessage(pw::WM_LBUTTONDOWN, wparam, lparam);
      under->SSendMessage(pw::WM_LBUTTONUP, wparam, lparam);
    }
    drag_active_ = false;
    drop_row_ = -1;
    overlay_->Invalidate();
    if (!on_holder) {
      int target = -1;
      if (under) {
        const RECT r = under->GetWindowRect();
        // The upper half gives the row's own index and the lower half the next: for a row from 150
        // to 179 the middle is 164, so y 170 on row 4 gives 5.
        target = static_cast<int>(under->GetItemIndex()) + (pt.y < r.top + (r.bottom - r.top) / 2 ? 0 : 1);
      }
      adapter_->DropSelectedItems(target);
    }
  }
  if (band_active_) EndBand();
  if (hovered_) hovered_->Invalidate();
}

// Shared by release and focus loss. Clearing timer_running_ is what lets the next band start the
// timer again; the adapter may already be unbound.
void SMCListViewEx::EndBand() {
  band_active_ = false;
  KillTimer(kAutoScrollTimer);
  timer_running_ = false;
  scroll_up_ = scroll_down_ = false;
  overlay_->Invalidate();
  if (adapter_) adapter_->CommitSelection();
}

// An open band is committed, but a drag is given up without a drop.
void SMCListViewEx::OnFocusLost() {
  if (band_active_) EndBand();
  drag_active_ = false;
  drop_row_ = -1;
  KillTimer(kAutoScrollTimer);
  timer_running_ = false;
  if (ISwndContainer* c = GetContainer(); c && c->GetCapture() == GetSwnd()) c->ReleaseCapture();
  if (SItemPanel* p = CurrentPanel()) p->SSendMessage(pw::WM_KILLFOCUS);
}

// --- keyboard

bool SMCListViewEx::OnKeyDown(UINT vk, LPARAM lparam) {
  // With want_tab_ set, the current row sees each key first, even Escape and Enter.
  if (want_tab_) {
    if (SItemPanel* p = CurrentPanel()) {
      BOOL handled = FALSE;
      p->SSendMessage(pw::WM_KEYDOWN, vk, lparam, &handled);
      if (handled) return true;
    }
  }
  if (vk == pw::VK_ESCAPE || vk == pw::VK_RETURN) {
    SWindow* owner = GetOwner();
    if (!owner) return false;
    // The key counts as used once there is an owner, whatever the owner does with it.
    owner->SSendMessage(pw::WM_KEYDOWN, vk, lparam);
    return true;
  }
  if (!adapter_ || !locator_) return false;
  const int count = locator_->GetCount();
  int row = current_;
  switch (vk) {
    case pw::VK_DOWN:
      row = current_ < 0 ? 0 : std::min(count - 1, current_ + 1);
      break;
    case pw::VK_UP:
      if (current_ < 0) return true;
      row = std::max(0, current_ - 1);
      break;
    case VK_PRIOR:
    case VK_HOME:
    case VK_NEXT:
    case VK_END: {
      const int page = VisibleHeight();
      if (vk == VK_PRIOR) SetScrollPos(GetScrollPos() - page);
      if (vk == VK_NEXT) SetScrollPos(GetScrollPos() + page);
      if (vk == VK_HOME) SetScrollPos(0);
      if (vk == VK_END) SetScrollPos(GetScrollMax());
      if (visible_.empty()) return true;
      // SetScrollPos has already changed the visible rows, so the new edge row is taken: the first
      // for Page Up and Home, the last for Page Down and End.
      row = static_cast<int>((vk == VK_PRIOR || vk == VK_HOME ? visible_.front() : visible_.back())->GetItemIndex());
      break;
    }
    case VK_TAB:
    default:
      return false;
  }
  // With no rows the key is still used up, so it goes nowhere else.
  if (count <= 0 || row < 0) return true;
  EnsureVisible(row);
  SetSel(row);
  return true;
}

}  // namespace SOUI
