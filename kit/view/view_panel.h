// The vertical scrolling the virtual views share: a scroll range (the content height), the
// page (the view's height) and a position kept within [0, range - page]; the wheel moves it
// by GetWheelStep (40 dp) a notch. Rows are placed in GetViewRect.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kit/layout/layout_units.h"
#include "kit/window/swindow.h"

namespace SOUI {

class SViewPanel : public SWindow {
  SOUI_CLASS_NAME_EX(SViewPanel, SWindow, u"viewpanel", Window)
 public:
  SViewPanel() { focusable_ = true; }
  void SetScrollRange(int range);
  int GetScrollRange() const { return range_; }
  int GetScrollPage() const;
  int GetScrollMax() const { return std::max(0, range_ - GetScrollPage()); }
  int GetScrollPos() const { return std::clamp(pos_, 0, GetScrollMax()); }
  // Clamped; false when the position stays.
  bool SetScrollPos(int pos, bool redraw = true);
  int GetWheelStep() const { return std::max(1, ScaleLength(kWheelStepDp, GetScale())); }
  RECT GetViewRect() const { return GetContentRect(); }

  // The forms with a direction (only the vertical one moves).
  int GetScrollPos(bool vertical) const { return vertical ? GetScrollPos() : 0; }
  bool SetScrollPos(bool vertical, int pos, bool redraw) { return vertical && SetScrollPos(pos, redraw); }

 protected:
  // The content height changed; the position is clamped again.
  void SetViewHeight(int64_t height) { SetScrollRange(static_cast<int>(std::clamp<int64_t>(height, 0, INT32_MAX))); }
  int ExtentHeight() const { return GetScrollPage(); }
  // The position moved (already clamped); derived views show other rows.
  virtual void OnScrollChanged() {}
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  int range_ = 0;
  int pos_ = 0;
  static constexpr double kWheelStepDp = 40;
};

}  // namespace SOUI
