// "header": a row of column titles. Columns are laid out left to right in index order (hidden
// ones take no room); a drag of a column's right edge (its divider) resizes it, a drag of the
// column itself moves it to another place (with "itemSwapEnable"), a click raises 18000 (with
// "sortHeader") so the owner may sort; sort flags draw the "sortSkin" glyph.
//
// Attributes: "itemSkin", "sortSkin", "fixWidth", "itemSwapEnable", "sortHeader". Columns come
// from an <items> child, one <item width="50" sortFlag="0" userData="0" visible="1"> per
// column whose inner text is the title ("@string/name" resolved, translated when drawn).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/layout/layout_units.h"
#include "kit/window/swindow.h"

namespace SOUI {

inline constexpr int EVT_HEADER_CLICK = 18000;
inline constexpr int EVT_HEADER_ITEMCHANGING = 18001;
inline constexpr int EVT_HEADER_ITEMCHANGED = 18002;
inline constexpr int EVT_HEADER_ITEMSWAP = 18003;
inline constexpr int EVT_HEADER_RELAYOUT = 18004;

struct EventHeaderClick : EventArgs {
  static constexpr const char16_t* kName = u"on_header_click";
  EventHeaderClick(SWindow* sender, int item) : EventArgs(sender, EVT_HEADER_CLICK), iItem(item) {}
  int iItem;
};
struct EventHeaderItemChanging : EventArgs {
  static constexpr const char16_t* kName = u"on_header_item_changing";
  EventHeaderItemChanging(SWindow* sender, int item, int width)
      : EventArgs(sender, EVT_HEADER_ITEMCHANGING), iItem(item), nWidth(width) {}
  int iItem, nWidth;
};
struct EventHeaderItemChanged : EventArgs {
  static constexpr const char16_t* kName = u"on_header_item_changed";
  EventHeaderItemChanged(SWindow* sender, int item, int width)
      : EventArgs(sender, EVT_HEADER_ITEMCHANGED), iItem(item), nWidth(width) {}
  int iItem, nWidth;
};
struct EventHeaderItemSwap : EventArgs {
  static constexpr const char16_t* kName = u"on_header_item_swap";
  EventHeaderItemSwap(SWindow* sender, int old_index, int new_index)
      : EventArgs(sender, EVT_HEADER_ITEMSWAP), iOldIndex(old_index), iNewIndex(new_index) {}
  int iOldIndex, iNewIndex;
};
struct EventHeaderRelayout : EventArgs {
  static constexpr const char16_t* kName = u"on_header_relayout";
  explicit EventHeaderRelayout(SWindow* sender) : EventArgs(sender, EVT_HEADER_RELAYOUT) {}
};

struct SHDITEM {
  UINT mask = 0;
  SLayoutSize cx;
  SStringW text;   // resolved, not yet translated
  UINT iSort = 0;  // 0 none, 1 and 2 the two directions
  uintptr_t lParam = 0;
  UINT state = 0;  // WndState_* for the item skin
  int iOrder = 0;  // the column's logical index; kept when the column moves
  bool bVisible = true;
};

class SHeaderCtrl : public SWindow {
  SOUI_CLASS_NAME_EX(SHeaderCtrl, SWindow, u"header", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;

  // Inserts before `index` (beyond the end: appends); returns the new column's index.
  int InsertItem(int index, std::u16string_view text, SLayoutSize width, UINT sort = 0, uintptr_t data = 0);
  bool DeleteItem(int index);
  void DeleteAllItems();
  int GetItemCount() const { return static_cast<int>(items_.size()); }
  // Null outside the columns.
  const SHDITEM* GetItem(int index) const;
  bool SetItemWidth(int index, SLayoutSize width);
  int GetItemWidth(int index) const;  // px; 0 for a hidden or missing column
  bool SetItemSort(int index, UINT flag);
  bool SetItemVisible(int index, bool visible);
  bool IsItemVisible(int index) const;
  // Host coordinates; empty for a hidden or missing column.
  RECT GetItemRect(int index) const;
  // The width of the visible columns, px.
  int GetTotalWidth() const;
  // The column under a host point (-1: none); `divider` tells whether the point lies on its
  // right edge, where a drag resizes.
  int HitTest(POINT pt, bool* divider = nullptr) const;
  bool IsFixWidth() const { return fix_width_; }
  // The cursor a point asks for: "sizewe" over a divider that resizes, else null (the
  // window's own).
  virtual const char16_t* CursorAt(POINT pt) const;

 protected:
  void OnInitFinished(pugi::xml_node node) override;
  // Builds the columns from the <items> child.
  virtual void LoadItems(pugi::xml_node items);
  // Reads the attributes every column form shares into `item`.
  static void ReadItem(pugi::xml_node node, SHDITEM* item);
  void OnPaint(IRenderTarget* rt) override;
  // Draws one visible column into `rect`.
  virtual void DrawItem(IRenderTarget* rt, RECT rect, const SHDITEM& item);
  void DrawSortGlyph(IRenderTarget* rt, const RECT& rect, const SHDITEM& item);
  // The header's size changed (also on the first layout).
  virtual void OnSizeChanged();
  void OnChildrenLaidOut() override;
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnLButtonDown(POINT pt) override;
  void OnLButtonUp(POINT pt) override;
  void OnMouseLeave() override;
  ISkinObj* ItemSkin() const;
  ISkinObj* SortSkin() const;
  SHDITEM* MutableItem(int index) { return index >= 0 && index < GetItemCount() ? &items_[index] : nullptr; }

  bool fix_width_ = false;

 private:
  void SetItemState(int index, UINT state);
  // Where a dragged column would land for the cursor at x.
  int DropIndex(int x) const;

  std::vector<SHDITEM> items_;
  SStringW item_skin_, sort_skin_;
  bool swap_enable_ = false;
  bool sort_header_ = false;
  SIZE laid_out_{-1, -1};
  // Mouse gesture.
  int pressed_ = -1;
  int hot_ = -1;
  bool resizing_ = false;
  bool swapping_ = false;
  int press_x_ = 0;
  int press_width_ = 0;
};

}  // namespace SOUI
