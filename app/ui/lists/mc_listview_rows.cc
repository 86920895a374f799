/*
 * Keeps just enough row panels to fill the visible area and moves them between rows as the list
 * scrolls. Scroll changes arrive in OnScrollPosChanged, which refills visible_ through
 * UpdateVisibleItems; that takes panels from the previous set or from pools_, lets the adapter
 * fill them, and places them along with their cells. Panels left over go back to pools_ hidden.
 * The updating_ flag stops a refill from starting another one, and also turns UpdateScrollBars
 * into a no-op while it is set. Selection works on row numbers, and touches a panel only if the
 * row has one at the moment.
 */
#include "app/ui/lists/mc_listview_ex.h"

#include <algorithm>
#include <cstdlib>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/values/color.h"
#include "kit/view/slistview.h"
#include "platform/win/input_state.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

// --- scroll bars

void SMCListViewEx::UpdateScrollBars() {
  if (updating_) return;
  const RECT c = GetContentRect();
  const int a = header_ ? header_->GetTotalWidth() : 0;
  const int b = ContentHeight();
  const int w = c.right - c.left;
  const int h = std::max<int>(0, c.bottom - c.top - HeaderPx());
  const int sb = BarPx();
  bool h_bar = false;
  int v_range = 0;
  // The two bars depend on each other, as each takes room from the other's axis. With 295 px of
  // rows in 300 px, a 10 px bar and columns wider than the view, 295 + 10 no longer fits, so the
  // second branch gives both bars. With 200 px of rows only the horizontal one appears.
  if (b <= h && (b + sb <= h || a <= w || !h_allowed_)) {
    h_bar = h_allowed_ && a > w;
  } else {
    h_bar = h_allowed_ && w - sb < a;
    // The panel's page is the whole content: the range carries the header and the bar strip.
    if (v_allowed_) v_range = b + HeaderPx() + (h_bar ? sb : 0);
  }
  h_bar_ = h_bar;
  SetScrollRange(v_range);
  if (!h_bar_) h_pos_ = 0;
  SetScrollPosH(h_pos_);
  Invalidate();
}

bool SMCListViewEx::SetScrollPosH(int pos) {
  const int total = header_ ? header_->GetTotalWidth() : 0;
  const RECT rows = GetRowsRect();
  const int max = h_bar_ ? std::max<int>(0, total - (rows.right - rows.left)) : 0;
  // UpdateScrollBars passes the current position back in, so this clamp also pulls it in when
  // columns shrink: with 500 px of columns over 400 px of rows, 150 becomes 100.
  pos = std::clamp(pos, 0, max);
  if (pos == h_pos_) return false;
  h_pos_ = pos;
  PlaceHeader();
  for (SItemPanel* p : visible_) PlaceRow(p, static_cast<int>(p->GetItemIndex()));
  PlaceHolder();
  Invalidate();
  return true;
}

void SMCListViewEx::PlaceHeader() {
  if (!header_) return;
  const RECT c = GetContentRect();
  const int width = std::max<int>(c.right - c.left, header_->GetTotalWidth());
  const RECT want{c.left - h_pos_, c.top, c.left - h_pos_ + width, c.top + HeaderPx()};
  if (header_->GetWindowRect() != want || !header_->IsFloat()) header_->Move(want);
  const RECT rows = GetRowsRect();
  if (rows_box_->GetWindowRect() != rows || !rows_box_->IsFloat()) rows_box_->Move(rows);
  const RECT over = Intersect(c, GetViewRect());
  if (overlay_->GetWindowRect() != over || !overlay_->IsFloat()) overlay_->Move(over);
}

// --- rows

