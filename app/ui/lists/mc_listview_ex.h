// "mclistviewex": a multi-column virtual list whose adapter keeps the selection. Plain, Ctrl
// and Shift clicks and a rubber band select rows; selected rows dragged elsewhere are dropped
// at a row boundary shown by a drop line; an optional holder row (<template_holder>) follows
// the last row or takes the last visible row. Columns come from a "header" child and scroll
// horizontally; rows scroll vertically. Only rows on screen get panels and adapter calls.
//
// Attributes: "headerHeight", "hotTrack", "dividerSkin", "dividerSize", "wantTab",
// "canSwapItem", "colorSwapLine", "colorDropBk", "dropBkAlpha", "hscrollshow", "vscrollshow",
// "droplineheight". Children: <template> (rows; "itemHeight" fixed, else "defHeight"),
// <template_holder>, and the header.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "app/ui/lists/mc_list_adapter_ex.h"
#include "kit/control/header.h"
#include "kit/control/panel.h"
#include "kit/view/item_locator.h"
#include "kit/view/item_panel.h"

namespace SOUI {

class SMCListViewEx;

class SMCListViewDataSetObserverEx : public ILvDataSetObserver {
 public:
  explicit SMCListViewDataSetObserverEx(SMCListViewEx* view) : view_(view) {}
  void onChanged() override;
  void onInvalidated() override;
  void OnItemChanged(int position) override;

 private:
  SMCListViewEx* view_;
};

class SMCListViewEx : public SPanel, public IItemContainer {
  SOUI_CLASS_NAME_EX(SMCListViewEx, SPanel, u"mclistviewex", Window)
 public:
  static constexpr UINT kAutoScrollTimer = 110;
  static constexpr UINT kDragDelayMs = 100;

  SMCListViewEx();
  ~SMCListViewEx() override;
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;

  // False while no row template has been read.
  bool SetAdapter(IMcListAdapterEx* adapter);
  IMcListAdapterEx* GetAdapter() const { return adapter_.get(); }
  void SetItemLocator(std::unique_ptr<IListViewItemLocator> locator);
  IListViewItemLocator* GetItemLocator() const { return locator_.get(); }
  SHeaderCtrl* GetHeader() const { return header_; }

  // The data set changed: everything shown is rebuilt.
  void onDataSetChanged();
  void onDataSetInvalidated();
  void UpdateVisibleItem(int row);

  int InsertColumn(int index, std::u16string_view text, SLayoutSize width, uintptr_t data = 0);
  bool DeleteColumn(int index);
  int GetColumnCount() const { return header_ ? header_->GetItemCount() : 0; }
  bool SetColumnVisible(int index, bool visible);
  int GetHeaderHeight() const;

  int GetSel() const { return current_; }
  // Raises 15100 (a handler may cancel) and, when the row changed, 15101.
  void SetSel(int row, bool notify = true);
  void EnsureVisible(int row);
  void SetHoldDelay(UINT ms) { hold_delay_ = ms; }
  // The window Escape and Enter go to (as the same key-down message); null: nobody.
  void SetOwner(SWindow* owner) { owner_ = owner ? owner->GetSwnd() : 0; }
  SWindow* GetOwner() const { return SWindow::FromSwnd(owner_); }
  // The row panel's tip for the point.
  SwndToolTip ToolTipAt(POINT pt) const override;
  int GetScrollPosH() const { return h_pos_; }
  bool SetScrollPosH(int pos);
  bool HasHorzBar() const { return h_bar_; }
  bool HasVertBar() const { return HasScrollBar(); }

  // What tests and tools look at.
  SItemPanel* GetItemPanel(int row) const;
  SItemPanel* GetHolderPanel() const { return holder_; }
  int GetHolderIndex() const;
  int GetFirstVisible() const { return first_visible_; }
  int GetVisibleCount() const { return static_cast<int>(visible_.size()); }
  int GetPanelCount() const;
  // The row rectangle in host coordinates (the holder counted), empty when not shown.
  RECT GetItemRect(int row) const;
  RECT GetRowsRect() const;
  bool IsBandActive() const { return band_active_; }
  bool IsDragging() const { return drag_active_; }
  RECT GetBandRect() const;
  // The band's fill colour after "dropBkAlpha".
  COLORREF GetBandFillColor() const;

  // IItemContainer
  void OnItemClick(SItemPanel* item) override;
  COLORREF GetItemBkgnd(const SItemPanel* item) const override;

  // Painted by the overlay above the rows.
  void PaintOverlay(IRenderTarget* rt);

