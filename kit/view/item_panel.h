// One row of a virtual view: a widget whose children the adapter builds once and refills as
// the panel is recycled for other rows. Its parent is the view, so widgets in a row reach
// the view through GetParent and their events bubble through it.
#pragma once

#include "kit/window/swindow.h"

namespace SOUI {

class SItemPanel;

// A press on a row or on any widget inside it; raised by the row before its container hears.
inline constexpr int EVT_ITEMPANEL_CLICK = 10007;
struct EventItemPanelClick : EventArgs {
  static constexpr const char16_t* kName = u"on_itempanel_click";
  EventItemPanelClick(SWindow* sender, LPARAM msg_point) : EventArgs(sender, EVT_ITEMPANEL_CLICK), pt(msg_point) {}
  LPARAM pt;  // the press point as the mouse message carried it
};

// What a row asks of the view that holds it.
class IItemContainer {
 public:
  virtual ~IItemContainer() = default;
  // A press on the row or on any widget inside it.
  virtual void OnItemClick(SItemPanel* item) = 0;
  virtual COLORREF GetItemBkgnd(const SItemPanel* item) const = 0;
};

class SItemPanel : public SWindow {
  SOUI_CLASS_NAME_EX(SItemPanel, SWindow, u"itempanel", Window)
 public:
  SItemPanel() = default;
  SItemPanel(IItemContainer* container, int view_type) : container_(container), view_type_(view_type) {}
  // The row (list position or tree item handle) shown now.
  LPARAM GetItemIndex() const { return index_; }
  void SetItemIndex(LPARAM index) { index_ = index; }
  int GetViewType() const { return view_type_; }
  // Selected rows draw the view's selection background.
  void SetSelected(bool selected);
  bool IsSelected() const { return selected_; }
  // The height its children take when laid out `width_hint` wide (rows stretched to the
  // view's width are measured as such).
  SIZE GetDesiredSize(int width_hint, int height_hint) override;
  // Views whose rows take no messages themselves give the row the focus (WM_SETFOCUS,
  // WM_KILLFOCUS: EVT_SETFOCUS and EVT_KILLFOCUS on the row), the wheel and WM_SETCURSOR
  // (lParam the point), which go to the message-transparent widget of the row under the point
  // and up to the row (widgets that take messages have them from the host already).
  bool IsFocused() const { return focused_; }
  // The tip of the widget of the row under the point, or the row's own.
  SwndToolTip ToolTipAt(POINT pt) const override;

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnPaint(IRenderTarget* rt) override;

 private:
  IItemContainer* container_ = nullptr;
  int view_type_ = 0;
  LPARAM index_ = -1;
  bool selected_ = false;
  bool focused_ = false;
  // The deepest shown widget of the row under the point (the row itself when none), whether
  // or not it takes messages.
  SWindow* WidgetAt(POINT pt) const;
  bool RouteToWidget(UINT msg, WPARAM wparam, LPARAM lparam, POINT pt, LRESULT& result);
};

}  // namespace SOUI
