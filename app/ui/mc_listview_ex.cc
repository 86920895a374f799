/*
 * Shows an adapter's rows in a scrolling list with header columns, using a small set of reused row
 * panels. The XML node sets up the templates, the item locator, the header and an optional holder
 * panel; SetAdapter needs that locator and then starts the first fill. Data, size and scroll
 * changes end in UpdateVisibleItems, which rebuilds visible_, while the locator turns rows into
 * positions. Mouse messages come to the view first, which uses them for band selection, dragging
 * and hovering and then passes them to the row under the mouse. Painting of the band and the drop
 * line is left to an overlay window above the rows.
 */
#include "app/ui/mc_listview_ex.h"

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

namespace {

constexpr UINT VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_TAB = 0x09;

// Base 0 lets the prefix choose the number system: "16" and "0x10" both give 16, and "010" gives
// 8. The whole text must be used up, so "12px" and blank text give no value.
std::optional<int> ParseIntOrHex(std::u16string_view v) {
  const std::string s = U8(TrimBlanks(v));
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const long n = std::strtol(s.c_str(), &end, 0);
  if (*end) return std::nullopt;
  return static_cast<int>(n);
}

// Only "0" and "false" in any case mean false; other text, even an empty one, means true.
bool ParseBoolText(std::u16string_view v) {
  v = TrimBlanks(v);
  return !(v == u"0" || EqualsNoCase(v, u"false"));
}

// GetKeyState sets the high bit of a 16-bit value while the key is down, which makes it negative.
bool KeyDown(int vk) { return pw::GetKeyState(vk) < 0; }

// Rectangles that do not meet give one with its edges crossed, not a zero one, so a caller has to
// test for emptiness before using its size.
RECT Intersect(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Paints what lies over the rows: the band and the drop line.
class SMcOverlay : public SWindow {
 public:
  // The overlay covers the rows, so it must let mouse messages through to the view. The view
  // pointer is borrowed: the overlay is the view's child.
  explicit SMcOverlay(SMCListViewEx* view) : view_(view) { SetAttribute(u"msgTransparent", u"1"); }

 protected:
  void OnPaint(IRenderTarget* rt) override { view_->PaintOverlay(rt); }

 private:
  SMCListViewEx* view_;
};

}  // namespace

// --- observer

void SMCListViewDataSetObserverEx::onChanged() { view_->onDataSetChanged(); }
void SMCListViewDataSetObserverEx::onInvalidated() { view_->onDataSetInvalidated(); }
// One row's change refreshes everything, as a changed row may change the holder's place.
void SMCListViewDataSetObserverEx::OnItemChanged(int) { view_->onDataSetChanged(); }

// --- view

SMCListViewEx::SMCListViewEx() : observer_(this) {
  rows_box_ = new SWindow();
  rows_box_->SetAttribute(u"msgTransparent", u"1");
  InsertChild(rows_box_);
  overlay_ = new SMcOverlay(this);
  InsertChild(overlay_);
  SubscribeEvent(EVT_KILLFOCUS, [this](EventArgs* e) {
    // The sender is compared because only the view's own loss of focus may end a band or a drag.
    if (e->sender == this) OnFocusLost();
    return false;
  });
  SubscribeEvent(EVT_SETFOCUS, [this](EventArgs* e) {
    if (e->sender != this) return false;
    if (SItemPanel* p = CurrentPanel()) p->SSendMessage(pw::WM_SETFOCUS);
    return false;
  });
}

SMCListViewEx::~SMCListViewEx() {
  // The adapter is held by a plain pointer and is called here, so it must outlive the view or be
  // unbound first with SetAdapter(nullptr).
  if (adapter_) adapter_->unregisterDataSetObserver(&observer_);
}

// The three helpers write their target only after the value has been parsed, so a bad value gives
// E_FAIL and leaves the old setting. While loading, no layout or repaint is requested, because
// OnInitFinished asks for a layout at the end.
HRESULT SMCListViewEx::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  auto size_attr = [&](SLayoutSize* out) {
    auto v = ParseLayoutSize(value);
    if (!v) return E_FAIL;
    *out = *v;
    if (!loading) RequestRelayout();
    return S_FALSE;
  };
  auto int_attr = [&](int* out) {
    auto v = ParseIntOrHex(value);
    if (!v) return E_FAIL;
    *out = *v;
    return S_FALSE;
  };
  auto color_attr = [&](COLORREF* out) {
    if (TrimBlanks(value).empty()) return E_FAIL;  // an empty value keeps the colour
    auto c = ParseColor(value);
    if (!c) return E_FAIL;
    *out = *c;
    return S_FALSE;
  };
  if (EqualsNoCase(name, u"headerHeight")) return size_attr(&header_height_);
  if (EqualsNoCase(name, u"dividerSize")) return size_attr(&divider_size_);
  if (EqualsNoCase(name, u"hotTrack")) return int_attr(&hot_track_);
  if (EqualsNoCase(name, u"wantTab")) return int_attr(&want_tab_);
  if (EqualsNoCase(name, u"canSwapItem")) return int_attr(&can_swap_);
  if (EqualsNoCase(name, u"dropBkAlpha")) return int_attr(&drop_bk_alpha_);
  if (EqualsNoCase(name, u"colorSwapLine")) return color_attr(&swap_line_color_);
  if (EqualsNoCase(name, u"colorDropBk")) return color_attr(&drop_bk_color_);
  if (EqualsNoCase(name, u"droplineheight")) {
    const HRESULT hr = int_attr(&drop_line_height_);
    if (!loading) Invalidate();
    return hr;
  }
  if (EqualsNoCase(name, u"dividerSkin")) {
    divider_skin_ = SStringW(value);
    if (!loading) Invalidate();
    return S_OK;
  }
  if (EqualsNoCase(name, u"hscrollshow") || EqualsNoCase(name, u"vscrollshow")) {
    (EqualsNoCase(name, u"hscrollshow") ? h_allowed_ : v_allowed_) = ParseBoolText(value);
    if (!loading) UpdateScrollBars();
    return S_FALSE;
  }
  return SPanel::SetAttribute(name, value, loading);
}

