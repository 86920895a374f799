/*
 * Keeps item panels only for the rows in view, and fills, moves or recycles them as scroll
 * position, size, data or scale changes. The locator turns rows into pixel positions, the adapter
 * fills the panels, and the pool holds spares and panels awaiting destruction. Scrolling and
 * layout lead to UpdateVisibleItems, which fills just the rows that came into view; data changes
 * go through RefillShown, which first refills the rows that stayed. The locator needs the
 * adapter's current count before visible rows are worked out, so onChanged sets it first.
 */
#include "kit/view/slistview.h"

#include <algorithm>

#include "kit/core/kit_string.h"

namespace SOUI {

// --- SPanelPool

SItemPanel* SPanelPool::Take(int view_type, std::vector<SItemPanel*>* leaving) {
  // A leaving panel is still visible and carries its old row's index, selection and contents; the
  // caller's Fill overwrites them.
  auto reuse =
      std::find_if(leaving->begin(), leaving->end(), [&](SItemPanel* p) { return p->GetViewType() == view_type; });
  if (reuse != leaving->end()) {
    SItemPanel* p = *reuse;
    leaving->erase(reuse);
    return p;
  }
  std::vector<SItemPanel*>& spare = spare_[view_type];
  if (!spare.empty()) {
    SItemPanel* p = spare.back();
    spare.pop_back();
    p->SetVisible(true);
    return p;
  }
  auto* p = new SItemPanel(container_, view_type);
  owner_->InsertChild(p);
  p->SetScale(owner_->GetScale());
  return p;
}

void SPanelPool::Give(SItemPanel* panel) {
  std::vector<SItemPanel*>& spare = spare_[panel->GetViewType()];
  if (spare.size() >= kSpare) {
    Drop(panel);
    return;
  }
  panel->SetSelected(false);
  panel->SetVisible(false);
  spare.push_back(panel);
}

void SPanelPool::Drop(SItemPanel* panel) {
  panel->SetVisible(false);
  owner_->RemoveChild(panel);
  // The pool owns the panel from here, so it has to be out of the tree first.
  dropped_.emplace_back(panel);
  owner_->SetTimer(kFlushTimer, 0);  // without a host they wait for the owner's end
}

void SPanelPool::DropSpare() {
  // Drop does not touch spare_, so the lists can be walked here and cleared afterwards.
  for (auto& [type, list] : spare_)
    for (SItemPanel* p : list) Drop(p);
  spare_.clear();
}

bool SPanelPool::HandleFlushTimer(UINT msg, WPARAM wparam) {
  if (msg != sarnovel::platform::WM_TIMER || wparam != kFlushTimer) return false;
  owner_->KillTimer(kFlushTimer);
  dropped_.clear();
  return true;
}

int SPanelPool::SpareCount() const {
  size_t n = 0;
  for (const auto& [type, list] : spare_) n += list.size();
  return static_cast<int>(n);
}

// --- SListView

SListView::SListView() : pool_(this, this) { MakeLocator(); }

SListView::~SListView() {
  if (adapter_) adapter_->unregisterDataSetObserver(this);
}

HRESULT SListView::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"dividerSize")) {
    auto size = ParseLayoutSize(value);
    if (!size) return E_FAIL;
    divider_ = *size;
    // A locator set by the caller stays in place; the new divider then waits for the next
    // MakeLocator.
    if (!custom_locator_) MakeLocator();
    return S_FALSE;
  }
  if (HRESULT hr; SetItemColorAttribute(name, value, &hr)) return hr;
  return SViewPanel::SetAttribute(name, value, loading);
}

void SListView::OnInitFinished(pugi::xml_node node) {
  // The template comes first, since MakeLocator builds the locator from it.
  CopyTemplate(node);
  MakeLocator();
  RequestRelayout();
}

void SListView::MakeLocator() {
  locator_ = MakeTemplateLocator(divider_.ToPixel(GetScale()));
  custom_locator_ = false;
  if (adapter_) locator_->SetCount(adapter_->getCount());
}

void SListView::SetItemLocator(std::unique_ptr<IListViewItemLocator> locator) {
  if (locator) {
    locator_ = std::move(locator);
    custom_locator_ = true;
    locator_->SetCount(adapter_ ? adapter_->getCount() : 0);
  } else {
    MakeLocator();
  }
  RefillShown();
}

