/*
 * Turns wheel, rail and thumb input into a clamped scroll position and shifts the children's
 * layout rectangle up by it. Range, page and position determine the bar's visibility, the thumb's
 * geometry and the view rectangle, which are computed on demand rather than stored. Position
 * changes normally pass through OnScrollPosChanged, which lays out and repaints. The scroll view
 * adds a view size and feeds its height in as the range whenever its layout rectangle is
 * requested.
 */
#include "kit/control/panel.h"

#include <algorithm>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/layout/layout_units.h"
#include "kit/skin/more_skins.h"

namespace SOUI {

namespace pw = sarnovel::platform;

HRESULT SPanel::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"sbSkin")) {
    sb_skin_ = SStringW(value);
    if (!loading) Invalidate();
    return S_OK;
  }
  if (EqualsNoCase(name, u"sbWidth") || EqualsNoCase(name, u"wheelStep")) {
    auto v = ParseDouble(value);
    if (!v || *v < 0) return E_FAIL;
    (EqualsNoCase(name, u"sbWidth") ? sb_width_dp_ : wheel_step_dp_) = *v;
    if (!loading) RequestRelayout();
    return S_OK;
  }
  return SWindow::SetAttribute(name, value, loading);
}

int SPanel::BarWidth() const { return ScaleLength(sb_width_dp_, GetScale()); }
// At least 1 px, so a "wheelStep" of 0 still moves the position by a pixel per full notch.
int SPanel::GetWheelStep() const { return std::max(1, ScaleLength(wheel_step_dp_, GetScale())); }

// The bar takes width but no height, so the page does not depend on whether the bar shows.
int SPanel::GetScrollPage() const {
  const RECT c = GetContentRect();
  return std::max<int>(0, c.bottom - c.top);
}

int SPanel::GetScrollMax() const { return std::max(0, range_ - GetScrollPage()); }
// Clamped on each read because the page can grow with the window while pos_ still holds the older,
// larger value.
int SPanel::GetScrollPos() const { return std::clamp(pos_, 0, GetScrollMax()); }

void SPanel::SetScrollRange(int range) {
  range = std::max(0, range);
  if (range == range_) return;
  const int before = GetScrollPos();
  // Stored before the callback, so a nested call with the same range, as from the layout it
  // starts, returns early.
  range_ = range;
  pos_ = GetScrollPos();
  if (before != pos_)
    OnScrollPosChanged(before, pos_);
  else
    Invalidate();
}

// With `redraw` false the position is stored but OnScrollPosChanged is not called, leaving layout
// and repaint to the caller.
bool SPanel::SetScrollPos(int pos, bool redraw) {
  const int before = GetScrollPos();
  pos_ = std::clamp(pos, 0, GetScrollMax());
  if (pos_ == before) return false;
  if (redraw) OnScrollPosChanged(before, pos_);
  return true;
}

void SPanel::OnScrollPosChanged(int, int) {
  UpdateLayout();
  Invalidate();
}

RECT SPanel::GetViewRect() const {
  RECT r = GetContentRect();
  // The max keeps the rectangle from inverting when the content is narrower than the bar.
  if (HasScrollBar()) r.right = std::max<LONG>(r.left, r.right - BarWidth());
  return r;
}

RECT SPanel::GetScrollBarRect() const {
  if (!HasScrollBar()) return {};
  const RECT c = GetContentRect();
  return {std::max<LONG>(c.left, c.right - BarWidth()), c.top, c.right, c.bottom};
}

RECT SPanel::GetThumbRect() const {
  const RECT bar = GetScrollBarRect();
  const int rail = bar.bottom - bar.top;
  if (rail <= 0 || range_ <= 0) return {};
  // The thumb is the page's share of the rail, at least a bar width tall.
  const int thumb = std::min(
      rail, std::max<int>(BarWidth(), static_cast<int>(static_cast<int64_t>(rail) * GetScrollPage() / range_)));
  const int max = GetScrollMax();
  // With rail 200, page 200, range 800 and a 10 px bar, the thumb is 50 px tall and the maximum
  // 600; position 300 puts it 150 * 300 / 600 = 75 px down the rail.
  const int top = bar.top + (max > 0 ? static_cast<int>(static_cast<int64_t>(rail - thumb) * GetScrollPos() / max) : 0);
  return {bar.left, top, bar.right, top + thumb};
}

RECT SPanel::GetChildrenLayoutRect() const {
  RECT r = GetViewRect();
  const int pos = GetScrollPos();
  r.top -= pos;
  r.bottom -= pos;
  return r;
}

void SPanel::SetBarState(int state) {
  if (state == thumb_state_) return;
  thumb_state_ = state;
  InvalidateRect(GetScrollBarRect());
}