// The order matters. Child windows are made first so that the header can be found among them, the
// template then gives the locator, and the holder goes into rows_box_. The overlay and the header
// are moved to the end last, when the other children are in place.
void SMCListViewEx::OnInitFinished(pugi::xml_node node) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view tag = child.name();
    if (tag == "template" || tag == "template_holder") continue;
    if (SWindow* w = CreateWindowByName(U16(tag))) {
      InsertChild(w);
      w->InitFromXml(child);
    }
  }
  if (pugi::xml_node t = node.child("template")) {
    template_.reset();
    template_.append_copy(t);
    const int divider = DividerPx();
    auto height = ParseLayoutSize(U16(t.attribute("itemHeight").as_string("")));
    // A positive itemHeight makes all rows the same height. A missing, unreadable or zero one
    // chooses the flexible locator, which starts from defHeight, or 30dp, until UpdateVisibleItems
    // has measured a row.
    if (height && height->ToPixel(GetScale()) > 0) {
      SetItemLocator(std::make_unique<SListViewItemLocatorFix>(height->ToPixel(GetScale()), divider));
    } else {
      const SLayoutSize def =
          ParseLayoutSize(U16(t.attribute("defHeight").as_string("30dp"))).value_or(SLayoutSize{30, LayoutUnit::dp});
      SetItemLocator(std::make_unique<SListViewItemLocatorFlex>(def.ToPixel(GetScale()), divider));
    }
  }
  for (SWindow* c : GetChildren()) {
    // The first header control among the children is taken; without one header_ stays null, and
    // rows are as wide as the rows' area.
    if (auto* h = dynamic_cast<SHeaderCtrl*>(c)) {
      header_ = h;
      break;
    }
  }
  if (header_) {
    header_->SubscribeEvent(EVT_HEADER_CLICK, [this](EventArgs* e) { return OnHeaderClick(e); });
    header_->SubscribeEvent(EVT_HEADER_ITEMCHANGING, [this](EventArgs*) {
      OnColumnsChanged();
      return false;
    });
    header_->SubscribeEvent(EVT_HEADER_ITEMSWAP, [this](EventArgs*) {
      OnColumnsChanged();
      return false;
    });
  }
  if (pugi::xml_node t = node.child("template_holder")) {
    holder_template_.reset();
    holder_template_.append_copy(t);
    // The holder is no data row: its children come straight from its own template, getView never
    // fills it, and it is kept out of visible_ and pools_.
    holder_ = new SItemPanel(this, -1);
    rows_box_->InsertChild(holder_);
    holder_->SetScale(GetScale());
    holder_->CreateChildren(holder_template_.document_element());
    MakeTransparent(holder_);
  }
  // The band and the header paint above the rows.
  RemoveChild(overlay_);
  InsertChild(overlay_);
  if (header_) {
    RemoveChild(header_);
    InsertChild(header_);
  }
  RequestRelayout();
}

// Called after each getView, since the adapter may have added children that would otherwise take
// the mouse themselves.
void SMCListViewEx::MakeTransparent(SWindow* w) {
  // The view takes every mouse message over the rows and hands it to the row itself.
  if (!w->IsMsgTransparent()) w->SetAttribute(u"msgTransparent", u"1");
  for (SWindow* c : w->GetChildren()) MakeTransparent(c);
}

void SMCListViewEx::SetItemLocator(std::unique_ptr<IListViewItemLocator> locator) {
  locator_ = std::move(locator);
  if (locator_ && adapter_) onDataSetChanged();
}

// Old panels are destroyed and not pooled, as their children were built by the former adapter. The
// new adapter sees the template before it is registered and asked for rows. The current row is
// reset without an event, and a null adapter leaves an empty list.
bool SMCListViewEx::SetAdapter(IMcListAdapterEx* adapter) {
  if (!locator_) return false;
  if (adapter_) adapter_->unregisterDataSetObserver(&observer_);
  DestroyPanels();
  adapter_ = adapter;
  current_ = -1;
  if (adapter_) {
    adapter_->InitByTemplate(template_.document_element());
    adapter_->registerDataSetObserver(&observer_);
  }
  onDataSetChanged();
  return true;
}

void SMCListViewEx::DestroyPanels() {
  // The pointer may refer to one of the panels destroyed below, so it is cleared first. The holder
  // is not destroyed and is placed again by the next refill.
  hovered_ = nullptr;
  for (SItemPanel* p : visible_) rows_box_->DestroyChild(p);
  visible_.clear();
  for (auto& [type, list] : pools_)
    for (SItemPanel* p : list) rows_box_->DestroyChild(p);
  pools_.clear();
  first_visible_ = -1;
}

// The row count goes to the locator first, because the content height, the bars and the visible
// rows are computed from it. A current row past the new end is dropped without an event.
void SMCListViewEx::onDataSetChanged() {
  if (!locator_) return;
  const int count = adapter_ ? adapter_->getCount() : 0;
  locator_->SetCount(count);
  if (current_ >= count) current_ = -1;
  UpdateScrollBars();
  PlaceHeader();
  UpdateScrollBars();
  UpdateVisibleItems();
}

