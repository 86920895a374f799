#include "kit/view/view_panel.h"

namespace SOUI {

int SViewPanel::ExtentHeight() const {
  const RECT rc = GetContentRect();
  return std::max(0, static_cast<int>(rc.bottom - rc.top));
}

int64_t SViewPanel::GetScrollMax() const { return std::max<int64_t>(0, content_height_ - ExtentHeight()); }

bool SViewPanel::SetScrollPos(bool vertical, int pos, bool redraw) {
  if (!vertical) return false;
  const int64_t next = std::clamp<int64_t>(pos, 0, GetScrollMax());
  if (next == pos_) return false;
  pos_ = next;
  OnScrollChanged();
  if (redraw) Invalidate();
  return true;
}

void SViewPanel::SetViewHeight(int64_t height) {
  content_height_ = std::max<int64_t>(0, height);
  pos_ = std::clamp<int64_t>(pos_, 0, GetScrollMax());
}

bool SViewPanel::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == sarnovel::platform::WM_MOUSEWHEEL) {
    const int delta = static_cast<int16_t>(sarnovel::platform::HIWORD(static_cast<uintptr_t>(wparam)));
    const int64_t step = int64_t{GetScrollLineSize()} * kWheelLines * delta / 120;
    const int64_t target = std::clamp<int64_t>(pos_ - step, 0, GetScrollMax());
    SetScrollPos(true, static_cast<int>(target), true);
    result = 0;
    return true;  // taken even at an end, so the wheel does not scroll an outer panel
  }
  return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
}

}  // namespace SOUI
