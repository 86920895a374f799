/*
 * Lays out a row of columns and turns mouse input into resizing, reordering, sort clicks and
 * hover. The columns stand in items_ in the order they are drawn, and no position is stored:
 * painting, hit testing and dropping add up the widths of the visible columns to the left. A press
 * records its column and starting point in OnLButtonDown, moves are handled in ProcessSwndMessage,
 * and OnLButtonUp settles what the gesture was and raises its event.
 */
#include "kit/control/header.h"

#include <algorithm>
#include <cstdlib>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/res/ui_def.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

// With an edge at 100 the grip is x 96 to 103.
constexpr int kDividerGrip = 4;  // px either side of a column's right edge that resize it
// Travel has to exceed this: 4 px is still a click, 5 px begins a swap.
constexpr int kSwapThreshold = 4;

// Hex has to be read to its last character: "0x1F" gives 31, "0x1G" no value.
std::optional<int> ParseIntOrHex(std::u16string_view v) {
  v = TrimBlanks(v);
  if (v.size() > 2 && v[0] == u'0' && (v[1] == u'x' || v[1] == u'X')) {
    const std::string s = U8(v.substr(2));
    char* end = nullptr;
    const unsigned long n = std::strtoul(s.c_str(), &end, 16);
    if (end == s.c_str() || *end) return std::nullopt;
    return static_cast<int>(n);
  }
  return ParseInt(v);
}

}  // namespace

// The skin names ask for a repaint unless loading. The three flags take a non-zero number as true;
// a value that does not parse fails and leaves the flag as it was.
HRESULT SHeaderCtrl::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"itemSkin") || EqualsNoCase(name, u"sortSkin")) {
    (EqualsNoCase(name, u"itemSkin") ? item_skin_ : sort_skin_) = SStringW(value);
    if (!loading) Invalidate();
    return S_OK;
  }
  if (EqualsNoCase(name, u"fixWidth") || EqualsNoCase(name, u"itemSwapEnable") || EqualsNoCase(name, u"sortHeader")) {
    auto v = ParseIntOrHex(value);
    if (!v) return E_FAIL;
    (EqualsNoCase(name, u"fixWidth")         ? fix_width_
     : EqualsNoCase(name, u"itemSwapEnable") ? swap_enable_
                                             : sort_header_) = *v != 0;
    return S_FALSE;
  }
  return SWindow::SetAttribute(name, value, loading);
}

ISkinObj* SHeaderCtrl::ItemSkin() const {
  return item_skin_.empty() || !KitServices() ? nullptr : KitServices()->GetSkin(item_skin_);
}
ISkinObj* SHeaderCtrl::SortSkin() const {
  return sort_skin_.empty() || !KitServices() ? nullptr : KitServices()->GetSkin(sort_skin_);
}

// The index is clamped, so -1 inserts at the front and a large one appends; the place really used
// is returned. iOrder is the count before the insertion, the next free number, wherever the column
// lands.
int SHeaderCtrl::InsertItem(int index, std::u16string_view text, SLayoutSize width, UINT sort, uintptr_t data) {
  SHDITEM item;
  item.mask = 0xFFFFFFFF;
  item.text = SStringW(text);
  item.cx = width;
  item.iSort = sort;
  item.lParam = data;
  item.iOrder = GetItemCount();
  index = std::clamp(index, 0, GetItemCount());
  items_.insert(items_.begin() + index, item);
  Invalidate();
  return index;
}

bool SHeaderCtrl::DeleteItem(int index) {
  if (!GetItem(index)) return false;
  const int order = items_[index].iOrder;
  items_.erase(items_.begin() + index);
  // Orders stay a permutation of 0..n-1.
  for (SHDITEM& i : items_)
    if (i.iOrder > order) --i.iOrder;
  // Both are indices into items_, which the erase may have shifted.
  pressed_ = hot_ = -1;
  Invalidate();
  return true;
}

void SHeaderCtrl::DeleteAllItems() {
  items_.clear();
  pressed_ = hot_ = -1;
  Invalidate();
}

// The pointer goes into items_, so an insertion or deletion can leave it dangling.
const SHDITEM* SHeaderCtrl::GetItem(int index) const {
  return index >= 0 && index < GetItemCount() ? &items_[index] : nullptr;
}

bool SHeaderCtrl::SetItemWidth(int index, SLayoutSize width) {
  SHDITEM* item = MutableItem(index);
  if (!item) return false;
  item->cx = width;
  Invalidate();
  return true;
}

// A hidden column counts as 0 px, which drops it out of the sums, while cx keeps its width for
// when it is shown again.
int SHeaderCtrl::GetItemWidth(int index) const {
  const SHDITEM* item = GetItem(index);
  return item && item->bVisible ? std::max(0, item->cx.ToPixel(GetScale())) : 0;
}

bool SHeaderCtrl::SetItemSort(int index, UINT flag) {
  SHDITEM* item = MutableItem(index);
  if (!item) return false;
  item->iSort = flag;
  Invalidate();
  return true;
}

