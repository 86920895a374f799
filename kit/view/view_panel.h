// The virtual views' scrolling: the kit's scrolling panel (range, page, position clamped,
// the vertical bar and the wheel), with the forms that name a direction and the hook the
// views use to show other rows. Rows are placed in GetViewRect (the content less the bar).
#pragma once

#include <algorithm>
#include <cstdint>

#include "kit/control/panel.h"

namespace SOUI {

class SViewPanel : public SPanel {
  SOUI_CLASS_NAME_EX(SViewPanel, SPanel, u"viewpanel", Window)
 public:
  using SPanel::GetScrollPos;
  using SPanel::SetScrollPos;
  // The forms with a direction (only the vertical one moves).
  int GetScrollPos(bool vertical) const { return vertical ? GetScrollPos() : 0; }
  bool SetScrollPos(bool vertical, int pos, bool redraw);

 protected:
  // The content height changed; the position is clamped again.
  void SetViewHeight(int64_t height) { SetScrollRange(static_cast<int>(std::clamp<int64_t>(height, 0, INT32_MAX))); }
  int ExtentHeight() const { return GetScrollPage(); }
  // The position moved (already clamped); derived views show other rows.
  virtual void OnScrollChanged() {}
  void OnScrollPosChanged(int old_pos, int new_pos) override;
};

}  // namespace SOUI
