/*
 * Gives the shared menu core the kit's own policy, root element and layout. SetAttribute fills in
 * the margins, and the geometry builds on them in steps: IconColumn yields the width of the icon
 * column, TextStart adds the text offset, Arrange sizes and places the rows from that, and
 * LayOutItems fits the root to the result. Lengths are turned into pixels at the scale passed in,
 * so one root can be laid out at different scales.
 */
#include "kit/popup/smenuex.h"

#include <algorithm>

#include "kit/core/kit_log.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"

namespace SOUI {

namespace {

// Returns a reference, so that code holding run_slot can set and clear the pointer in place. It
// starts as null on each thread.
MenuRun*& KitRunSlot() {
  thread_local MenuRun* run = nullptr;
  return run;
}

MenuRun* NewKitRun(const MenuPolicy& policy) { return new MenuRun(policy); }

}  // namespace

// Designated initialisers must follow the order in which MenuPolicy declares its fields.
const MenuPolicy kKitMenuPolicy{
    .root_element = "menuRoot",
    .item_element = "menuItem",
    .sep_element = "sep",
    .default_type = u"SMENUEX",
    .bad_value = E_FAIL,
    .translated_align = false,
    .find_at_any_depth = false,
    .left_ends_top = false,
    .monitor_of_window = false,
    .layered = true,  // a frame with round corners and a shadow (the tray menu's) shows what lies under them
    .inserted_icon = -1,
    .popup_class = nullptr,
    .inherit_frame = false,
    .popup_translates = true,
    .run_slot = &KitRunSlot,
    .make_run = &NewKitRun,
};

// --- root

HRESULT SMenuExRoot::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  const SStringW key = AsciiLower(name);
  if (key == u"iconmargin" || key == u"textmargin") {
    auto v = ParseLayoutSize(value);
    // A value that does not parse leaves the earlier margin untouched.
    if (!v) return Policy().bad_value;
    if (key == u"iconmargin") {
      icon_margin = *v;
    } else {
      text_margin = *v;
    }
    return S_OK;
  }
  const HRESULT hr = SMenuRootBase::SetAttribute(name, value, loading);
  // Set only after the base class has accepted the value; a rejected "iconPos" does not switch
  // IconBox to fixed placement.
  if (key == u"iconpos" && SUCCEEDED(hr)) icon_placed = true;
  return hr;
}

void SMenuExRoot::CopyLook(const SMenuRootBase& from) {
  SMenuRootBase::CopyLook(from);
  // A root of another type has none of these fields, so then only the base look is copied.
  if (const auto* kit = dynamic_cast<const SMenuExRoot*>(&from)) {
    icon_margin = kit->icon_margin;
    text_margin = kit->text_margin;
    icon_placed = kit->icon_placed;
  }
}

int SMenuExRoot::IconColumn(int scale) const {
  const int bar = icon_bar_width.ToPixel(scale);
  IKitServices* app = KitServices();
  const ISkinObj* icon = icon_skin.empty() || !app ? nullptr : app->GetSkin(icon_skin);
  const int width = icon ? static_cast<int>(icon->GetSkinSize().cx) : 0;
  if (width <= 0) return bar;
  const int margin = icon_margin.ToPixel(scale);
  // With a bar of 30, a 32 px icon and a margin of 4, an unplaced icon needs 32 + 2 * 4 = 40,
  // which widens the column; placed at x = 10 it needs 10 + 32 + 4 = 46. A 16 px unplaced icon
  // needs 24, so the bar's 30 stands.
  return std::max(bar, icon_placed ? icon_pos[0].ToPixel(scale) + width + margin : width + 2 * margin);
}

int SMenuExRoot::TextStart(int scale) const { return IconColumn(scale) + text_offset.ToPixel(scale); }

RECT SMenuExRoot::IconBox(const RECT& row, SIZE size, int scale) const {
  const int h = row.bottom - row.top;
  if (!icon_placed) {
    // Centred in the icon column; a skin with no size of its own fills it.
    const int column = IconColumn(scale);
    if (size.cx <= 0 || size.cy <= 0) size = {column, h};
    const int x = row.left + (column - size.cx) / 2, y = row.top + (h - size.cy) / 2;
    return {x, y, x + size.cx, y + size.cy};
  }
  // At a fixed position, a skin without a size gets a square as high as the row.
  if (size.cx <= 0 || size.cy <= 0) size = {h, h};
  // A lone "iconPos" value leaves y at -1000 px: centred.
  const bool centred = icon_pos[1].unit == LayoutUnit::px && icon_pos[1].value == -1000;
  const int x = row.left + icon_pos[0].ToPixel(scale);
  const int y = centred ? row.top + (h - size.cy) / 2 : row.top + icon_pos[1].ToPixel(scale);
  return {x, y, x + size.cx, y + size.cy};
}

SMenuItemBase* SMenuExRoot::NewItem(bool separator) const {
  return separator ? static_cast<SMenuItemBase*>(new SMenuExSep) : new SMenuExItem;
}

SIZE SMenuExRoot::Arrange(int scale) {
  const int item_h = item_height.ToPixel(scale);
  const int extra = TextStart(scale) + (text_margin ? *text_margin : text_offset).ToPixel(scale);
  int width = min_width.ToPixel(scale);
  // Rows are collected first and moved later, because each one gets the final width, known only
  // after the last item is measured.
  std::vector<std::pair<SWindow*, int>> rows;
  for (SWindow* c : GetChildren()) {
    if (!c->IsVisible()) continue;
    auto* item = dynamic_cast<SMenuExItem*>(c);
    int h = item_h;
    if (item && item->IsSeparator()) {
      h = ScaleLength(5, scale);
    } else {
      const SIZE want = c->GetDesiredSize(-1, -1);
      int w = want.cx + extra + (item && item->GetSubMenu() ? ScaleLength(16, scale) : 0);
      // For a desired width of 100 and an `extra` of 46, an item asks for 146 px, plus the arrow's
      // share if it has a sub-menu. A row of 2000 px or more does not widen the level but still
      // gets its place.
      if (w < 2000) width = std::max(width, w);
    }
    rows.emplace_back(c, h);
  }
  // The frame skin is drawn inside the margin; the rows go inside the padding as well (the
  // frame's own edge).
  const RECT margin = GetMargin(), padding = GetPadding();
  const int left = margin.left + padding.left;
  int y = margin.top + padding.top;
  for (auto& [c, h] : rows) {
    c->Move(RECT{left, y, left + width, y + h});
    y += h;
  }
  // `left` and `y` already contain the left and top insets, so only the right and bottom ones are
  // added.
  return {width + left + margin.right + padding.right, y + margin.bottom + padding.bottom};
}

SIZE SMenuExRoot::LayOutItems(int scale) {
  const SIZE size = Arrange(scale);
  Move(RECT{0, 0, size.cx, size.cy});
  return size;
}

// --- items

SMenuExSep::SMenuExSep() {
  separator_ = true;
  EnableWindow(false);
}

bool SMenu::LoadMenu(std::u16string_view res_id) {
  KitLog("menu " + U8(res_id) + " not loaded: the plain menu is not provided, use SMenuEx");
  return false;
}

// Shows nothing and ignores its arguments; the result is always 0.
int SMenu::TrackPopupMenu(UINT, int, int, HWND, int) { return 0; }

}  // namespace SOUI
