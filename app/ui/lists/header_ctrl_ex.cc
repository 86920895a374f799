/*
 * Implements a column header that can share its width among the columns and draws dividers and
 * padded text. LoadItems records the padding and, with "matchParent" on, the declared width of
 * each <item>; Distribute later works from those declared widths, not from the current ones, so
 * repeated resizing does not add up rounding errors. DrawItem paints one column and cuts the
 * divider strips off its rectangle before the skin and text are drawn.
 */
#include "app/ui/lists/header_ctrl_ex.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"

namespace SOUI {

namespace {

// Limits the value to the 32-bit range instead of letting the conversion wrap.
int ClampToInt(int64_t v) {
  return static_cast<int>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

HRESULT SHeaderCtrlEx::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"matchParent")) {
    const std::string s = U8(TrimBlanks(value));
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);  // decimal or 0x hex
    // Empty text or trailing characters, as in "1x", fail and leave the former setting.
    if (s.empty() || *end) return E_FAIL;
    match_parent_ = static_cast<int>(v);
    return S_FALSE;
  }
  if (EqualsNoCase(name, u"dividerSkin")) {
    divider_skin_ = SStringW(value);
    if (!loading) Invalidate();
    return S_OK;
  }
  if (EqualsNoCase(name, u"dividerRight")) {
    const std::u16string_view v = TrimBlanks(value);
    // Whatever is not "0" or "false" switches it on, an empty value included.
    divider_right_ = !(v == u"0" || EqualsNoCase(v, u"false"));
    if (!loading) Invalidate();
    return S_OK;
  }
  return SHeaderCtrl::SetAttribute(name, value, loading);
}

RECT SHeaderCtrlEx::GetItemPadding(int order) const {
  return order >= 0 && order < static_cast<int>(padding_.size()) ? padding_[order] : RECT{};
}

// "matchParent" must be set before the items are read: widths are recorded only while it is on,
// and without them Distribute has nothing to share.
void SHeaderCtrlEx::LoadItems(pugi::xml_node items) {
  int order = 0;
  for (pugi::xml_node n : items.children("item")) {
    SHDITEM item;
    ReadItem(n, &item);
    item.iOrder = order++;
    RECT pad{};
    if (std::sscanf(n.attribute("itemPadding").as_string("0,0,0,0"), "%d,%d,%d,%d", &pad.left, &pad.top, &pad.right,
                    &pad.bottom) != 4)
      pad = {};
    // Text without four numbers gives no padding at all; "5,5" does not keep its first two values.
    padding_.push_back(pad);
    if (IsMatchParent()) declared_.push_back(static_cast<int32_t>(item.cx.value));
    InsertItem(GetItemCount(), item.text, item.cx, item.iSort, item.lParam);
    SHDITEM* added = MutableItem(GetItemCount() - 1);
    added->iOrder = item.iOrder;
    added->bVisible = item.bVisible;
  }
  // Overrides a "fixWidth" of 0 from the layout, since a dragged width would be lost at the next
  // distribution.
  if (IsMatchParent()) fix_width_ = true;
}

void SHeaderCtrlEx::DrawItem(IRenderTarget* rt, RECT rect, const SHDITEM& item) {
  ISkinObj* divider = divider_skin_.empty() || !KitServices() ? nullptr : KitServices()->GetSkin(divider_skin_);
  const int state = static_cast<int>(item.state);
  // Goes by the column's logical index, not its place on screen, so a divider travels with its
  // column when columns are swapped.
  if (divider && item.iOrder > 0) {
    divider->DrawByState(rt, RECT{rect.left, rect.top, rect.left + 1, rect.bottom}, state);
    // The strip takes its pixel from the column: one from 200 to 300 draws its skin from 201.
    rect.left += 1;
  }
  if (divider_right_ && divider && item.iOrder == GetItemCount() - 1) {
    divider->DrawByState(rt, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, state);
    rect.right -= 1;
  }
  if (item.bVisible) {
    if (ISkinObj* skin = ItemSkin()) skin->DrawByState(rt, rect, state);
    const RECT pad = GetItemPadding(item.iOrder);
    // Paddings are kept in the layout's unit and converted at drawing time, so they follow the
    // current scale.
    auto px = [&](int v) { return SLayoutSize{static_cast<double>(v), GetDefaultUnit()}.ToPixel(GetScale()); };
    RECT text_rect{rect.left + px(pad.left), rect.top + px(pad.top), rect.right - px(pad.right),
                   rect.bottom - px(pad.bottom)};
    // A padding wider than the column leaves no room: the text is left out, not squeezed.
    if (text_rect.right > text_rect.left && text_rect.bottom > text_rect.top) {
      const SStringW text = KitServices() ? KitServices()->tr(item.text, GetTrCtx()) : item.text;
      DrawText(rt, text, &text_rect, DT_SINGLELINE | DT_VCENTER);
    }
  }
  DrawSortGlyph(rt, rect, item);
}

void SHeaderCtrlEx::OnSizeChanged() {
  if (IsMatchParent()) Distribute();
}

void SHeaderCtrlEx::UpdateChildrenPosition() {
  if (IsMatchParent()) Distribute();
}

void SHeaderCtrlEx::Distribute() {
  // Columns added after loading have no declared width and are left alone.
  const int count = std::min(GetItemCount(), static_cast<int>(declared_.size()));
  int64_t total = 0;
  for (int i = 0; i < count; ++i) total += declared_[i];
  // Widths that cancel out or are all zero have no proportion to keep.
  if (total <= 0) return;
  const RECT c = GetClientRect();
  const int64_t width = c.right - c.left;
  int first = 0;
  while (first < count && declared_[first] == 0) ++first;
  if (first == count) first = 0;
  int64_t remaining = width;
  // Shares are rounded down from the right, and the first column with a width takes what remains,
  // so the sum is exact. For 100, 200, 100 in 801 px the last two get 200 and 400, and the first
  // gets 201.
  for (int i = count - 1; i > first; --i) {
    // A column declared with zero keeps its current width.
    if (declared_[i] == 0) continue;
    const int share = ClampToInt(int64_t{declared_[i]} * width / total);
    remaining -= share;
    MutableItem(i)->cx.value = share;
  }
  if (first < count) MutableItem(first)->cx.value = ClampToInt(remaining);
}

}  // namespace SOUI