// Puts the refill off until the next paint, so several calls in a row cost one refill. The row
// count is not read again here; a change in the number of rows needs onDataSetChanged.
void SMCListViewEx::onDataSetInvalidated() {
  rebuild_pending_ = true;
  Invalidate();
}

// A row without a panel needs nothing, as it is filled when it comes into view. With flexible
// heights new content may push the rows below it, so the whole visible set is rebuilt.
void SMCListViewEx::UpdateVisibleItem(int row) {
  SItemPanel* panel = GetItemPanel(row);
  if (!panel || !adapter_) return;
  if (!locator_->IsFixHeight()) {
    UpdateVisibleItems();
    return;
  }
  adapter_->getView(row, panel, template_.document_element());
  MakeTransparent(panel);
  panel->Invalidate();
}

// --- geometry

int SMCListViewEx::HeaderPx() const { return header_height_.ToPixel(GetScale()); }
int SMCListViewEx::DividerPx() const { return std::max(0, divider_size_.ToPixel(GetScale())); }
int SMCListViewEx::BarPx() const { return ScaleLength(10, GetScale()); }

int SMCListViewEx::GetHeaderHeight() const { return HeaderPx(); }

// The holder is counted as one more row of row 0's height plus a divider, also when heights are
// flexible.
int64_t SMCListViewEx::HolderPitch() const {
  if (!holder_ || !locator_) return 0;
  return locator_->GetItemHeight(0) + locator_->GetDividerSize();
}

int SMCListViewEx::ContentHeight() const {
  if (!locator_) return 0;
  // Half of the int range leaves room for the header and bar heights that UpdateScrollBars adds to
  // this value.
  return static_cast<int>(std::min<int64_t>(locator_->GetTotalHeight() + HolderPitch(), INT32_MAX / 2));
}

// Depends on h_bar_, so the bars must be up to date before it is used. A content height of 324
// with a 24 px header and a 10 px bar leaves 290.
int SMCListViewEx::VisibleHeight() const {
  const RECT c = GetContentRect();
  return std::max<int>(0, c.bottom - c.top - HeaderPx() - (h_bar_ ? BarPx() : 0));
}

// The limits on top and bottom keep the rectangle from turning inside out when the view is lower
// than its header and bar.
RECT SMCListViewEx::GetRowsRect() const {
  RECT r = GetViewRect();
  r.top = std::min<LONG>(r.bottom, r.top + HeaderPx());
  if (h_bar_) r.bottom = std::max<LONG>(r.top, r.bottom - BarPx());
  return r;
}

// Finds the last slot that shows in the view. With a pitch of 31 and a height of 300, nine slots
// fit whole and slot 9 shows in part, so the index is 9. A height of 310 fits exactly ten, and the
// subtraction keeps it at 9 and not at the hidden slot 10. Scrolling adds the whole pitches
// passed, and the clamp puts the holder right after the last row of a short list.
int SMCListViewEx::GetHolderIndex() const {
  if (!holder_ || !locator_) return -1;
  const int64_t pitch = HolderPitch();
  if (pitch <= 0) return locator_->GetCount();
  const int64_t h = VisibleHeight();
  int64_t index = h / pitch + GetScrollPos() / pitch - (h % pitch == 0 ? 1 : 0);
  return static_cast<int>(std::clamp<int64_t>(index, 0, locator_->GetCount()));
}

// Rows before the holder keep the locator's position; the row at its index and later ones move
// down by one pitch to make room.
int64_t SMCListViewEx::RowContentTop(int row, int holder_index) const {
  int64_t top = locator_->Item2Position(row);
  if (holder_ && holder_index >= 0 && row >= holder_index) top += HolderPitch();
  return top;
}

// Gives window coordinates and depends on the scroll positions, the bar and the holder, so a
// result is stale once one of them changes. A row out of range gives an empty rectangle.
RECT SMCListViewEx::GetItemRect(int row) const {
  if (!locator_ || row < 0 || row >= locator_->GetCount()) return {};
  const RECT rows = GetRowsRect();
  const int width = header_ ? header_->GetTotalWidth() : rows.right - rows.left;
  const int64_t top = rows.top + RowContentTop(row, GetHolderIndex()) - GetScrollPos();
  const int left = GetContentRect().left - h_pos_;
  return {left, static_cast<int>(top), left + width, static_cast<int>(top + locator_->GetItemHeight(row))};
}

RECT SMCListViewEx::HorzBarRect() const {
  if (!h_bar_) return {};
  const RECT c = GetContentRect();
  const RECT v = GetViewRect();
  return {c.left, std::max<LONG>(c.top, c.bottom - BarPx()), v.right, c.bottom};
}