bool SHeaderCtrl::SetItemVisible(int index, bool visible) {
  SHDITEM* item = MutableItem(index);
  if (!item) return false;
  item->bVisible = visible;
  Invalidate();
  return true;
}

bool SHeaderCtrl::IsItemVisible(int index) const {
  const SHDITEM* item = GetItem(index);
  return item && item->bVisible;
}

RECT SHeaderCtrl::GetItemRect(int index) const {
  if (!IsItemVisible(index)) return {};
  const RECT c = GetClientRect();
  // Summed in 64 bits and capped at the end, so huge widths do not overflow. Widths 50, 80
  // (hidden) and 60 from x 0 put the third column at 50 to 110.
  int64_t x = c.left;
  for (int i = 0; i < index; ++i) x += GetItemWidth(i);
  const int left = static_cast<int>(std::min<int64_t>(x, INT32_MAX));
  const int right = static_cast<int>(std::min<int64_t>(x + GetItemWidth(index), INT32_MAX));
  return {left, c.top, right, c.bottom};
}

int SHeaderCtrl::GetTotalWidth() const {
  int64_t total = 0;
  for (int i = 0; i < GetItemCount(); ++i) total += GetItemWidth(i);
  return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

// The grip is tested before the body and the left column wins: with widths 100 and 60 from x 0, x
// 102 is the divider of column 0 and x 104 the body of column 1.
int SHeaderCtrl::HitTest(POINT pt, bool* divider) const {
  if (divider) *divider = false;
  const RECT c = GetClientRect();
  if (pt.y < c.top || pt.y >= c.bottom) return -1;
  int64_t x = c.left;
  for (int i = 0; i < GetItemCount(); ++i) {
    const int w = GetItemWidth(i);
    // Without this a hidden first column would still offer a grip at the header's left end.
    if (!IsItemVisible(i)) continue;
    const int64_t right = x + w;
    if (pt.x >= right - kDividerGrip && pt.x < right + kDividerGrip) {
      if (divider) *divider = true;
      return i;
    }
    if (pt.x >= x && pt.x < right) return i;
    x = right;
  }
  return -1;
}

const char16_t* SHeaderCtrl::CursorAt(POINT pt) const {
  bool divider = false;
  return !fix_width_ && HitTest(pt, &divider) >= 0 && divider ? u"sizewe" : nullptr;
}

void SHeaderCtrl::ReadItem(pugi::xml_node node, SHDITEM* item) {
  item->mask = 0xFFFFFFFF;
  item->text = SUiDef::Get().GetString(TrimBlanks(U16(node.text().get())));
  // A missing width reads as "50"; an unreadable one becomes 50 in the default unit.
  item->cx = ParseLayoutSize(U16(node.attribute("width").as_string("50"))).value_or(SLayoutSize{50, GetDefaultUnit()});
  item->lParam = static_cast<uintptr_t>(node.attribute("userData").as_ullong(0));
  item->iSort = node.attribute("sortFlag").as_uint(0);
  item->bVisible = node.attribute("visible").as_bool(true);
}

void SHeaderCtrl::LoadItems(pugi::xml_node items) {
  int order = 0;
  for (pugi::xml_node n : items.children("item")) {
    SHDITEM item;
    ReadItem(n, &item);
    item.iOrder = order++;
    items_.push_back(item);
  }
}

void SHeaderCtrl::OnInitFinished(pugi::xml_node node) {
  if (pugi::xml_node items = node.child("items")) LoadItems(items);
  for (pugi::xml_node child : node.children()) {
    // Text and comments are passed over, and "items" holds columns, not a child window.
    if (child.type() != pugi::node_element || std::string_view(child.name()) == "items") continue;
    if (SWindow* w = CreateWindowByName(U16(child.name()))) {
      InsertChild(w);
      w->InitFromXml(child);
    }
  }
}

void SHeaderCtrl::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt, true);
  BeforePaintEx(rt);
  for (int i = 0; i < GetItemCount(); ++i)
    if (items_[i].bVisible) DrawItem(rt, GetItemRect(i), items_[i]);
}

void SHeaderCtrl::DrawItem(IRenderTarget* rt, RECT rect, const SHDITEM& item) {
  if (ISkinObj* skin = ItemSkin()) skin->DrawByState(rt, rect, static_cast<int>(item.state));
  const SStringW text = KitServices() ? KitServices()->tr(item.text, GetTrCtx()) : item.text;
  RECT text_rect = rect;
  DrawText(rt, text, &text_rect, DT_SINGLELINE | DT_VCENTER);
  DrawSortGlyph(rt, rect, item);
}

