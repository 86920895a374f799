/*
 * Flattens the expanded part of an item tree into one list of rows and gives panels only to the
 * rows in view. Notifications from the adapter edit rows_, and the locator's count has to follow
 * each edit, because it turns row numbers into pixel positions. UpdateVisibleItems then works out
 * the rows in view, keeps, recycles or fills panels, and hands over to PlacePanels. Panels, widths
 * and heights are keyed by item handle, so they survive the renumbering when a branch above opens
 * or closes.
 */
#include "kit/view/streeview.h"

#include <algorithm>

#include "kit/core/kit_string.h"

namespace SOUI {

STreeView::STreeView() : pool_(this, this) { MakeLocator(); }

STreeView::~STreeView() {
  // Others may hold the adapter longer than the view lives, so the view stops observing it before
  // going away.
  if (adapter_) adapter_->unregisterDataSetObserver(this);
}

HRESULT STreeView::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"indent")) {
    auto size = ParseLayoutSize(value);
    if (!size) return E_FAIL;
    indent_ = *size;
    PlacePanels();
    return S_FALSE;
  }
  if (HRESULT hr; SetItemColorAttribute(name, value, &hr)) return hr;
  return SViewPanel::SetAttribute(name, value, loading);
}

void STreeView::OnInitFinished(pugi::xml_node node) {
  CopyTemplate(node);
  // The constructor's locator was made before there was a template, so it is replaced once the
  // template has been copied.
  MakeLocator();
  RequestRelayout();
}

void STreeView::MakeLocator() {
  locator_ = MakeTemplateLocator(0);  // rows of a tree have no divider
  locator_->SetCount(static_cast<int>(rows_.size()));
}

// Walks depth first, each item before its children, which gives the rows their order on screen.
// Whether `h` itself is expanded is not asked, so callers decide that; adapter_ must be set.
void STreeView::CollectBranch(HSTREEITEM h, int depth, std::vector<Row>* out) const {
  for (HSTREEITEM c = adapter_->GetFirstChildItem(h); c != ITEM_NULL; c = adapter_->GetNextSiblingItem(c)) {
    out->push_back({c, depth});
    if (adapter_->IsItemExpanded(c)) CollectBranch(c, depth + 1, out);
  }
}

void STreeView::RebuildRows() {
  rows_.clear();
  if (adapter_) CollectBranch(ITEM_ROOT, 0, &rows_);
  locator_->SetCount(static_cast<int>(rows_.size()));
  if (sel_ != ITEM_NULL && GetItemRow(sel_) < 0) sel_ = ITEM_NULL;
}

// Drops shown and spare panels alike. rows_ and sel_ stay as they are, so a caller has to run
// UpdateVisibleItems afterwards to get panels back.
void STreeView::ReleaseAll() {
  for (auto& [h, panel] : shown_) pool_.Drop(panel);
  shown_.clear();
  widths_.clear();
  heights_.clear();
  shown_range_ = {};
  pool_.DropSpare();
}

bool STreeView::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (pool_.HandleFlushTimer(msg, wparam)) return true;
  return SViewPanel::ProcessSwndMessage(msg, wparam, lparam, result);
}

bool STreeView::SetAdapter(ITvAdapter* adapter) {
  // The old adapter's registration and panels go before adapter_ changes. The new one is observed
  // only after its rows exist, so a notification finds them built.
  if (adapter_) adapter_->unregisterDataSetObserver(this);
  ReleaseAll();
  adapter_ = adapter;
  sel_ = ITEM_NULL;
  RebuildRows();
  SetViewHeight(0);  // back to the top
  if (adapter_) adapter_->registerDataSetObserver(this);
  UpdateVisibleItems();
  Invalidate();
  return true;
}

HSTREEITEM STreeView::GetVisibleItem(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row].h : ITEM_NULL;
}