// With a rail and a page of 400 and columns of 1000, the thumb is 160 wide. At h_pos_ 300 of at
// most 600 it stands at 240 * 300 / 600 = 120. The products are 64-bit so that wide columns cannot
// overflow, and the thumb never gets shorter than the bar is thick unless the rail itself is.
RECT SMCListViewEx::HorzThumbRect() const {
  const RECT bar = HorzBarRect();
  const int rail = bar.right - bar.left;
  const int total = header_ ? header_->GetTotalWidth() : 0;
  if (rail <= 0 || total <= 0) return {};
  const int page = GetRowsRect().right - GetRowsRect().left;
  const int thumb = std::min(rail, std::max<int>(BarPx(), static_cast<int>(int64_t{rail} * page / total)));
  const int max = std::max(0, total - page);
  const int left = bar.left + (max > 0 ? static_cast<int>(int64_t{rail - thumb} * h_pos_ / max) : 0);
  return {left, bar.top, left + thumb, bar.bottom};
}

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
  // First case: the rows fit, either with room to spare for a horizontal bar or with no need of
  // one. Otherwise the rows are taken to need vertical scrolling, and the columns are tested
  // against the width less a vertical bar: with w 400 and sb 10, columns of 395 already bring the
  // horizontal bar.
  if (b <= h && (b + sb <= h || a <= w || !h_allowed_)) {
    h_bar = h_allowed_ && a > w;
  } else {
    h_bar = h_allowed_ && w - sb < a;
    // The panel's page is the whole content: the range carries the header and the bar strip.
    if (v_allowed_) v_range = b + HeaderPx() + (h_bar ? sb : 0);
  }
  // h_bar_ is stored before the range is set, because the range may move the position, and the
  // refill that follows reads it through VisibleHeight and GetRowsRect.
  h_bar_ = h_bar;
  SetScrollRange(v_range);
  if (!h_bar_) h_pos_ = 0;
  SetScrollPosH(h_pos_);
  Invalidate();
}

// Header, rows and holder move together, since each subtracts h_pos_ from its left edge. Existing
// panels are only moved; no row is filled again.
bool SMCListViewEx::SetScrollPosH(int pos) {
  const int total = header_ ? header_->GetTotalWidth() : 0;
  const RECT rows = GetRowsRect();
  const int max = h_bar_ ? std::max<int>(0, total - (rows.right - rows.left)) : 0;
  pos = std::clamp(pos, 0, max);
  if (pos == h_pos_) return false;
  h_pos_ = pos;
  PlaceHeader();
  for (SItemPanel* p : visible_) PlaceRow(p, static_cast<int>(p->GetItemIndex()));
  PlaceHolder();
  Invalidate();
  return true;
}

// Also places the rows' box and the overlay, so it has to run after h_bar_ is settled. The header
// spans at least the content width, and Move is skipped for a window that already floats at the
// right place.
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
  // Tries the cheapest source first: the row's own panel, one from a row that left the view, a
  // hidden one from the pool, and only then a new one. Each must match the view type, because its
  // children were built for that type.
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
    // The row is read at the time of the click, as the same panel serves different rows over its
    // life.
    const int index = static_cast<int>(panel->GetItemIndex());
    if (panel->IsClass(u"itempanel") && panel != holder_ && index != current_) SetSel(index);
    return false;
  });
  return p;
}

// Clears what belonged to the former row before the panel is hidden. TakePanel shows it again, and
// UpdateVisibleItems sets the new row's index and state.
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
  // With the header and the row both starting at -50 the shift is 0, and a header item's
  // horizontal edges serve the cell unchanged.
  const int shift = row.left - header_->GetClientRect().left;
  for (int i = 0; i < header_->GetItemCount(); ++i) {
    const SHDITEM* item = header_->GetItem(i);
    // The adapter names the cell by iOrder while the rectangle comes from slot i, so a cell
    // follows its column when header items are swapped.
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
  // A flexible holder is measured by its own content at the column width, although the room kept
  // for it is HolderPitch.
  if (!locator_->IsFixHeight()) height = holder_->GetDesiredSize(width, -1).cy;
  const int64_t top = rows.top + locator_->Item2Position(index) - GetScrollPos();
  const int left = GetContentRect().left - h_pos_;
  const RECT want{left, static_cast<int>(top), left + width, static_cast<int>(top + height)};
  if (holder_->GetWindowRect() != want || !holder_->IsFloat()) holder_->Move(want);
  PlaceColumns(holder_);
}

