#include "kit/view/view_panel.h"

namespace SOUI {

int SViewPanel::GetScrollPage() const {
  const RECT rc = GetContentRect();
  return std::max(0, static_cast<int>(rc.bottom - rc.top));
}

void SViewPanel::SetScrollRange(int range) {
  range_ = std::max(0, range);
  const int clamped = GetScrollPos();
  if (clamped != pos_) {
    pos_ = clamped;
    OnScrollChanged();
    Invalidate();
  }
}

bool SViewPanel::SetScrollPos(int pos, bool redraw) {
  const int next = std::clamp(pos, 0, GetScrollMax());
  if (next == GetScrollPos()) return false;
  pos_ = next;
  OnScrollChanged();
  if (redraw) Invalidate();
  return true;
}

bool SViewPanel::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == sarnovel::platform::WM_MOUSEWHEEL) {
    // Untaken when there is nothing to scroll, so an outer panel may take it.
    if (GetScrollMax() == 0) {
      SetMsgHandled(false);
      return true;
    }
    const int delta = static_cast<int16_t>(sarnovel::platform::HIWORD(static_cast<uintptr_t>(wparam)));
    SetScrollPos(static_cast<int>(GetScrollPos() - int64_t{delta} * GetWheelStep() / 120));
    result = 0;
    return true;
  }
  return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
}

}  // namespace SOUI