// The glyph sits 2 px from the edge away from the text: in a column from 0 to 100 a glyph 8 wide
// starts at 90, or at 2 when the text is right-aligned.
void SHeaderCtrl::DrawSortGlyph(IRenderTarget* rt, const RECT& rect, const SHDITEM& item) {
  ISkinObj* sort = SortSkin();
  if (item.iSort == 0 || !sort) return;
  const SIZE sz = sort->GetSkinSize();
  const int top = rect.top + (rect.bottom - rect.top - sz.cy) / 2;
  const int left = (GetTextAlign() & DT_RIGHT) ? rect.left + 2 : rect.right - sz.cx - 2;
  sort->DrawByState(rt, RECT{left, top, left + sz.cx, top + sz.cy}, item.iSort == 1 ? 0 : 1);
}

void SHeaderCtrl::OnSizeChanged() {
  EventHeaderRelayout e(this);
  FireEvent(e);
}

void SHeaderCtrl::OnChildrenLaidOut() {
  const RECT r = GetWindowRect();
  const SIZE now{r.right - r.left, r.bottom - r.top};
  if (now.cx == laid_out_.cx && now.cy == laid_out_.cy) return;
  // Recorded before the event, so a handler that causes another layout at the same size does not
  // raise it again.
  laid_out_ = now;
  OnSizeChanged();
}

void SHeaderCtrl::SetItemState(int index, UINT state) {
  SHDITEM* item = MutableItem(index);
  if (!item || item->state == state) return;
  item->state = state;
  InvalidateRect(GetItemRect(index));
}

// Widths 100 and 60 from x 0 have their middles at 50 and 130: x 40 gives 0, x 120 gives 1 and x
// 140 gives 2, the end.
int SHeaderCtrl::DropIndex(int x) const {
  // The first visible column whose middle lies right of x; the end when none.
  for (int i = 0; i < GetItemCount(); ++i) {
    if (!IsItemVisible(i)) continue;
    const RECT r = GetItemRect(i);
    if (x < r.left + (r.right - r.left) / 2) return i;
  }
  return GetItemCount();
}

bool SHeaderCtrl::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg != pw::WM_MOUSEMOVE) return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
  const POINT pt{pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)};
  result = 0;
  if (resizing_) {
    // Measured from the press and not from the last move, so a width held at 0 grows again only
    // once the cursor is back past that point.
    const int width = std::max(0, press_width_ + pt.x - press_x_);
    SHDITEM& item = items_[pressed_];
    // Kept in the column's unit, so a later scale change keeps the dragged width.
    const int scale = item.cx.unit == LayoutUnit::px ? 100 : GetScale();
    // A drag to 90 px at scale 150 stores 60, or 90 for a column kept in px.
    item.cx.value = width * 100.0 / scale;
    EventHeaderItemChanging e(this, pressed_, width);
    FireEvent(e);
    Invalidate();
    return true;
  }
  if (pressed_ >= 0) {
    // Once begun, a swap stays one even if the cursor comes back to where it started.
    if (swap_enable_ && std::abs(pt.x - press_x_) > kSwapThreshold) swapping_ = true;
    return true;
  }
  bool divider = false;
  const int hit = HitTest(pt, &divider);
  if (hit != hot_) {
    SetItemState(hot_, WndState_Normal);
    hot_ = hit;
    SetItemState(hot_, WndState_Hover);
  }
  return true;
}

void SHeaderCtrl::OnLButtonDown(POINT pt) {
  bool divider = false;
  const int hit = HitTest(pt, &divider);
  if (hit < 0) return;
  pressed_ = hit;
  press_x_ = pt.x;
  press_width_ = GetItemWidth(hit);
  // With fixed widths a press on the divider counts as a press on the column.
  resizing_ = divider && !fix_width_;
  swapping_ = false;
  if (!resizing_) SetItemState(hit, WndState_PushDown);
}

void SHeaderCtrl::OnLButtonUp(POINT pt) {
  // Cleared before the events below are raised, so a handler finds no press under way.
  const int pressed = std::exchange(pressed_, -1);
  if (pressed < 0 || pressed >= GetItemCount()) return;
  if (std::exchange(resizing_, false)) {
    EventHeaderItemChanged e(this, pressed, GetItemWidth(pressed));
    FireEvent(e);
    return;
  }
  SetItemState(pressed, WndState_Normal);
  if (std::exchange(swapping_, false)) {
    int to = DropIndex(pt.x);
    // Dragging A past the middle of B in A B C gives 2, which becomes 1 once A is out: B A C. A
    // dropped on its own right half gives 1, then 0, and nothing moves.
    if (to > pressed) --to;  // the column leaves its own place first
    if (to != pressed) {
      const SHDITEM moved = items_[pressed];
      items_.erase(items_.begin() + pressed);
      items_.insert(items_.begin() + to, moved);
      Invalidate();
      EventHeaderItemSwap e(this, pressed, to);
      FireEvent(e);
    }
    return;
  }
  bool divider = false;
  // A release over another column is no click.
  if (sort_header_ && HitTest(pt, &divider) == pressed) {
    EventHeaderClick e(this, pressed);
    FireEvent(e);
  }
}

// Only the hover ends here; a press under way keeps its column.
void SHeaderCtrl::OnMouseLeave() {
  SetItemState(hot_, WndState_Normal);
  hot_ = -1;
}

}  // namespace SOUI