bool SPanel::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case pw::WM_MOUSEWHEEL: {
      // Untaken when there is nothing to scroll, so an outer panel may take it.
      if (!HasScrollBar()) {
        SetMsgHandled(false);
        return true;
      }
      const int delta = static_cast<int16_t>(pw::HIWORD(static_cast<DWORD>(wparam)));
      // A positive delta scrolls up. At a step of 40, a delta of -120 adds 40 px and one of 60
      // takes off 20.
      SetScrollPos(GetScrollPos() - delta * GetWheelStep() / 120);
      result = 0;
      return true;
    }
    case pw::WM_MOUSEMOVE: {
      const POINT pt{pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)};
      if (dragging_) {
        const RECT bar = GetScrollBarRect(), thumb = GetThumbRect();
        const int span = (bar.bottom - bar.top) - (thumb.bottom - thumb.top);
        if (span > 0) {
          const int top = pt.y - drag_offset_ - bar.top;
          // The inverse of the mapping in GetThumbRect, rounded to nearest by span / 2: with a
          // span of 150 and a maximum of 600, a thumb top of 75 gives position 300. A cursor
          // beyond the rail is handled by the clamp in SetScrollPos.
          SetScrollPos(static_cast<int>((static_cast<int64_t>(top) * GetScrollMax() + span / 2) / span));
        }
      } else {
        SetBarState(pw::PtInRect(GetThumbRect(), pt) ? WndState_Hover : WndState_Normal);
      }
      return true;
    }
    default:
      return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
  }
}

void SPanel::OnLButtonDown(POINT pt) {
  const RECT thumb = GetThumbRect();
  if (pw::PtInRect(thumb, pt)) {
    dragging_ = true;
    // Remembering where the thumb was gripped keeps it from jumping to the cursor on the first
    // move.
    drag_offset_ = pt.y - thumb.top;
    SetBarState(WndState_PushDown);
  } else if (pw::PtInRect(GetScrollBarRect(), pt)) {
    SetScrollPos(GetScrollPos() + (pt.y < thumb.top ? -GetScrollPage() : GetScrollPage()));
  }
}

void SPanel::OnLButtonUp(POINT pt) {
  dragging_ = false;
  SetBarState(pw::PtInRect(GetThumbRect(), pt) ? WndState_Hover : WndState_Normal);
}

void SPanel::OnPaint(IRenderTarget* rt) {
  SWindow::OnPaint(rt);
  if (!HasScrollBar()) return;
  IKitServices* app = KitServices();
  ISkinObj* skin = app ? app->GetSkin(sb_skin_.empty() ? u"_skin.sys.vscrollbar" : sb_skin_) : nullptr;
  // Without a skin nothing is drawn, yet the bar still takes its width and answers the mouse.
  if (!skin) return;
  const int state = IsDisabled(true) ? WndState_Disable : thumb_state_;
  skin->DrawByState(rt, GetScrollBarRect(), MakeScrollBarState(SB_RAIL, IsDisabled(true) ? WndState_Disable : 0));
  skin->DrawByState(rt, GetThumbRect(), MakeScrollBarState(SB_THUMB, state));
}

// --- scroll view

HRESULT SScrollView::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"viewSize")) {
    auto parts = Split(value, u',');
    if (parts.size() != 2) return E_FAIL;
    auto w = ParseInt(TrimBlanks(parts[0])), h = ParseInt(TrimBlanks(parts[1]));
    // Both numbers are checked before either is stored, so a bad pair leaves the old view size
    // whole.
    if (!w || !h || *w < -1 || *h < -1) return E_FAIL;
    view_w_ = *w;
    view_h_ = *h;
    if (!loading) RequestRelayout();
    return S_OK;
  }
  return SPanel::SetAttribute(name, value, loading);
}

// A height of -1 makes the range equal the page, so no bar shows.
SIZE SScrollView::GetViewSize() const {
  const RECT c = GetContentRect();
  return {view_w_ < 0 ? c.right - c.left : ScaleLength(view_w_, GetScale()),
          view_h_ < 0 ? c.bottom - c.top : ScaleLength(view_h_, GetScale())};
}

RECT SScrollView::GetChildrenLayoutRect() const {
  // The range follows the view size; kept here as layout is where sizes settle.
  const_cast<SScrollView*>(this)->SetScrollRange(GetViewSize().cy);
  // Must follow the range update, since the base rectangle depends on bar visibility and clamped
  // position. For a view 800 px high at position 100, the top moves up 100 px and the bottom lies
  // 800 px below it.
  RECT r = SPanel::GetChildrenLayoutRect();
  const SIZE view = GetViewSize();
  r.bottom = r.top + view.cy;
  // With a width of -1 the base rectangle's right edge stays, which already leaves out the bar.
  if (view_w_ >= 0) r.right = r.left + view.cx;
  return r;
}

}  // namespace SOUI
