// "treeview": a virtual tree. It keeps the handles of the visible items in walk order (an
// item is visible when all its ancestors are expanded) with their depths, and asks the
// adapter to fill panels only for the rows on screen. Expanding or collapsing an item asks
// the adapter only about that item's branch. Rows are indented by "indent" per level and as
// wide as the view when the adapter says so (else as wide as they want).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "kit/view/slistview.h"

namespace SOUI {

struct EventTVSelChanged : EventArgs {
  EventTVSelChanged(SWindow* sender, HSTREEITEM old_sel, HSTREEITEM new_sel)
      : EventArgs(sender, EVT_TREEVIEW_SELCHANGED), hOldSel(old_sel), hNewSel(new_sel) {}
  HSTREEITEM hOldSel, hNewSel;
};

class STreeView : public SViewPanel, protected ITvDataSetObserver, protected IItemContainer {
  SOUI_CLASS_NAME_EX(STreeView, SViewPanel, u"treeview", Window)
 public:
  STreeView();
  ~STreeView() override;
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;

  bool SetAdapter(ITvAdapter* adapter);
  ITvAdapter* GetAdapter() const { return adapter_.get(); }
  IListViewItemLocator* GetItemLocator() const { return locator_.get(); }

  HSTREEITEM GetSel() const { return sel_; }
  // 0 clears. With `notify` 14001 is raised when the selection changed; without, nothing.
  void SetSel(HSTREEITEM h, bool notify = false);
  // 1 collapses, 2 expands, 3 toggles, through the adapter.
  void ExpandItem(HSTREEITEM h, int code);
  bool IsItemExpanded(HSTREEITEM h) const;
  void EnsureVisible(HSTREEITEM h);

  // Visible rows in walk order, and where an item stands among them (-1: not visible).
  int GetVisibleCount() const { return static_cast<int>(rows_.size()); }
  HSTREEITEM GetVisibleItem(int row) const;
  int GetItemRow(HSTREEITEM h) const;
  int GetItemDepth(HSTREEITEM h) const;
  SItemPanel* GetItemPanel(HSTREEITEM h) const;
  RowRange GetShownRows() const { return shown_range_; }
  int GetPanelCount() const { return static_cast<int>(shown_.size()) + pool_.SpareCount(); }

 protected:
  // ITvDataSetObserver
  void onBranchChanged(HSTREEITEM h) override;
  void onBranchInvalidated(HSTREEITEM h, bool invalid_children) override;
  void onBranchExpandedChanged(HSTREEITEM h, bool old_expanded, bool new_expanded) override;
  // IItemContainer
  void OnItemClick(SItemPanel* item) override;
  COLORREF GetItemBkgnd(const SItemPanel* item) const override;

  void OnInitFinished(pugi::xml_node node) override;
  void OnChildrenLaidOut() override;
  void OnScaleChanged(int scale) override;
  void OnScrollChanged() override { UpdateVisibleItems(); }
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  struct Row {
    HSTREEITEM h;
    int depth;
  };
  void MakeLocator();
  // Appends the visible branch below `h` (not `h` itself) at `depth`.
  void CollectBranch(HSTREEITEM h, int depth, std::vector<Row>* out) const;
  void RebuildRows();
  void UpdateVisibleItems();
  void Fill(int row, SItemPanel* panel);
  void PlacePanels();
  void RefillShown();
  void ReleaseAll();

  CAutoRefPtr<ITvAdapter> adapter_;
  std::unique_ptr<IListViewItemLocator> locator_;
  SLayoutSize indent_{16, LayoutUnit::dp};
  std::vector<Row> rows_;
  std::map<HSTREEITEM, SItemPanel*> shown_;
  std::map<HSTREEITEM, int> widths_;   // desired widths of shown rows not stretched to the view
  std::map<HSTREEITEM, int> heights_;  // measured heights of shown rows (flexible locator), kept
                                       // across changes that renumber the rows
  RowRange shown_range_;
  SPanelPool pool_;
  HSTREEITEM sel_ = ITEM_NULL;
  bool placing_ = false;
};

}  // namespace SOUI