bool SListView::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (pool_.HandleFlushTimer(msg, wparam)) return true;
  return SViewPanel::ProcessSwndMessage(msg, wparam, lparam, result);
}

bool SListView::SetAdapter(ILvAdapter* adapter) {
  // Unregisters while the old adapter is still referenced; the assignment below may release it.
  if (adapter_) adapter_->unregisterDataSetObserver(this);
  for (auto& [row, panel] : shown_) pool_.Drop(panel);
  shown_.clear();
  shown_range_ = {};
  pool_.DropSpare();  // panels hold the old adapter's widgets
  adapter_ = adapter;
  // The selection is cleared without an event.
  sel_ = -1;
  SetViewHeight(0);  // back to the top
  locator_->SetCount(adapter_ ? adapter_->getCount() : 0);
  if (adapter_) adapter_->registerDataSetObserver(this);
  UpdateVisibleItems();
  Invalidate();
  return true;
}

// Index and selection are set before getView, so the adapter sees the panel in its new state. With
// flexible heights the row is then measured at the view's width and the locator told, which can
// shift the rows below it.
void SListView::Fill(int row, SItemPanel* panel) {
  panel->SetItemIndex(row);
  panel->SetSelected(row == sel_);
  adapter_->getView(row, panel, GetTemplate());
  if (!locator_->IsFixHeight()) {
    const RECT rc = GetViewRect();
    const SIZE want = adapter_->getViewDesiredSize(row, panel, rc.right - rc.left, -1);
    locator_->SetItemHeight(row, want.cy);
  }
  panel->Invalidate();
}

void SListView::UpdateVisibleItems() {
  // Changing the view height or filling rows can lead back here through the scroll and layout
  // hooks; the running loop already covers such calls.
  if (placing_) return;
  placing_ = true;
  RowRange range;
  // A flexible locator learns heights while filling, which may bring more rows in: settle.
  for (int round = 0; round < 8; ++round) {
    SetViewHeight(locator_->GetTotalHeight());
    range = adapter_ ? VisibleRows(*locator_, GetScrollPos(true), ExtentHeight()) : RowRange{};
    std::vector<SItemPanel*> leaving;  // reused first, so a page scroll makes no panel
    for (auto it = shown_.begin(); it != shown_.end();) {
      if (range.Contains(it->first)) {
        ++it;
      } else {
        leaving.push_back(it->second);
        it = shown_.erase(it);
      }
    }
    bool filled = false;
    for (int row = range.first; row < range.last; ++row) {
      if (shown_.count(row)) continue;
      const int type = adapter_->getItemViewType(row, 0);  // one type a row, whatever its state
      SItemPanel* panel = pool_.Take(type, &leaving);
      shown_[row] = panel;
      Fill(row, panel);
      filled = true;
    }
    for (SItemPanel* p : leaving) pool_.Give(p);
    // With fixed heights one round is enough. Example without dividers: extent 100, default height
    // 50, real height 20. Round one fills rows 0 and 1, round two rows 2 and 3, round three row 4,
    // and round four finds nothing new and ends.
    if (!filled || locator_->IsFixHeight()) break;
  }
  shown_range_ = range;
  placing_ = false;
  PlacePanels();
}

void SListView::PlacePanels() {
  const RECT rc = GetViewRect();
  const int64_t scroll = GetScrollPos(true);
  for (auto& [row, panel] : shown_) {
    // Example: view top 10, row position 60 and scroll 40 put the panel at 30.
    const int top = static_cast<int>(rc.top + locator_->Item2Position(row) - scroll);
    const RECT want{rc.left, top, rc.right, top + locator_->GetItemHeight(row)};
    if (panel->GetWindowRect() != want || !panel->IsFloat()) panel->Move(want);
  }
}

// UpdateVisibleItems skips rows that already have a panel, so changed data has to be filled in
// here. Panels outside the new range go to the pool unfilled, which keeps the adapter from being
// asked for rows it no longer has.
void SListView::RefillShown() {
  if (!adapter_) {
    UpdateVisibleItems();
    return;
  }
  SetViewHeight(locator_->GetTotalHeight());
  const RowRange range = VisibleRows(*locator_, GetScrollPos(true), ExtentHeight());
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (range.Contains(it->first)) {
      Fill(it->first, it->second);
      ++it;
    } else {
      pool_.Give(it->second);
      it = shown_.erase(it);
    }
  }
  UpdateVisibleItems();
  Invalidate();
}