// Refills the view in one pass: note the old panels by row, list the rows that touch the visible
// range, take, fill, measure and place a panel for each, then pool the rest. It does nothing when
// called from within itself, so an adapter that triggers a refresh from getView cannot cause
// endless recursion.
void SMCListViewEx::UpdateVisibleItems() {
  if (updating_ || !locator_) return;
  updating_ = true;
  rebuild_pending_ = false;
  for (int round = 0; round < 8; ++round) {
    std::map<int, SItemPanel*> old;
    for (SItemPanel* p : visible_) old[static_cast<int>(p->GetItemIndex())] = p;
    visible_.clear();
    // The hover is carried over by row number, because the row may come back with a different
    // panel. If it left the view, hovered_ stays null.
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
      // Rows that end at or above the scroll position are skipped: at position 60 a row from 30 to
      // 60 is out and one from 60 to 90 is in.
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
    // A changed total can alter the bars and with them the visible rows, so another round follows,
    // up to eight in all.
    if (locator_->IsFixHeight() || locator_->GetTotalHeight() == total_before) break;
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

// Counts shown and pooled panels but not the holder. Scrolling back and forth should leave this
// number steady, as panels are reused.
int SMCListViewEx::GetPanelCount() const {
  size_t n = visible_.size();
  for (const auto& [type, list] : pools_) n += list.size();
  return static_cast<int>(n);
}

// Includes the holder, which is tested before the rows; RowPanelAt and RowAt ignore it, so
// selection and dragging never see it as a row. Points over the header or the bar give null.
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

// Scrolls by the least amount. With position 0, a height of 300 and a 30 px row at 310 plus a 1 px
// divider, the bottom is 341 and the position becomes 41. A row above the view is brought to the
// top.
void SMCListViewEx::EnsureVisible(int row) {
  if (!locator_ || row < 0 || row >= locator_->GetCount()) return;
  const int64_t pos = GetScrollPos();
  const int h = VisibleHeight();
  const int64_t top = locator_->Item2Position(row);
  const int64_t bottom = top + locator_->GetItemHeight(row) + locator_->GetDividerSize();
  if (top < pos) {
    SetScrollPos(static_cast<int>(top));
  } else if (row == locator_->GetCount() - 1) {
    if (bottom > pos + h) SetScrollPos(GetScrollMax());
  } else if (bottom > pos + h) {
    SetScrollPos(static_cast<int>(bottom - h));
  }
}

void SMCListViewEx::OnItemClick(SItemPanel*) {}

COLORREF SMCListViewEx::GetItemBkgnd(const SItemPanel*) const { return CR_INVALID; }

// --- scrolling

void SMCListViewEx::OnScrollPosChanged(int old_pos, int new_pos) {
  // The panels are rebuilt before the band follows, since FollowBand looks up rows in visible_.
  UpdateVisibleItems();
  if (band_active_) FollowBand(old_pos, new_pos);
  Invalidate();
}

void SMCListViewEx::ScrollLines(int lines) {
  if (!locator_) return;
  const int pos = GetScrollPos();
  if (!SetScrollPos(pos + lines * locator_->GetScrollLineSize()) && band_active_) FollowBand(pos, pos);
}

// Extends the band after a scroll step. Such steps come from a timer and carry no mouse position,
// so the cursor is read from the system; without a host window the last known band end is used.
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
  if (target < 0 && !visible_.empty()) {
    if (cursor.y < rows.top)
      target = static_cast<int>(visible_.front()->GetItemIndex());
    else if (old_pos != new_pos || adapter_->GetBandState().anchor != -1)
      target = static_cast<int>(visible_.back()->GetItemIndex());
  }
  if (target >= 0) adapter_->ExtendBandSelection(target);
  // Only the start moves with the content. The end stays at the mouse, so the band grows by the
  // distance scrolled.
  band_start_.y += old_pos - new_pos;
  band_end_ = cursor;
  for (SItemPanel* p : visible_) {
    const bool sel = adapter_->IsItemSelected(static_cast<int>(p->GetItemIndex()));
    p->SetSelected(sel);
    p->SetCheck(sel);
  }
  overlay_->Invalidate();
}

// --- mouse

void SMCListViewEx::SetHovered(SItemPanel* panel) {
  if (panel == hovered_) return;
  if (hovered_) {
    hovered_->ModifyState(false, false);
    hovered_->SSendMessage(pw::WM_MOUSELEAVE);
    hovered_->Invalidate();
  }
  // hovered_ is updated before SetSel, so code run by the selection events finds the new panel
  // here.
  hovered_ = panel;
  if (hovered_) {
    hovered_->ModifyState(true, false);
    hovered_->Invalidate();
    // Hot tracking: the row under the mouse is the current row.
    const int row = static_cast<int>(hovered_->GetItemIndex());
    if (hot_track_ && hovered_ != holder_ && row != current_) SetSel(row);
  }
}

SwndToolTip SMCListViewEx::ToolTipAt(POINT pt) const {
  if (SItemPanel* p = adapter_ ? PanelAt(pt) : nullptr) return p->ToolTipAt(pt);
  return SPanel::ToolTipAt(pt);
}

bool SMCListViewEx::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case pw::WM_MOUSEMOVE:
    case pw::WM_LBUTTONDOWN:
    case pw::WM_LBUTTONUP:
    case pw::WM_LBUTTONDBLCLK:
    case pw::WM_RBUTTONDOWN:
    case pw::WM_RBUTTONUP: {
      const POINT pt{pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)};
      // The horizontal bar is the view's own.
      if (msg == pw::WM_LBUTTONDOWN && pw::PtInRect(HorzBarRect(), pt)) {
        const RECT thumb = HorzThumbRect();
        if (pw::PtInRect(thumb, pt)) {
          h_dragging_ = true;
          h_drag_offset_ = pt.x - thumb.left;
        } else {
          const int page = GetRowsRect().right - GetRowsRect().left;
          // A press beside the thumb moves by one page toward the mouse, and SetScrollPosH clamps
          // the result.
          SetScrollPosH(h_pos_ + (pt.x < thumb.left ? -page : page));
        }
        result = 0;
        return true;
      }
      if (h_dragging_) {
        if (msg == pw::WM_LBUTTONUP) h_dragging_ = false;
        const RECT bar = HorzBarRect(), thumb = HorzThumbRect();
        const int span = (bar.right - bar.left) - (thumb.right - thumb.left);
        const int total = header_ ? header_->GetTotalWidth() : 0;
        const int max = std::max<int>(0, total - (GetRowsRect().right - GetRowsRect().left));
        // Reverses the mapping of HorzThumbRect: with 240 px of thumb travel and a largest
        // position of 600, moving by 120 px gives 300. The offset stored at the press keeps the
        // grabbed spot of the thumb under the mouse. The release is handled here too, so its
        // position still counts.
        if (span > 0) SetScrollPosH(static_cast<int>(int64_t{pt.x - h_drag_offset_ - bar.left} * max / span));
        result = 0;
        return true;
      }
      if (adapter_) OnMouse(msg, wparam, lparam);
      return SPanel::ProcessSwndMessage(msg, wparam, lparam, result);
    }
    case pw::WM_MOUSELEAVE:
      // The mouse leaving the view produces no move that could clear the hover, so it is cleared
      // here.
      SetHovered(nullptr);
      return SPanel::ProcessSwndMessage(msg, wparam, lparam, result);
    case pw::WM_TIMER:
      if (wparam == kAutoScrollTimer) {
        // OnMouseMoveEx sets the flags from the mouse position, and EndBand clears them. With
        // neither set the tick does nothing.
        if (scroll_down_) ScrollLines(1);
        if (scroll_up_) ScrollLines(-1);
        result = 0;
        return true;
      }
      break;
    case pw::WM_KEYDOWN:
      if (OnKeyDown(static_cast<UINT>(wparam), lparam)) {
        result = 0;
        return true;
      }
      // The key was not used. The message is marked as not handled although the function returns
      // true, which keeps it from the panel's own processing.
      SetMsgHandled(false);
      return true;
    case pw::WM_KEYUP:
    case pw::WM_CHAR:
      if (SItemPanel* p = CurrentPanel()) {
        BOOL handled = FALSE;
        result = p->SSendMessage(msg, wparam, lparam, &handled);
        if (handled) return true;
      }
      break;
    case pw::WM_MOUSEWHEEL:
      // The current row first (a widget in it may scroll), then the view.
      if (SItemPanel* p = CurrentPanel()) {
        BOOL handled = FALSE;
        result = p->SSendMessage(msg, wparam, lparam, &handled);
        if (handled) return true;
      }
      break;
    case pw::WM_SETCURSOR: {
      // The row under the mouse names the cursor.
      const POINT pt{pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)};
      if (SItemPanel* p = adapter_ ? PanelAt(pt) : nullptr) {
        BOOL handled = FALSE;
        result = p->SSendMessage(msg, wparam, lparam, &handled);
        if (handled) return true;
      }
      break;
    }
    default:
      break;
  }
  return SPanel::ProcessSwndMessage(msg, wparam, lparam, result);
}