 protected:
  void OnInitFinished(pugi::xml_node node) override;
  void OnChildrenLaidOut() override;
  void OnScrollPosChanged(int old_pos, int new_pos) override;
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnPaint(IRenderTarget* rt) override;
  void OnScaleChanged(int scale) override;

 private:
  friend class SMCListViewDataSetObserverEx;
  // The overlap of two rectangles, with a negative size when they do not meet.
  static RECT Intersect(const RECT& a, const RECT& b);
  int HeaderPx() const;
  int DividerPx() const;
  int BarPx() const;
  int ContentHeight() const;
  int VisibleHeight() const;
  int64_t HolderPitch() const;
  int64_t RowContentTop(int row, int holder_index) const;
  void UpdateScrollBars();
  void PlaceHeader();
  void UpdateVisibleItems();
  void PlaceRow(SItemPanel* panel, int row);
  void PlaceColumns(SItemPanel* panel);
  void PlaceHolder();
  SItemPanel* TakePanel(int type, std::map<int, SItemPanel*>* old, std::vector<SItemPanel*>* leaving, int row);
  void GivePanel(SItemPanel* panel);
  void DestroyPanels();
  SItemPanel* PanelAt(POINT pt) const;
  SItemPanel* RowPanelAt(POINT pt) const;  // not the holder
  int RowAt(POINT pt) const;
  void OnMouse(UINT msg, WPARAM wparam, LPARAM lparam);
  void OnLButtonDownEx(POINT pt, WPARAM wparam, LPARAM lparam);
  void OnLButtonUpEx(POINT pt, WPARAM wparam, LPARAM lparam);
  void OnMouseMoveEx(POINT pt, WPARAM wparam, LPARAM lparam);
  void SetHovered(SItemPanel* panel);
  void EndBand();
  void FollowBand(int old_pos, int new_pos);
  void OnFocusLost();
  bool OnKeyDown(UINT vk, LPARAM lparam);
  SItemPanel* CurrentPanel() const { return current_ >= 0 ? GetItemPanel(current_) : nullptr; }
  bool OnHeaderClick(EventArgs* e);
  void OnColumnsChanged();
  void ScrollLines(int lines);
  RECT HorzBarRect() const;
  RECT HorzThumbRect() const;
  void MakeTransparent(SWindow* w);

  CAutoRefPtr<IMcListAdapterEx> adapter_;
  SMCListViewDataSetObserverEx observer_;
  std::unique_ptr<IListViewItemLocator> locator_;
  SWindow* rows_box_ = nullptr;  // holds the row panels, clipped to the rows' area
  SWindow* overlay_ = nullptr;   // draws the band and the drop line over the rows
  SHeaderCtrl* header_ = nullptr;
  int first_visible_ = -1;
  std::vector<SItemPanel*> visible_;
  std::map<int, std::vector<SItemPanel*>> pools_;
  SItemPanel* holder_ = nullptr;
  POINT band_start_{}, band_end_{};
  bool band_active_ = false;
  bool drag_active_ = false;
  bool drag_moved_ = false;
  bool drop_above_ = false;
  int drop_row_ = -1;
  int current_ = -1;
  SItemPanel* hovered_ = nullptr;
  COLORREF swap_line_color_ = 0xFF000000;
  COLORREF drop_bk_color_ = 0x00FF0000;
  bool scroll_up_ = false, scroll_down_ = false;
  pugi::xml_document template_;
  pugi::xml_document holder_template_;
  SStringW divider_skin_;
  SLayoutSize divider_size_;
  int want_tab_ = 0;
  bool rebuild_pending_ = true;
  int can_swap_ = 1;
  int drop_bk_alpha_ = 88;
  bool h_allowed_ = true, v_allowed_ = true;
  DWORD press_time_ = 0, hold_time_ = 0;
  UINT hold_delay_ = 100;
  SLayoutSize header_height_{30, LayoutUnit::dp};
  int hot_track_ = 0;
  SWND owner_ = 0;
  bool timer_running_ = false;
  int drop_line_height_ = 1;
  // Horizontal scrolling is the view's own: the vertical one is the panel's.
  int h_pos_ = 0;
  bool h_bar_ = false;
  bool h_dragging_ = false;
  int h_drag_offset_ = 0;
  bool updating_ = false;
  RECT laid_out_{};
};

// Registers "header2" and "mclistviewex" (base classes "header" and "div").
void RegisterListControls(class SObjectFactoryMgr& mgr);

}  // namespace SOUI
