#include "kit/view/view_panel.h"

namespace SOUI {

bool SViewPanel::SetScrollPos(bool vertical, int pos, bool redraw) {
  if (!vertical) return false;
  const int before = GetScrollPos();
  if (!SPanel::SetScrollPos(pos, redraw)) return false;
  // Without redraw the panel keeps quiet; the rows must follow all the same.
  if (!redraw) OnScrollPosChanged(before, GetScrollPos());
  return true;
}

void SViewPanel::OnScrollPosChanged(int, int) {
  OnScrollChanged();
  Invalidate();
}

}  // namespace SOUI