// The order matters: band and drag state are updated before the hover and before the row gets the
// message, while a release is handled after the row has seen it. During a drag the rows get no
// messages, so moving across them presses nothing.
void SMCListViewEx::OnMouse(UINT msg, WPARAM wparam, LPARAM lparam) {
  const POINT pt{pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)};
  if (msg == pw::WM_MOUSEMOVE && KeyDown(pw::VK_LBUTTON)) OnMouseMoveEx(pt, wparam, lparam);
  if (msg == pw::WM_LBUTTONDOWN && pw::PtInRect(GetRowsRect(), pt)) OnLButtonDownEx(pt, wparam, lparam);
  if (!adapter_) return;  // a handler may have unbound it
  SItemPanel* under = PanelAt(pt);
  SetHovered(under);
  if (!drag_active_) {
    if (under) {
      under->SSendMessage(msg, wparam, lparam);
    } else if (msg == pw::WM_LBUTTONDOWN || msg == pw::WM_RBUTTONDOWN) {
      // A press on empty space clears the current row.
      SetSel(-1);
    }
  }
  if (msg == pw::WM_LBUTTONUP) OnLButtonUpEx(pt, wparam, lparam);
}

void SMCListViewEx::OnMouseMoveEx(POINT pt, WPARAM, LPARAM) {
  const DWORD now = pw::GetTickCount();
  // Zero means no press is being timed. The times are unsigned, so the difference stays right when
  // the tick count wraps: from 0xFFFFFFF0 to 5 is 21. There is no timer behind this, so the delay
  // is noticed at the next mouse move.
  if (press_time_ && now - press_time_ > kDragDelayMs && can_swap_) drag_active_ = true;
  if (hold_time_ && now - hold_time_ > hold_delay_) {
    if (SItemPanel* p = RowPanelAt(pt)) adapter_->OnItemHold(p);
  }
  if (band_active_) {
    // The old area is invalidated before band_end_ changes, otherwise a shrinking band would leave
    // its former part on screen.
    overlay_->InvalidateRect(GetBandRect());
    band_end_ = pt;
    RECT grown = GetBandRect();
    grown = {grown.left - 1, grown.top - 1, grown.right + 1, grown.bottom + 1};
    overlay_->InvalidateRect(grown);
    int row = RowAt(pt);
    // When the mouse is beside the rows, the row at the same height is looked up at the band's
    // starting x instead.
    if (row < 0) row = RowAt(POINT{band_start_.x, pt.y});
    if (row >= 0) adapter_->ExtendBandSelection(row);
    for (SItemPanel* p : visible_) {
      const bool sel = adapter_->IsItemSelected(static_cast<int>(p->GetItemIndex()));
      p->SetSelected(sel);
      p->SetCheck(sel);
    }
    const RECT rows = GetRowsRect();
    scroll_up_ = pt.y < rows.top;
    scroll_down_ = pt.y >= rows.bottom;
    // One timer runs from the first band move until EndBand and ticks every 10 ms, so scrolling
    // goes on while the mouse is held still outside the rows.
    if (!timer_running_) timer_running_ = SetTimer(kAutoScrollTimer, 10);
  } else if (drag_active_) {
    drag_moved_ = true;
    SItemPanel* p = RowPanelAt(pt);
    drop_row_ = p ? static_cast<int>(p->GetItemIndex()) : -1;
    if (p) {
      const RECT r = p->GetWindowRect();
      // The middle of the row decides: in a row from 100 to 130, y 114 drops above it and y 115
      // below.
      drop_above_ = pt.y < r.top + (r.bottom - r.top) / 2;
      overlay_->Invalidate();
      const RECT rows = GetRowsRect();
      // A row that touches an edge of the rows' area scrolls the list by one line, so more drop
      // places come into view.
      if (r.bottom >= rows.bottom)
        ScrollLines(1);
      else if (r.top <= rows.top)
        ScrollLines(-1);
    }
  }
}

