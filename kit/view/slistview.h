// "listview": a virtual list. It asks its adapter only for the rows on screen, keeps one
// item panel per shown row and recycles panels of rows that scrolled away (at most two kept
// spare). Row positions come from an item locator: fixed when the view's <template> gives
// "itemHeight", else flexible (each shown row measured once, others at "defHeight").
//
// Attributes: "dividerSize", "colorItemBkgnd", "colorItemSelBkgnd"; the <template> element
// is handed to the adapter for building rows.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "kit/core/obj_ref.h"
#include "kit/view/adapter.h"
#include "kit/view/item_locator.h"
#include "kit/view/item_panel.h"
#include "kit/view/view_panel.h"

namespace SOUI {

struct EventLVSelChanging : EventArgs {
  EventLVSelChanging(SWindow* sender, int old_sel, int new_sel)
      : EventArgs(sender, EVT_LV_SELCHANGING), iOldSel(old_sel), iNewSel(new_sel) {}
  int iOldSel, iNewSel;
  bool bCancel = false;
};

struct EventLVSelChanged : EventArgs {
  EventLVSelChanged(SWindow* sender, int old_sel, int new_sel)
      : EventArgs(sender, EVT_LV_SELCHANGED), iOldSel(old_sel), iNewSel(new_sel) {}
  int iOldSel, iNewSel;
};

// The panels of shown rows, recycled by view type; shared by the list and tree views.
//
// Panels are never destroyed at once: a widget in a row may be raising the event whose
// handler replaced the rows or the adapter. A dropped panel leaves the tree and is destroyed
// by the owner's flush timer (or with the owner).
class SPanelPool {
 public:
  SPanelPool(SWindow* owner, IItemContainer* container) : owner_(owner), container_(container) {}
  // A panel of the type for a row coming into view: one of `leaving` (the panels of rows going out
  // of view, taken out of it) first, so a page scroll makes no panel, else a spare one, else a new
  // child of the owner.
  SItemPanel* Take(int view_type, std::vector<SItemPanel*>* leaving);
  // Hides the panel and keeps it spare; beyond `kSpare` per type it is dropped.
  void Give(SItemPanel* panel);
  // Takes the panel out of the tree; it is destroyed at the next flush.
  void Drop(SItemPanel* panel);
  void DropSpare();
  // On the owner's kFlushTimer: stops it and destroys the dropped panels. False for any other message.
  bool HandleFlushTimer(UINT msg, WPARAM wparam);
  int SpareCount() const;
  static constexpr size_t kSpare = 2;
  static constexpr UINT kFlushTimer = 0x5F1;

 private:
  SWindow* owner_;
  IItemContainer* container_;
  std::map<int, std::vector<SItemPanel*>> spare_;
  std::vector<std::unique_ptr<SWindow>> dropped_;
};

class SListView : public SViewPanel, protected ILvDataSetObserver, protected IItemContainer {
  SOUI_CLASS_NAME_EX(SListView, SViewPanel, u"listview", Window)
 public:
  SListView();
  ~SListView() override;
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;

  // Takes a reference of the new adapter (null unbinds) and releases the old one's.
  bool SetAdapter(ILvAdapter* adapter);
  ILvAdapter* GetAdapter() const { return adapter_.get(); }
  IListViewItemLocator* GetItemLocator() const { return locator_.get(); }
  // Replaces the locator (null: back to the template's).
  void SetItemLocator(std::unique_ptr<IListViewItemLocator> locator);

  int GetSel() const { return sel_; }
  // -1 (or any row outside the list) clears. With `notify` 15100 is raised (a handler may
  // cancel) and, when the row changed, 15101; without it nothing is raised.
  void SetSel(int row, bool notify = false);
  // Scrolls the least distance that shows the whole row.
  void EnsureVisible(int row);
  // While locked, changes of the adapter only mark the view; unlocking refills and repaints once.
  void LockUpdate() { ++lock_; }
  void UnlockUpdate();

  // The panel showing the row, or null when the row is not on screen.
  SItemPanel* GetItemPanel(int row) const;
  // The row at a host client point, or -1.
  int HitRow(POINT pt) const;
  RowRange GetShownRows() const { return shown_range_; }
  int GetPanelCount() const { return static_cast<int>(shown_.size()) + pool_.SpareCount(); }

 protected:
  // ILvDataSetObserver
  void onChanged() override;
  void onInvalidated() override;
  void OnItemChanged(int position) override;
  // IItemContainer
  void OnItemClick(SItemPanel* item) override;
  COLORREF GetItemBkgnd(const SItemPanel* item) const override;

  void OnInitFinished(pugi::xml_node node) override;
  void OnChildrenLaidOut() override;
  void OnScaleChanged(int scale) override;
  void OnScrollChanged() override { UpdateVisibleItems(); }
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  void MakeLocator();
  // Shows the rows of the current scroll position: releases panels of rows gone, fills
  // panels for rows that came, places all.
  void UpdateVisibleItems();
  void Fill(int row, SItemPanel* panel);
  void PlacePanels();
  void RefillShown();

  CAutoRefPtr<ILvAdapter> adapter_;
  std::unique_ptr<IListViewItemLocator> locator_;
  bool custom_locator_ = false;
  SLayoutSize divider_;
  std::map<int, SItemPanel*> shown_;
  RowRange shown_range_;
  SPanelPool pool_;
  int sel_ = -1;
  int lock_ = 0;
  bool pending_ = false;
  bool placing_ = false;
};

}  // namespace SOUI