SItemPanel* SMCListViewEx::TakePanel(int type, std::map<int, SItemPanel*>* old, std::vector<SItemPanel*>* leaving,
                                     int row) {
  // The row's own panel is the first choice, as it already shows this row. A panel whose view type
  // changed stays in old, and UpdateVisibleItems hands it to the pool after the loop.
  if (auto it = old->find(row); it != old->end() && it->second->GetViewType() == type) {
    SItemPanel* p = it->second;
    old->erase(it);
    return p;
  }
  auto reuse = std::find_if(leaving->begin(), leaving->end(), [&](SItemPanel* p) { return p->GetViewType() == type; });
  if (reuse != leaving->end()) {
    SItemPanel* p = *reuse;
    leaving->erase(reuse);
    return p;
  }
  std::vector<SItemPanel*>& pool = pools_[type];
  if (!pool.empty()) {
    SItemPanel* p = pool.back();
    pool.pop_back();
    p->SetVisible(true);
    return p;
  }
  auto* p = new SItemPanel(this, type);
  rows_box_->InsertChild(p);
  p->SetScale(GetScale());
  p->SubscribeEvent(EVT_ITEMPANEL_CLICK, [this](EventArgs* e) {
    auto* panel = static_cast<SItemPanel*>(e->sender);
    const int index = static_cast<int>(panel->GetItemIndex());
    if (panel->IsClass(u"itempanel") && panel != holder_ && index != current_) SetSel(index);
    return false;
  });
  return p;
}

// A pooled panel keeps its children for the next row of the same view type, so hover, focus,
// selection and check must be cleared here or they would show up on that row.
void SMCListViewEx::GivePanel(SItemPanel* panel) {
  panel->ModifyState(false, false);
  panel->SSendMessage(pw::WM_KILLFOCUS);
  panel->SetSelected(false);
  panel->SetCheck(false);
  panel->SetVisible(false);
  pools_[panel->GetViewType()].push_back(panel);
}

void SMCListViewEx::PlaceRow(SItemPanel* panel, int row) {
  const RECT want = GetItemRect(row);
  if (panel->GetWindowRect() != want || !panel->IsFloat()) panel->Move(want);
  PlaceColumns(panel);
}

void SMCListViewEx::PlaceColumns(SItemPanel* panel) {
  if (!header_ || !adapter_) return;
  const RECT row = panel->GetWindowRect();
  // Cells take their left and right edges from the header items. The shift carries them from the
  // header's position to the row's, so both line up after horizontal scrolling.
  const int shift = row.left - header_->GetClientRect().left;
  for (int i = 0; i < header_->GetItemCount(); ++i) {
    const SHDITEM* item = header_->GetItem(i);
    SWindow* cell = panel->FindChildByName(adapter_->GetColumnName(item->iOrder), 1);
    if (!cell) continue;
    if (!item->bVisible) {
      cell->SetVisible(false);
      continue;
    }
    cell->SetVisible(true);
    const RECT col = header_->GetItemRect(i);
    const RECT want{col.left + shift, row.top, col.right + shift, row.bottom};
    if (cell->GetWindowRect() != want || !cell->IsFloat()) cell->Move(want);
  }
}

void SMCListViewEx::PlaceHolder() {
  if (!holder_) return;
  const int index = GetHolderIndex();
  const RECT rows = GetRowsRect();
  const int width = header_ ? header_->GetTotalWidth() : rows.right - rows.left;
  int height = locator_->GetItemHeight(0);
  if (!locator_->IsFixHeight()) height = holder_->GetDesiredSize(width, -1).cy;
  // Item2Position gives the place the row at index would have without a holder. The holder takes
  // that place, and RowContentTop moves that row and the later ones down by HolderPitch.
  const int64_t top = rows.top + locator_->Item2Position(index) - GetScrollPos();
  const int left = GetContentRect().left - h_pos_;
  const RECT want{left, static_cast<int>(top), left + width, static_cast<int>(top + height)};
  if (holder_->GetWindowRect() != want || !holder_->IsFloat()) holder_->Move(want);
  PlaceColumns(holder_);
}