// Shift selects a range and Ctrl toggles one row, both committed at once and without a band. Both
// keys together, or another mouse button held down, change nothing. A plain press starts a band,
// unless it hits a selected row while can_swap_ is on, which prepares a drag instead.
void SMCListViewEx::OnLButtonDownEx(POINT pt, WPARAM, LPARAM) {
  const bool shift = KeyDown(pw::VK_SHIFT), ctrl = KeyDown(pw::VK_CONTROL);
  SItemPanel* panel = RowPanelAt(pt);
  const int row = panel ? static_cast<int>(panel->GetItemIndex()) : -1;
  if (shift && !ctrl) {
    if (row >= 0) {
      press_time_ = pw::GetTickCount();
      adapter_->SelectItemRange(row);
      for (SItemPanel* p : visible_) p->SetSelected(adapter_->IsItemSelected(static_cast<int>(p->GetItemIndex())));
      adapter_->CommitSelection();
    }
    return;
  }
  if (ctrl && !shift) {
    if (row >= 0) {
      press_time_ = pw::GetTickCount();
      adapter_->ToggleItemSelected(row);
      const bool sel = adapter_->IsItemSelected(row);
      panel->SetCheck(sel);
      panel->SetSelected(sel);
      panel->Invalidate();
      adapter_->CommitSelection();
    }
    return;
  }
  if (shift || ctrl || KeyDown(pw::VK_RBUTTON) || KeyDown(pw::VK_MBUTTON)) return;
  if (row < 0) {
    band_start_ = band_end_ = pt;
    band_active_ = true;
    // A plain press on empty space clears the old selection, and the band starts with no row.
    adapter_->SelectSingleItem(-1);
  } else if (adapter_->IsItemSelected(row) && can_swap_) {
    // The selection is left alone, since these rows are the ones to be moved. The drag itself
    // starts in OnMouseMoveEx after kDragDelayMs.
    drag_active_ = false;
    drag_moved_ = false;
    press_time_ = pw::GetTickCount();
  } else {
    SetSel(-1);
    band_start_ = band_end_ = pt;
    band_active_ = true;
    adapter_->SelectSingleItem(row);
    hold_time_ = pw::GetTickCount();
  }
  for (SItemPanel* p : visible_) {
    const bool sel = adapter_->IsItemSelected(static_cast<int>(p->GetItemIndex()));
    p->SetSelected(sel);
    p->SetCheck(sel);
  }
}

void SMCListViewEx::OnLButtonUpEx(POINT pt, WPARAM wparam, LPARAM lparam) {
  hold_time_ = 0;
  if (!KeyDown(pw::VK_SHIFT) && !KeyDown(pw::VK_CONTROL)) press_time_ = 0;
  if (drag_active_) {
    SItemPanel* under = PanelAt(pt);
    const bool on_holder = under && under == holder_;
    if (!drag_moved_ && under && !on_holder) {
      under->SSendMessage(pw::WM_LBUTTONDOWN, wparam, lparam);
      under->SSendMessage(pw::WM_LBUTTONUP, wparam, lparam);
    }
    // The drag state is cleared before the adapter is called, because moving rows may refresh the
    // view and the drop line must not refer to a former row.
    drag_active_ = false;
    drop_row_ = -1;
    overlay_->Invalidate();
    if (!on_holder) {
      int target = -1;
      if (under) {
        const RECT r = under->GetWindowRect();
        // The target is the position to insert before: over row 4 the upper half gives 4 and the
        // lower half gives 5. A release away from the rows gives -1, and one on the holder drops
        // nothing.
        target = static_cast<int>(under->GetItemIndex()) + (pt.y < r.top + (r.bottom - r.top) / 2 ? 0 : 1);
      }
      adapter_->DropSelectedItems(target);
    }
  }
  if (band_active_) EndBand();
  if (hovered_) hovered_->Invalidate();
}

// Ends a band for both release and loss of focus. The timer is stopped together with its flags,
// and the selection made so far is committed.
void SMCListViewEx::EndBand() {
  band_active_ = false;
  KillTimer(kAutoScrollTimer);
  timer_running_ = false;
  scroll_up_ = scroll_down_ = false;
  overlay_->Invalidate();
  if (adapter_) adapter_->CommitSelection();
}

// A band keeps its selection, but a drag is given up without moving rows. Capture is released only
// if the view itself holds it.
void SMCListViewEx::OnFocusLost() {
  if (band_active_) EndBand();
  drag_active_ = false;
  drop_row_ = -1;
  KillTimer(kAutoScrollTimer);
  timer_running_ = false;
  if (ISwndContainer* c = GetContainer(); c && c->GetCapture() == GetSwnd()) c->ReleaseCapture();
  if (SItemPanel* p = CurrentPanel()) p->SSendMessage(pw::WM_KILLFOCUS);
}

// --- keyboard

