// "combobox": a drop-down list of texts, each with an icon index and pointer-sized data.
//
// A press on the box drops its list down in a popup host below it (a "listview" of the
// items); a choice there closes the list, selects the item and raises 19000 with the new
// selection. A press anywhere else or Esc, seen by the application's message loop, closes it. Calls from code
// (InsertItem, DeleteString, SetCurSel, ResetContent) raise nothing: callers refill and re-select the box without
// hearing their own changes.
//
// Attributes: "curSel", "dropHeight" (most the list may take, 200 dp), "itemHeight" (of the
// list's rows, 30 dp), "colorItemSelBkgnd", "dropSkin" (the drop-down's frame, drawn over its
// whole popup, which is then translucent so a shadow in the frame shows as one) and
// "dropPadding" (the rows' inset in that frame, 0) and "btnSkin" (the drop-down button, drawn at
// its own size in dp at the right of the box's content, the text ending before it; pushed while
// the list is down); the box's frame is its "skin". Items may be given as <items><item text=""
// data="" icon=""/></items>. The drop-down is as wide as the box or as its widest text,
// whichever is wider, and grows to the left where the box's window ends.
#pragma once

#include <memory>
#include <vector>

#include "kit/view/slistview.h"

namespace SOUI {

class SHostWnd;

struct EventCBSelChange : EventArgs {
  EventCBSelChange(SWindow* sender, int cur_sel) : EventArgs(sender, EVT_CB_SELCHANGE), nCurSel(cur_sel) {}
  int nCurSel;
};

class SComboBox : public SWindow {
  SOUI_CLASS_NAME_EX(SComboBox, SWindow, u"combobox", Window)
 public:
  SComboBox();
  ~SComboBox() override;
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;

  // Inserts before `index` (-1 or past the end appends); the new item's index.
  int InsertItem(int index, std::u16string_view text, int icon, LPARAM data);
  bool DeleteString(int index);
  // Empties the list; no selection remains.
  void ResetContent();
  int GetCount() const { return static_cast<int>(items_.size()); }
  int GetCurSel() const { return cur_sel_; }
  // Out of range (or -1) selects nothing; false then.
  bool SetCurSel(int index);
  LPARAM GetItemData(int index) const;
  bool SetItemData(int index, LPARAM data);
  SStringW GetLBText(int index) const;
  int GetItemIcon(int index) const;

  // The drop-down: opened by a press, closed by a choice or CloseUp.
  void DropDown();
  void CloseUp();
  bool IsDroppedDown() const;
  // The popup host and its list while dropped down (null otherwise).
  SHostWnd* GetDropDownHost() const;
  SListView* GetDropDownList() const;

 protected:
  void OnLButtonDown(POINT pt) override;
  void OnInitFinished(pugi::xml_node node) override;
  void OnPaint(IRenderTarget* rt) override;

 private:
  class ListAdapter;
  class Dismisser;
  struct Item {
    SStringW text;
    int icon;
    LPARAM data;
  };
  void OnChoice(int index);
  void ShowSelText();
  // Where the drop-down button is drawn (empty without "btnSkin").
  RECT GetButtonRect() const;
  // The widest item text in the box's font, in pixels.
  int WidestText();

  std::vector<Item> items_;
  int cur_sel_ = -1;
  SLayoutSize drop_height_{200, LayoutUnit::dp};
  SLayoutSize item_height_{30, LayoutUnit::dp};
  SStringW color_sel_;
  SStringW drop_skin_;
  SStringW btn_skin_;
  SLayoutSize drop_padding_{0, LayoutUnit::dp};
  std::unique_ptr<SHostWnd> popup_;
  std::unique_ptr<Dismisser> dismisser_;
};

}  // namespace SOUI