void SMCListViewEx::UpdateVisibleItems() {
  if (updating_ || !locator_) return;
  updating_ = true;
  rebuild_pending_ = false;
  // With flexible heights, measuring rows changes the total height, which can change the bars and
  // so the rows in view. The loop repeats until the total holds still, and eight rounds bound it
  // if it never does. Fixed heights need one round.
  for (int round = 0; round < 8; ++round) {
    std::map<int, SItemPanel*> old;
    for (SItemPanel* p : visible_) old[static_cast<int>(p->GetItemIndex())] = p;
    visible_.clear();
    const int hovered = hovered_ ? static_cast<int>(hovered_->GetItemIndex()) : -1;
    hovered_ = nullptr;
    const int count = adapter_ ? locator_->GetCount() : 0;
    const int64_t pos = GetScrollPos();
    const int64_t bottom = pos + VisibleHeight();
    const int holder_index = GetHolderIndex();
    const int64_t total_before = locator_->GetTotalHeight();
    first_visible_ = count > 0 ? locator_->Position2Item(pos) : -1;
    // Rows pushed down by the holder may start above the scroll position.
    if (first_visible_ > 0 && holder_ && first_visible_ >= holder_index) --first_visible_;
    std::vector<int> rows;
    for (int row = std::max(first_visible_, 0); count > 0 && row < count; ++row) {
      const int64_t top = RowContentTop(row, holder_index);
      if (top >= bottom) break;
      if (top + locator_->GetItemHeight(row) > pos) rows.push_back(row);
    }
    // Panels of rows that went out of view serve the rows that came in, so a page scroll
    // makes no panel.
    std::vector<SItemPanel*> leaving;
    for (auto it = old.begin(); it != old.end();) {
      if (std::binary_search(rows.begin(), rows.end(), it->first)) {
        ++it;
      } else {
        leaving.push_back(it->second);
        it = old.erase(it);
      }
    }
    for (int row : rows) {
      const bool selected = adapter_->IsItemSelected(row);
      const DWORD state = (row == hovered ? kItemStateHover : 0) | (selected ? kItemStateChecked : 0);
      SItemPanel* panel = TakePanel(adapter_->getItemViewType(row, state), &old, &leaving, row);
      panel->SetItemIndex(row);
      panel->ModifyState(row == hovered, false);
      panel->SetSelected(selected);
      panel->SetCheck(selected);
      if (row == hovered) hovered_ = panel;
      adapter_->getView(row, panel, template_.document_element());
      MakeTransparent(panel);
      const int width = header_ ? header_->GetTotalWidth() : GetRowsRect().right - GetRowsRect().left;
      if (!locator_->IsFixHeight())
        locator_->SetItemHeight(row, adapter_->getViewDesiredSize(row, panel, width, -1).cy);
      PlaceRow(panel, row);
      visible_.push_back(panel);
    }
    for (auto& [row, panel] : old) leaving.push_back(panel);
    if (!visible_.empty()) first_visible_ = static_cast<int>(visible_.front()->GetItemIndex());
    PlaceHolder();
    for (SItemPanel* panel : leaving) GivePanel(panel);
    if (locator_->IsFixHeight() || locator_->GetTotalHeight() == total_before) break;
    // UpdateScrollBars returns at once while updating_ is set, so the flag is lifted for this call
    // only.
    updating_ = false;
    UpdateScrollBars();
    updating_ = true;
  }
  updating_ = false;
  Invalidate();
}

SItemPanel* SMCListViewEx::GetItemPanel(int row) const {
  for (SItemPanel* p : visible_)
    if (p->GetItemIndex() == row) return p;
  return nullptr;
}

int SMCListViewEx::GetPanelCount() const {
  size_t n = visible_.size();
  for (const auto& [type, list] : pools_) n += list.size();
  return static_cast<int>(n);
}

SItemPanel* SMCListViewEx::PanelAt(POINT pt) const {
  if (!pw::PtInRect(GetRowsRect(), pt)) return nullptr;
  if (holder_ && pw::PtInRect(holder_->GetWindowRect(), pt)) return holder_;
  return RowPanelAt(pt);
}

SItemPanel* SMCListViewEx::RowPanelAt(POINT pt) const {
  if (!pw::PtInRect(GetRowsRect(), pt)) return nullptr;
  for (SItemPanel* p : visible_)
    if (pw::PtInRect(p->GetWindowRect(), pt)) return p;
  return nullptr;
}

int SMCListViewEx::RowAt(POINT pt) const {
  SItemPanel* p = RowPanelAt(pt);
  return p ? static_cast<int>(p->GetItemIndex()) : -1;
}

// --- selection