bool SMCListViewEx::OnKeyDown(UINT vk, LPARAM lparam) {
  // With wantTab set, the current row's widgets see each key before the list does, and a key they
  // handle goes no further.
  if (want_tab_) {
    if (SItemPanel* p = CurrentPanel()) {
      BOOL handled = FALSE;
      p->SSendMessage(pw::WM_KEYDOWN, vk, lparam, &handled);
      if (handled) return true;
    }
  }
  if (vk == pw::VK_ESCAPE || vk == pw::VK_RETURN) {
    // Escape and Return belong to the owner, such as a drop-down's host, and work without an
    // adapter. Without an owner they stay unhandled.
    SWindow* owner = GetOwner();
    if (!owner) return false;
    owner->SSendMessage(pw::WM_KEYDOWN, vk, lparam);
    return true;
  }
  if (!adapter_ || !locator_) return false;
  const int count = locator_->GetCount();
  int row = current_;
  switch (vk) {
    case pw::VK_DOWN:
      // Down from no current row goes to row 0 and stops at the last row. An empty list is caught
      // by the count test below.
      row = current_ < 0 ? 0 : std::min(count - 1, current_ + 1);
      break;
    case pw::VK_UP:
      if (current_ < 0) return true;
      row = std::max(0, current_ - 1);
      break;
    case VK_PRIOR:
    case VK_HOME:
    case VK_NEXT:
    case VK_END: {
      const int page = VisibleHeight();
      if (vk == VK_PRIOR) SetScrollPos(GetScrollPos() - page);
      if (vk == VK_NEXT) SetScrollPos(GetScrollPos() + page);
      if (vk == VK_HOME) SetScrollPos(0);
      if (vk == VK_END) SetScrollPos(GetScrollMax());
      if (visible_.empty()) return true;
      // The scroll above has already refilled visible_, so its ends are the rows of the new page.
      // Page Up and Home take the first, Page Down and End the last.
      row = static_cast<int>((vk == VK_PRIOR || vk == VK_HOME ? visible_.front() : visible_.back())->GetItemIndex());
      break;
    }
    case VK_TAB:
    default:
      return false;
  }
  if (count <= 0 || row < 0) return true;
  // Scrolling comes first, so that the row has a panel that SetSel can mark as checked.
  EnsureVisible(row);
  SetSel(row);
  return true;
}

// --- header

bool SMCListViewEx::OnHeaderClick(EventArgs* e) {
  if (!adapter_ || !header_) return false;
  auto* click = static_cast<EventHeaderClick*>(e);
  const int n = header_->GetItemCount();
  std::vector<UINT> flags(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    const SHDITEM* item = header_->GetItem(i);
    if (item->iOrder >= 0 && item->iOrder < n) flags[item->iOrder] = item->iSort;
  }
  const SHDITEM* clicked = header_->GetItem(click->iItem);
  if (!clicked) return false;
  // The adapter may rewrite the flags, for example to keep one sorted column. If it returns false,
  // neither the header's marks nor the rows are touched.
  if (adapter_->OnSort(clicked->iOrder, flags.data(), n)) {
    for (int i = 0; i < n; ++i) {
      const int order = header_->GetItem(i)->iOrder;
      if (order >= 0 && order < n) header_->SetItemSort(i, flags[order]);
    }
    onDataSetChanged();
  }
  return false;
}

// Column changes affect widths and cell places but not the data, so the panels are moved without
// asking the adapter to fill them again.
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
  // Reports the state the header ends up with, not merely that the call went through.
  return header_->IsItemVisible(index);
}

// --- layout and painting

void SMCListViewEx::OnChildrenLaidOut() {
  // Rows refilled here would ask for another layout; only a new size rebuilds them.
  const RECT r = GetWindowRect();
  if (updating_ || r == laid_out_) return;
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
  // Drags go in any direction, so the corners are sorted first. The cut to the rows' area keeps
  // the band off the header and the bar.
  const RECT band{std::min(band_start_.x, band_end_.x), std::min(band_start_.y, band_end_.y),
                  std::max(band_start_.x, band_end_.x), std::max(band_start_.y, band_end_.y)};
  return Intersect(band, GetRowsRect());
}

COLORREF SMCListViewEx::GetBandFillColor() const {
  if (drop_bk_alpha_ == 255) return drop_bk_color_;
  const int alpha = GetAValue(drop_bk_color_) * (drop_bk_alpha_ & 0xFF) / 256;
  return (drop_bk_color_ & 0x00FFFFFF) | (static_cast<COLORREF>(alpha) << 24);
}

void SMCListViewEx::OnPaint(IRenderTarget* rt) {
  // Performs the refill that onDataSetInvalidated put off, before the rectangles in visible_ are
  // used for the dividers.
  if (rebuild_pending_) UpdateVisibleItems();
  SPanel::OnPaint(rt);
  ISkinObj* divider = divider_skin_.empty() || !KitServices() ? nullptr : KitServices()->GetSkin(divider_skin_);
  const int div = locator_ ? locator_->GetDividerSize() : 0;
  if (divider && div > 0) {
    const RECT rows = GetRowsRect();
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
    // The bar uses the system skin if there is one and plain grey rectangles otherwise, so it
    // shows even without an application.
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
      // The uncut band is needed next to the cut one: after scrolling, a start at y -20 lies above
      // rows that begin at 24, and a line drawn at 24 would wrongly suggest that the band starts
      // there.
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
    // The target row may have scrolled out of view and have no panel, and then no line is drawn.
    if (SItemPanel* p = GetItemPanel(drop_row_)) {
      const RECT r = p->GetWindowRect();
      const int y = drop_above_ ? r.top : r.bottom - drop_line_height_;
      rt->FillSolidRect(Intersect(RECT{r.left, y, r.right, y + drop_line_height_}, GetClientRect()), swap_line_color_);
    }
  }
}

}  // namespace SOUI
