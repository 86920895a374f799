/*
 * Carries a header click through the adapter's sort, places rows again when columns change, and
 * draws what surrounds the row panels: dividers, horizontal bar, selection band and drop line. The
 * panels in visible_ are the shared state: column changes move them, and painting reads their
 * rectangles. A rebuild put off through rebuild_pending_ runs at the start of OnPaint, so the
 * dividers are drawn against fresh rows. The band and the drop line come from PaintOverlay, which
 * reads the band and drag fields but changes none of them.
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

// --- header

bool SMCListViewEx::OnHeaderClick(EventArgs* e) {
  if (!adapter_ || !header_) return false;
  auto* click = static_cast<EventHeaderClick*>(e);
  const int n = header_->GetItemCount();
  // Flags are indexed by iOrder, the column number the adapter knows, not by the slot in the
  // header. If column 2 stands in slot 0, its sort state goes from slot 0 into flags[2], and the
  // loop after OnSort maps it back the same way.
  std::vector<UINT> flags(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    const SHDITEM* item = header_->GetItem(i);
    if (item->iOrder >= 0 && item->iOrder < n) flags[item->iOrder] = item->iSort;
  }
  const SHDITEM* clicked = header_->GetItem(click->iItem);
  if (!clicked) return false;
  if (adapter_->OnSort(clicked->iOrder, flags.data(), n)) {
    for (int i = 0; i < n; ++i) {
      const int order = header_->GetItem(i)->iOrder;
      if (order >= 0 && order < n) header_->SetItemSort(i, flags[order]);
    }
    onDataSetChanged();
  }
  return false;
}

void SMCListViewEx::OnColumnsChanged() {
  UpdateScrollBars();
  PlaceHeader();
  for (SItemPanel* p : visible_) PlaceRow(p, static_cast<int>(p->GetItemIndex()));
  PlaceHolder();
  Invalidate();
}

int SMCListViewEx::InsertColumn(int index, std::u16string_view text, SLayoutSize width, uintptr_t data) {
  if (!header_) return -1;
  const int at = header_->InsertItem(index, text, width, 0, data);
  UpdateScrollBars();
  return at;
}

bool SMCListViewEx::DeleteColumn(int index) {
  if (!header_ || !header_->DeleteItem(index)) return false;
  UpdateScrollBars();
  return true;
}

bool SMCListViewEx::SetColumnVisible(int index, bool visible) {
  if (!header_ || !header_->SetItemVisible(index, visible)) return false;
  OnColumnsChanged();
  return header_->IsItemVisible(index);
}

// --- layout and painting

void SMCListViewEx::OnChildrenLaidOut() {
  // Rows refilled here would ask for another layout; only a new size rebuilds them.
  const RECT r = GetWindowRect();
  if (updating_ || r == laid_out_) return;
  // The size is stored before the refill, so a layout that the refilled rows ask for finds it
  // unchanged and returns early.
  laid_out_ = r;
  UpdateScrollBars();
  PlaceHeader();
  UpdateVisibleItems();
}

void SMCListViewEx::OnScaleChanged(int scale) {
  SPanel::OnScaleChanged(scale);
  if (locator_) onDataSetChanged();
}

RECT SMCListViewEx::GetBandRect() const {
  const RECT band{std::min(band_start_.x, band_end_.x), std::min(band_start_.y, band_end_.y),
                  std::max(band_start_.x, band_end_.x), std::max(band_start_.y, band_end_.y)};
  return Intersect(band, GetRowsRect());
}

// The configured alpha scales the colour's own: 128 with drop_bk_alpha_ 128 gives 128 * 128 / 256
// = 64. The value 255 is handled first, since dividing by 256 would turn an opaque 255 into 254.
COLORREF SMCListViewEx::GetBandFillColor() const {
  if (drop_bk_alpha_ == 255) return drop_bk_color_;
  const int alpha = GetAValue(drop_bk_color_) * (drop_bk_alpha_ & 0xFF) / 256;
  return (drop_bk_color_ & 0x00FFFFFF) | (static_cast<COLORREF>(alpha) << 24);
}

void SMCListViewEx::OnPaint(IRenderTarget* rt) {
  if (rebuild_pending_) UpdateVisibleItems();
  SPanel::OnPaint(rt);
  ISkinObj* divider = divider_skin_.empty() || !KitServices() ? nullptr : KitServices()->GetSkin(divider_skin_);
  const int div = locator_ ? locator_->GetDividerSize() : 0;
  if (divider && div > 0) {
    const RECT rows = GetRowsRect();
    // The first and last panels may reach past the rows' area, so the clip keeps their dividers
    // off the header and the bar.
    rt->PushClipRect(rows);
    for (SItemPanel* p : visible_) {
      const RECT r = p->GetWindowRect();
      divider->DrawByState(rt, RECT{r.left, r.bottom, r.right, r.bottom + div}, 0);
    }
    if (holder_) {
      const RECT r = holder_->GetWindowRect();
      divider->DrawByState(rt, RECT{r.left, r.bottom, r.right, r.bottom + div}, 0);
    }
    rt->PopClip();
  }
  if (h_bar_) {
    IKitServices* app = KitServices();
    ISkinObj* skin = app ? app->GetSkin(u"_skin.sys.hscrollbar") : nullptr;
    if (skin) {
      skin->DrawByState(rt, HorzBarRect(), 0);
      skin->DrawByState(rt, HorzThumbRect(), 0);
    } else {
      rt->FillSolidRect(HorzBarRect(), RGBA(0xE8, 0xE8, 0xE8, 0xFF));
      rt->FillSolidRect(HorzThumbRect(), RGBA(0xA0, 0xA0, 0xA0, 0xFF));
    }
  }
}

void SMCListViewEx::PaintOverlay(IRenderTarget* rt) {
  if (band_active_) {
    const RECT band = GetBandRect();
    if (!pw::IsRectEmpty(band)) {
      rt->FillSolidRect(band, GetBandFillColor());
      // Edges only where the band's own edge lies inside the rows' area.
      const RECT rows = GetRowsRect();
      const RECT whole{std::min(band_start_.x, band_end_.x), std::min(band_start_.y, band_end_.y),
                       std::max(band_start_.x, band_end_.x), std::max(band_start_.y, band_end_.y)};
      const COLORREF line = drop_bk_color_;
      if (whole.top >= rows.top) rt->FillSolidRect(RECT{band.left, band.top, band.right, band.top + 1}, line);
      if (whole.bottom <= rows.bottom)
        rt->FillSolidRect(RECT{band.left, band.bottom - 1, band.right, band.bottom}, line);
      if (whole.left >= rows.left) rt->FillSolidRect(RECT{band.left, band.top, band.left + 1, band.bottom}, line);
      if (whole.right <= rows.right) rt->FillSolidRect(RECT{band.right - 1, band.top, band.right, band.bottom}, line);
    }
  }
  if (drag_active_ && drop_row_ >= 0) {
    if (SItemPanel* p = GetItemPanel(drop_row_)) {
      const RECT r = p->GetWindowRect();
      // For a row from 100 to 130 and a line height of 4, the line covers 100 to 104 when dropping
      // above and 126 to 130 when dropping below, so it stays inside the row.
      const int y = drop_above_ ? r.top : r.bottom - drop_line_height_;
      rt->FillSolidRect(Intersect(RECT{r.left, y, r.right, y + drop_line_height_}, GetClientRect()), swap_line_color_);
    }
  }
}

}  // namespace SOUI