void SMCListViewEx::SetSel(int row, bool notify) {
  const int count = locator_ ? locator_->GetCount() : 0;
  if (row < 0) row = -1;
  if (row >= count) return;
  const int old = current_;
  // The new row is stored, and told to the adapter, before the changing event, so a handler that
  // asks sees the new state. A cancel puts both back.
  current_ = row;
  if (adapter_) adapter_->SetCurrentItem(row);
  if (notify) {
    EventLVSelChanging changing(this, old, row);
    FireEvent(changing);
    if (changing.bCancel) {
      current_ = old;
      if (adapter_) adapter_->SetCurrentItem(old);
      return;
    }
  }
  if (row == old) return;
  if (SItemPanel* p = GetItemPanel(old)) {
    p->SetCheck(false);
    p->SSendMessage(pw::WM_KILLFOCUS);
    p->Invalidate();
  }
  if (SItemPanel* p = GetItemPanel(row)) {
    p->SetCheck(true);
    p->Invalidate();
  }
  if (notify) {
    EventLVSelChanged changed(this, old, row);
    FireEvent(changed);
  }
}

void SMCListViewEx::EnsureVisible(int row) {
  if (!locator_ || row < 0 || row >= locator_->GetCount()) return;
  const int64_t pos = GetScrollPos();
  const int h = VisibleHeight();
  const int64_t top = locator_->Item2Position(row);
  const int64_t bottom = top + locator_->GetItemHeight(row) + locator_->GetDividerSize();
  if (top < pos) {
    SetScrollPos(static_cast<int>(top));
  } else if (row == locator_->GetCount() - 1) {
    // The scroll range includes the holder's pitch, which Item2Position leaves out, so the last
    // row scrolls to the very end instead of to its computed bottom.
    if (bottom > pos + h) SetScrollPos(GetScrollMax());
  } else if (bottom > pos + h) {
    SetScrollPos(static_cast<int>(bottom - h));
  }
}

void SMCListViewEx::OnItemClick(SItemPanel*) {}

COLORREF SMCListViewEx::GetItemBkgnd(const SItemPanel*) const { return CR_INVALID; }

// --- scrolling

void SMCListViewEx::OnScrollPosChanged(int old_pos, int new_pos) {
  UpdateVisibleItems();
  if (band_active_) FollowBand(old_pos, new_pos);
  Invalidate();
}

void SMCListViewEx::ScrollLines(int lines) {
  if (!locator_) return;
  const int pos = GetScrollPos();
  // At the end of the range the position does not move and no scroll notification refreshes the
  // band, so it is followed here with two equal positions.
  if (!SetScrollPos(pos + lines * locator_->GetScrollLineSize()) && band_active_) FollowBand(pos, pos);
}

void SMCListViewEx::FollowBand(int old_pos, int new_pos) {
  if (!adapter_) return;
  POINT cursor = band_end_;
  if (ISwndContainer* c = GetContainer(); c && c->GetHostHwnd()) {
    pw::GetCursorPos(&cursor);
    pw::ScreenToClient(c->GetHostHwnd(), &cursor);
  }
  const RECT rows = GetRowsRect();
  const int row = RowAt(POINT{band_start_.x, cursor.y});
  int target = row;
  // Past the upper edge the band reaches to the first visible row. Elsewhere without a row it
  // takes the last one, but only if the list scrolled or the band already has an anchor; a band
  // begun on empty space would otherwise pick that row at once.
  if (target < 0 && !visible_.empty()) {
    if (cursor.y < rows.top)
      target = static_cast<int>(visible_.front()->GetItemIndex());
    else if (old_pos != new_pos || adapter_->GetBandState().anchor != -1)
      target = static_cast<int>(visible_.back()->GetItemIndex());
  }
  if (target >= 0) adapter_->ExtendBandSelection(target);
  // The start point is tied to the content: scrolling from 100 to 130 moves a start at y 50 to y
  // 20.
  band_start_.y += old_pos - new_pos;
  band_end_ = cursor;
  for (SItemPanel* p : visible_) {
    const bool sel = adapter_->IsItemSelected(static_cast<int>(p->GetItemIndex()));
    p->SetSelected(sel);
    p->SetCheck(sel);
  }
  overlay_->Invalidate();
}

}  // namespace SOUI
