/*
 * Runs one recyclable row of a view: focus messages become events, wheel and cursor messages go to
 * the widget under the point, and presses are reported to the container. WidgetAt finds the
 * deepest visible widget that is hit; RouteToWidget and ToolTipAt climb from there through the
 * parents and stop at the row. Painting asks the container for a background before the base class
 * draws.
 */
#include "kit/view/item_panel.h"

#include <algorithm>

#include "kit/render/render_types.h"
#include "platform/win/window.h"

namespace SOUI {

void SItemPanel::SetSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  Invalidate();
}

bool SItemPanel::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  namespace pw = sarnovel::platform;
  switch (msg) {
    case pw::WM_SETFOCUS:
    case pw::WM_KILLFOCUS: {
      const bool focus = msg == pw::WM_SETFOCUS;
      // A repeated focus message is consumed without raising a second event.
      if (focused_ == focus) return true;
      focused_ = focus;
      EventArgs e(this, focus ? EVT_SETFOCUS : EVT_KILLFOCUS);
      e.bubbleUp = false;
      FireEvent(e);
      return true;
    }
    case pw::WM_SETCURSOR:
      return RouteToWidget(msg, wparam, lparam, {pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)}, result);
    case pw::WM_MOUSEWHEEL: {
      // The wheel's point is on the screen.
      POINT pt{pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)};
      // Only pt is converted, for the hit test; lparam goes on to the widget in screen
      // coordinates.
      if (ISwndContainer* c = GetContainer(); c && c->GetHostHwnd()) pw::ScreenToClient(c->GetHostHwnd(), &pt);
      return RouteToWidget(msg, wparam, lparam, pt, result);
    }
    default:
      break;
  }
  if (msg == UM_CHILD_LBUTTONDOWN || msg == pw::WM_LBUTTONDOWN) {
    EventItemPanelClick click(this, lparam);
    FireEvent(click);
    if (container_) container_->OnItemClick(this);
    result = 0;
    return true;
  }
  return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
}

// The point is not tested against the row itself, so a miss on all children returns the row.
SWindow* SItemPanel::WidgetAt(POINT pt) const {
  const SWindow* at = this;
  for (bool deeper = true; deeper;) {
    deeper = false;
    const auto& kids = at->GetChildren();
    // Later children are tried first, so the last of several overlapping siblings wins.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if ((*it)->IsVisible() && (*it)->HitTest(pt)) {
        at = *it;
        deeper = true;
        break;
      }
    }
  }
  return const_cast<SWindow*>(at);
}

bool SItemPanel::RouteToWidget(UINT msg, WPARAM wparam, LPARAM lparam, POINT pt, LRESULT& result) {
  for (SWindow* w = WidgetAt(pt); w && w != this; w = w->GetParent()) {
    if (!w->IsMsgTransparent()) continue;  // it had the message from the host already
    BOOL handled = FALSE;
    result = w->SSendMessage(msg, wparam, lparam, &handled);
    if (handled) return true;
  }
  return false;
}

SwndToolTip SItemPanel::ToolTipAt(POINT pt) const {
  for (const SWindow* w = WidgetAt(pt); w && w != this; w = w->GetParent()) {
    SwndToolTip tip = w->ToolTipAt(pt);
    if (!tip.text.empty()) return tip;
  }
  return SWindow::ToolTipAt(pt);
}

SIZE SItemPanel::GetDesiredSize(int width_hint, int height_hint) {
  SIZE size = SWindow::GetDesiredSize(width_hint, height_hint);
  // The frame has the hinted width but no height; displayed, non-floating children then push the
  // size out to their lowest bottom and rightmost right edge.
  const RECT frame{0, 0, std::max(0, width_hint), 0};
  for (SWindow* c : GetChildren()) {
    if (c->IsFloat() || !c->IsDisplay()) continue;
    const RECT r = CalcAnchorRect(c->GetAnchorInput(), frame, GetScale());
    size.cy = std::max<LONG>(size.cy, r.bottom);
    size.cx = std::max<LONG>(size.cx, r.right);
  }
  return size;
}

void SItemPanel::OnPaint(IRenderTarget* rt) {
  if (container_) {
    const COLORREF bk = container_->GetItemBkgnd(this);
    // CR_INVALID means no fill, leaving whatever was drawn behind the row.
    if (bk != CR_INVALID) rt->FillSolidRect(GetClientRect(), bk);
  }
  SWindow::OnPaint(rt);
}

}  // namespace SOUI
