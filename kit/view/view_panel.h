// The vertical scrolling the virtual views share: a content height, the shown extent and a
// position kept within [0, content - extent]; the wheel moves it by lines.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kit/window/swindow.h"

namespace SOUI {

class SViewPanel : public SWindow {
  SOUI_CLASS_NAME_EX(SViewPanel, SWindow, u"viewpanel", Window)
 public:
  // Scroll position of a direction (only the vertical one moves).
  int GetScrollPos(bool vertical) const { return vertical ? static_cast<int>(pos_) : 0; }
  // Clamped; true when the position changed.
  bool SetScrollPos(bool vertical, int pos, bool redraw);
  int64_t GetScrollMax() const;
  int64_t GetViewHeight() const { return content_height_; }
  // Lines per wheel notch.
  static constexpr int kWheelLines = 3;

 protected:
  // The content height changed; the position is clamped again.
  void SetViewHeight(int64_t height);
  int ExtentHeight() const;
  virtual int GetScrollLineSize() const { return 20; }
  // The position moved (already clamped); derived views show other rows.
  virtual void OnScrollChanged() {}
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  int64_t content_height_ = 0;
  int64_t pos_ = 0;
};

}  // namespace SOUI
