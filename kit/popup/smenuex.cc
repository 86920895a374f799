#include "kit/popup/smenuex.h"

#include <algorithm>

#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"

namespace SOUI {

namespace {

MenuRun*& KitRunSlot() {
  thread_local MenuRun* run = nullptr;
  return run;
}

MenuRun* NewKitRun(const MenuPolicy& policy) { return new MenuRun(policy); }

}  // namespace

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

SMenuItemBase* SMenuExRoot::NewItem(bool separator) const {
  return separator ? static_cast<SMenuItemBase*>(new SMenuExSep) : new SMenuExItem;
}

SIZE SMenuExRoot::Arrange(int scale) {
  const int item_h = item_height.ToPixel(scale);
  const int extra = icon_bar_width.ToPixel(scale) + text_offset.ToPixel(scale);
  int width = min_width.ToPixel(scale);
  std::vector<std::pair<SWindow*, int>> rows;
  for (SWindow* c : GetChildren()) {
    if (!c->IsVisible()) continue;
    auto* item = dynamic_cast<SMenuExItem*>(c);
    int h = item_h;
    if (item && item->IsSeparator()) {
      h = ScaleLength(5, scale);
    } else {
      const SIZE want = c->GetDesiredSize(-1, -1);
      // The text keeps the text offset from the frame on its right as on its left.
      int w = want.cx + extra + text_offset.ToPixel(scale) + (item && item->GetSubMenu() ? ScaleLength(16, scale) : 0);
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

int SMenu::TrackPopupMenu(UINT, int, int, HWND, int) { return 0; }

}  // namespace SOUI