int STreeView::GetItemRow(HSTREEITEM h) const {
  if (h == ITEM_NULL) return -1;
  auto it = std::find_if(rows_.begin(), rows_.end(), [h](const Row& r) { return r.h == h; });
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

int STreeView::GetItemDepth(HSTREEITEM h) const {
  const int row = GetItemRow(h);
  return row < 0 ? -1 : rows_[row].depth;
}

SItemPanel* STreeView::GetItemPanel(HSTREEITEM h) const {
  auto it = shown_.find(h);
  return it == shown_.end() ? nullptr : it->second;
}

void STreeView::Fill(int row, SItemPanel* panel) {
  const HSTREEITEM h = rows_[row].h;
  panel->SetItemIndex(static_cast<LPARAM>(h));
  panel->SetSelected(h == sel_);
  adapter_->getView(h, panel, GetTemplate());
  const RECT rc = GetViewRect();
  const int width = rc.right - rc.left - rows_[row].depth * indent_.ToPixel(GetScale());
  if (!locator_->IsFixHeight() || !adapter_->isViewWidthMatchParent()) {
    // Measured after getView, so the size reflects the item's content. The height is kept twice:
    // in the locator by row number, and in heights_ by handle, to restore it when the row number
    // changes.
    const SIZE want = adapter_->getViewDesiredSize(h, panel, std::max(0, width), -1);
    if (!locator_->IsFixHeight()) {
      locator_->SetItemHeight(row, want.cy);
      heights_[h] = want.cy;
    }
    if (!adapter_->isViewWidthMatchParent()) widths_[h] = want.cx;
  }
  panel->Invalidate();
}

void STreeView::UpdateVisibleItems() {
  // A scroll or layout callback arriving while shown_ is being rebuilt would work on half-moved
  // panels, so nested calls return at once.
  if (placing_) return;
  placing_ = true;
  RowRange range;
  // Measuring new rows can move the range, so it is worked out again until nothing changes, at
  // most 8 times. With 30 px assumed, a 400 px view takes 14 rows; if they measure 42, the second
  // round keeps 10 and releases 4.
  for (int round = 0; round < 8; ++round) {
    SetViewHeight(locator_->GetTotalHeight());
    range = adapter_ ? VisibleRows(*locator_, GetScrollPos(true), ExtentHeight()) : RowRange{};
    std::map<HSTREEITEM, SItemPanel*> keep;
    bool remeasured = false;
    for (int row = range.first; row < range.last; ++row) {
      auto it = shown_.find(rows_[row].h);
      if (it == shown_.end()) continue;
      // A kept row whose number changed has lost its height in the locator.
      if (auto hh = heights_.find(it->first); hh != heights_.end() && locator_->GetItemHeight(row) != hh->second) {
        locator_->SetItemHeight(row, hh->second);
        remeasured = true;
      }
      keep.insert(*it);
      shown_.erase(it);
    }
    std::vector<SItemPanel*> leaving;
    // Whatever is still in shown_ is out of range or no longer a row. Its measurements go too;
    // Fill takes them again when the item comes back.
    for (auto& [h, panel] : shown_) {
      leaving.push_back(panel);
      widths_.erase(h);
      heights_.erase(h);
    }
    shown_ = std::move(keep);
    bool filled = false;
    for (int row = range.first; row < range.last; ++row) {
      const HSTREEITEM h = rows_[row].h;
      if (shown_.count(h)) continue;
      const int type = adapter_->getViewType(h);
      // Passing `leaving` lets a panel going off screen serve a row coming on in the same round;
      // the pool gets the rest.
      SItemPanel* panel = pool_.Take(type, &leaving);
      shown_[h] = panel;
      Fill(row, panel);
      filled = true;
    }
    for (SItemPanel* p : leaving) pool_.Give(p);
    // With fixed heights no fill can change the range, so one round is enough.
    if ((!filled && !remeasured) || locator_->IsFixHeight()) break;
  }
  shown_range_ = range;
  placing_ = false;
  PlacePanels();
}

void STreeView::PlacePanels() {
  if (!locator_) return;
  const RECT rc = GetViewRect();
  const int64_t scroll = GetScrollPos(true);
  const int indent = indent_.ToPixel(GetScale());
  const bool full = adapter_ && adapter_->isViewWidthMatchParent();
  // shown_range_ is renewed only at the end of UpdateVisibleItems and may outlast removed rows,
  // hence the second bound.
  for (int row = shown_range_.first; row < shown_range_.last && row < static_cast<int>(rows_.size()); ++row) {
    SItemPanel* panel = GetItemPanel(rows_[row].h);
    if (!panel) continue;
    // Row 3 of 42 px rows at scroll position 50 lands 126 - 50 = 76 px below the view's top.
    const int top = static_cast<int>(rc.top + locator_->Item2Position(row) - scroll);
    const int left = rc.left + rows_[row].depth * indent;
    int right = rc.right;
    if (!full) {
      auto w = widths_.find(rows_[row].h);
      if (w != widths_.end() && w->second > 0) right = left + w->second;
    }
    const RECT want{left, top, right, top + locator_->GetItemHeight(row)};
    if (panel->GetWindowRect() != want || !panel->IsFloat()) panel->Move(want);
  }
}

void STreeView::RefillShown() {
  // Panels of items still on screen are refilled in place, the rest recycled.
  SetViewHeight(locator_->GetTotalHeight());
  const RowRange range = adapter_ ? VisibleRows(*locator_, GetScrollPos(true), ExtentHeight()) : RowRange{};
  for (int row = range.first; row < range.last; ++row)
    if (SItemPanel* p = GetItemPanel(rows_[row].h)) Fill(row, p);
  UpdateVisibleItems();
  Invalidate();
}

void STreeView::onBranchChanged(HSTREEITEM h) {
  const int row = h == ITEM_ROOT ? -1 : GetItemRow(h);
  if (row < 0) {
    RebuildRows();
  } else {
    // Only the branch below h is walked again.
    size_t end = row + 1;
    while (end < rows_.size() && rows_[end].depth > rows_[row].depth) ++end;
    // In walk order a branch is the run of deeper rows after its item: with depths 0,1,2,1,0 and
    // row 0, end is 4 and rows 1 to 3 are replaced.
    std::vector<Row> branch;
    if (adapter_->IsItemExpanded(h)) CollectBranch(h, rows_[row].depth + 1, &branch);
    rows_.erase(rows_.begin() + row + 1, rows_.begin() + end);
    rows_.insert(rows_.begin() + row + 1, branch.begin(), branch.end());
    locator_->SetCount(static_cast<int>(rows_.size()));
    if (sel_ != ITEM_NULL && GetItemRow(sel_) < 0) sel_ = ITEM_NULL;
  }
  RefillShown();
}

void STreeView::onBranchInvalidated(HSTREEITEM h, bool) {
  ReleaseAll();
  onBranchChanged(h);
}

void STreeView::onBranchExpandedChanged(HSTREEITEM h, bool old_expanded, bool new_expanded) {
  if (old_expanded == new_expanded) return;
  const int row = GetItemRow(h);
  if (row < 0) return;  // inside a collapsed branch: nothing visible changes
  const int depth = rows_[row].depth;
  if (new_expanded) {
    std::vector<Row> branch;
    CollectBranch(h, depth + 1, &branch);
    rows_.insert(rows_.begin() + row + 1, branch.begin(), branch.end());
  } else {
    // Collapsing needs nothing from the adapter: the depths alone tell which rows go.
    size_t end = row + 1;
    while (end < rows_.size() && rows_[end].depth > depth) ++end;
    rows_.erase(rows_.begin() + row + 1, rows_.begin() + end);
    if (sel_ != ITEM_NULL && GetItemRow(sel_) < 0) sel_ = ITEM_NULL;
  }
  locator_->SetCount(static_cast<int>(rows_.size()));
  if (SItemPanel* p = GetItemPanel(h)) Fill(row, p);  // its expander shows the new state
  UpdateVisibleItems();
  Invalidate();
}

void STreeView::SetSel(HSTREEITEM h, bool notify) {
  if (h == ITEM_ROOT) h = ITEM_NULL;
  const HSTREEITEM old = sel_;
  if (h == old) return;
  // The state and both panels change before the event is raised, so a handler already sees the new
  // selection.
  sel_ = h;
  if (SItemPanel* p = GetItemPanel(old)) p->SetSelected(false);
  if (SItemPanel* p = GetItemPanel(h)) p->SetSelected(true);
  if (notify) {
    EventTVSelChanged e(this, old, h);
    FireEvent(e);
  }
}

void STreeView::ExpandItem(HSTREEITEM h, int code) {
  if (adapter_) adapter_->ExpandItem(h, code);
}

bool STreeView::IsItemExpanded(HSTREEITEM h) const { return adapter_ && adapter_->IsItemExpanded(h); }

void STreeView::EnsureVisible(HSTREEITEM h) {
  const int row = GetItemRow(h);
  if (row < 0) return;
  const int64_t top = locator_->Item2Position(row);
  const int64_t bottom = top + locator_->GetItemHeight(row);
  const int64_t scroll = GetScrollPos(true);
  const int extent = ExtentHeight();
  // Scrolls no further than needed: a row above goes to the top edge, one below to the bottom
  // edge. Row 12 of 42 px rows ends at 546, so a 400 px view at 0 scrolls to 146.
  if (top < scroll)
    SetScrollPos(true, static_cast<int>(top), true);
  else if (bottom > scroll + extent)
    SetScrollPos(true, static_cast<int>(bottom - extent), true);
}

void STreeView::OnItemClick(SItemPanel* item) { SetSel(static_cast<HSTREEITEM>(item->GetItemIndex()), true); }

COLORREF STreeView::GetItemBkgnd(const SItemPanel* item) const { return ItemBkgnd(item->IsSelected()); }

void STreeView::OnChildrenLaidOut() {
  if (!placing_) UpdateVisibleItems();
}

void STreeView::OnScaleChanged(int scale) {
  SViewPanel::OnScaleChanged(scale);
  // The new locator has no measured heights; the refill measures flexible rows again at the new
  // scale.
  MakeLocator();
  RefillShown();
}

}  // namespace SOUI