void SListView::onChanged() {
  if (lock_) {
    pending_ = true;
    return;
  }
  const int count = adapter_ ? adapter_->getCount() : 0;
  locator_->SetCount(count);
  // The selection is a row number, not an item: it stays on the same number when rows are inserted
  // above it, and is cleared silently when the list becomes too short.
  if (sel_ >= count) sel_ = -1;
  RefillShown();
}

// Builds the rows from new panels instead of refilling the old ones. The panels go even while the
// view is locked; only the refill waits.
void SListView::onInvalidated() {
  for (auto& [row, panel] : shown_) pool_.Drop(panel);
  shown_.clear();
  pool_.DropSpare();
  onChanged();
}

void SListView::OnItemChanged(int position) {
  if (lock_) {
    pending_ = true;
    return;
  }
  auto it = shown_.find(position);
  // A row off screen needs nothing now, as it is filled when it scrolls in.
  if (it == shown_.end() || !adapter_) return;
  const int old_height = locator_->GetItemHeight(position);
  Fill(position, it->second);
  if (locator_->GetItemHeight(position) != old_height) UpdateVisibleItems();
}

void SListView::UnlockUpdate() {
  // Locks nest: after two locks and a change, the first unlock only counts down to 1 and the
  // second refills. An unlock without a lock is ignored.
  if (lock_ == 0 || --lock_ > 0 || !pending_) return;
  pending_ = false;
  onChanged();
}

void SListView::SetSel(int row, bool notify) {
  const int count = adapter_ ? adapter_->getCount() : 0;
  if (row < 0 || row >= count) row = -1;
  const int old = sel_;
  if (notify) {
    EventLVSelChanging changing(this, old, row);
    FireEvent(changing);
    if (changing.bCancel) return;
  }
  // Checked only after the changing event, so choosing the selected row again still raises 15100
  // but not 15101.
  if (row == old) return;
  sel_ = row;
  if (SItemPanel* p = GetItemPanel(old)) p->SetSelected(false);
  if (SItemPanel* p = GetItemPanel(row)) p->SetSelected(true);
  if (notify) {
    EventLVSelChanged changed(this, old, row);
    FireEvent(changed);
  }
}

SItemPanel* SListView::GetItemPanel(int row) const {
  auto it = shown_.find(row);
  return it == shown_.end() ? nullptr : it->second;
}

void SListView::EnsureVisible(int row) {
  if (!adapter_ || row < 0 || row >= locator_->GetCount()) return;
  const int64_t top = locator_->Item2Position(row);
  const int64_t bottom = top + locator_->GetItemHeight(row);
  const int64_t scroll = GetScrollPos(true);
  const int extent = ExtentHeight();
  // Example with 20-pixel rows, no divider and extent 100: from scroll 0, row 7 ends at 160, so
  // the scroll becomes 60; from there row 1 starts at 20, so it becomes 20.
  if (top < scroll)
    SetScrollPos(true, static_cast<int>(top), true);
  else if (bottom > scroll + extent)
    SetScrollPos(true, static_cast<int>(bottom - extent), true);
}

int SListView::HitRow(POINT pt) const {
  const RECT rc = GetViewRect();
  if (!sarnovel::platform::PtInRect(rc, pt) || locator_->GetCount() == 0) return -1;
  const int64_t y = pt.y - rc.top + GetScrollPos(true);
  const int row = locator_->Position2Item(y);
  // The locator's row may end above the point, in a divider or past the last row; that counts as
  // no hit.
  return y < locator_->Item2Position(row) + locator_->GetItemHeight(row) ? row : -1;
}

void SListView::OnItemClick(SItemPanel* item) { SetSel(static_cast<int>(item->GetItemIndex()), true); }

COLORREF SListView::GetItemBkgnd(const SItemPanel* item) const { return ItemBkgnd(item->IsSelected()); }

void SListView::OnChildrenLaidOut() {
  if (placing_) return;
  UpdateVisibleItems();
}

void SListView::OnScaleChanged(int scale) {
  SViewPanel::OnScaleChanged(scale);
  // Divider pixels depend on the scale, so the template's locator is rebuilt and the shown rows
  // are filled and measured again.
  if (!custom_locator_) {
    MakeLocator();
    RefillShown();
  }
}

}  // namespace SOUI
