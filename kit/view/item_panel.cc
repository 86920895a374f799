#include "kit/view/item_panel.h"

#include <algorithm>

#include "kit/render/render_types.h"

namespace SOUI {

void SItemPanel::SetSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  Invalidate();
}

bool SItemPanel::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == UM_CHILD_LBUTTONDOWN || msg == sarnovel::platform::WM_LBUTTONDOWN) {
    EventItemPanelClick click(this, lparam);
    FireEvent(click);
    if (container_) container_->OnItemClick(this);
    result = 0;
    return true;
  }
  return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
}

SIZE SItemPanel::GetDesiredSize(int width_hint, int height_hint) {
  SIZE size = SWindow::GetDesiredSize(width_hint, height_hint);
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
    if (bk != CR_INVALID) rt->FillSolidRect(GetClientRect(), bk);
  }
  SWindow::OnPaint(rt);
}

}  // namespace SOUI
