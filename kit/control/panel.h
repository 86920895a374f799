// Vertical scrolling shared by the scroll view and the list views: SPanel keeps a scroll range
// (the content height in px), a position clamped into 0..max(0, range − page) and a vertical
// bar drawn with "sbSkin" (a "scrollbar" skin; else the system skin "_skin.sys.vscrollbar").
//
// Attributes: "sbSkin", "sbWidth" (default 10 dp), "wheelStep" (px per wheel notch of 120,
// default 40 dp). The bar shows while the range exceeds the page; the wheel, the rail (a page
// per click) and a thumb drag move the position. Children are laid out in the view rectangle
// (content less the bar) shifted up by the position.
#pragma once

#include "kit/window/swindow.h"

namespace SOUI {

class SPanel : public SWindow {
  SOUI_CLASS_NAME_EX(SPanel, SWindow, u"panel", Window)
 public:
  // Focusable: a click focuses it, and the host hands the wheel to the focus.
  SPanel() { focusable_ = true; }
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;

  // The content height in px; the position is clamped again.
  void SetScrollRange(int range);
  int GetScrollRange() const { return range_; }
  // The page: the view rectangle's height.
  int GetScrollPage() const;
  int GetScrollMax() const;
  // Always within 0..GetScrollMax().
  int GetScrollPos() const;
  // Clamps; false when the position stays.
  bool SetScrollPos(int pos, bool redraw = true);
  int GetWheelStep() const;

  bool HasScrollBar() const { return range_ > GetScrollPage(); }
  // The bar's width (px) at the current scale, shown or not.
  int BarWidth() const;
  // Content less the bar's width while it shows.
  RECT GetViewRect() const;
  RECT GetScrollBarRect() const;  // empty while hidden
  RECT GetThumbRect() const;      // empty while hidden

 protected:
  RECT GetChildrenLayoutRect() const override;
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnPaint(IRenderTarget* rt) override;
  void OnLButtonDown(POINT pt) override;
  void OnLButtonUp(POINT pt) override;
  // After the position changed: relays the children out and repaints.
  virtual void OnScrollPosChanged(int old_pos, int new_pos);

 private:
  void SetBarState(int state);
  int range_ = 0;
  int pos_ = 0;
  SStringW sb_skin_;
  double sb_width_dp_ = 10;
  double wheel_step_dp_ = 40;
  bool dragging_ = false;
  int drag_offset_ = 0;  // cursor y − thumb top at the press
  int thumb_state_ = WndState_Normal;
};

// "scrollview": children laid out in a view of "viewSize" "w,h" (px at 100 %, scaled; -1 the
// view rectangle's own extent), scrolled vertically.
class SScrollView : public SPanel {
  SOUI_CLASS_NAME_EX(SScrollView, SPanel, u"scrollview", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  SIZE GetViewSize() const;

 protected:
  RECT GetChildrenLayoutRect() const override;

 private:
  int view_w_ = -1, view_h_ = -1;
};

}  // namespace SOUI
