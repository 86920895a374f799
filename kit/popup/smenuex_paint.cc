// Painting a menu item: hover fill, icon, check and radio marks, text and the sub-menu arrow.
#include "kit/popup/smenuex.h"

#include "kit/core/kit_services.h"

namespace SOUI {

namespace {

constexpr COLORREF kHoverFill = RGBA(0xCC, 0xE4, 0xFF, 0xFF);
constexpr COLORREF kMarkColor = RGBA(0x33, 0x33, 0x33, 0xFF);
constexpr COLORREF kSeparatorColor = RGBA(0xD0, 0xD0, 0xD0, 0xFF);

// Null for an empty name or without kit services; callers then draw their own mark or leave the
// part out.
ISkinObj* NamedKitSkin(const SStringW& name) {
  IKitServices* app = KitServices();
  return name.empty() || !app ? nullptr : app->GetSkin(name);
}

void DrawSkinCentered(IRenderTarget* rt, ISkinObj* skin, const RECT& box, int state) {
  SIZE size = skin->GetSkinSize();
  // A skin with no size of its own fills the box; otherwise a 16 px skin in a 30 px box starts 7
  // px in. A state the skin lacks falls back to 0.
  if (size.cx <= 0 || size.cy <= 0) size = {box.right - box.left, box.bottom - box.top};
  const int x = box.left + (box.right - box.left - size.cx) / 2;
  const int y = box.top + (box.bottom - box.top - size.cy) / 2;
  skin->DrawByState(rt, RECT{x, y, x + size.cx, y + size.cy}, state < skin->GetStates() ? state : 0);
}

// A check mark of small squares along its two strokes, centred in `box`.
void DrawCheckMark(IRenderTarget* rt, const RECT& box, int unit) {
  // With a unit of 1, the first loop steps down over columns cx - 3 to cx - 1 and the second
  // climbs from cx - 1 to cx + 3. Each piece is two units high and moves by one, so neighbours
  // overlap and the strokes have no gaps.
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  for (int i = 0; i < 3; ++i)
    rt->FillSolidRect({cx - 3 * unit + i * unit, cy + i * unit - unit, cx - 2 * unit + i * unit, cy + i * unit + unit},
                      kMarkColor);
  for (int i = 0; i < 5; ++i)
    rt->FillSolidRect({cx + i * unit - unit, cy + unit - i * unit - unit, cx + i * unit, cy + unit - i * unit + unit},
                      kMarkColor);
}

}  // namespace

void SMenuExItem::OnPaint(IRenderTarget* rt) {
  const SMenuRootBase* root = Root();
  const RECT rc = GetClientRect();
  const int scale = GetScale();
  if (separator_) {
    if (ISkinObj* skin = root ? NamedKitSkin(root->sep_skin) : nullptr) {
      skin->DrawByState(rt, rc, 0);
    } else {
      const int y = (rc.top + rc.bottom) / 2;
      rt->FillSolidRect({rc.left + 2, y, rc.right - 2, y + 1}, kSeparatorColor);
    }
    return;
  }
  // Disabled wins over hover. A skin with only two states shows state 0 for a disabled item.
  const int state = IsDisabled(true) ? 2 : IsHover() ? 1 : 0;
  if (ISkinObj* skin = root ? NamedKitSkin(root->item_skin) : nullptr) {
    skin->DrawByState(rt, rc, state < skin->GetStates() ? state : 0);
  } else if (state == 1) {
    rt->FillSolidRect(rc, kHoverFill);
  }
  const auto* kit_root = dynamic_cast<const SMenuExRoot*>(root);
  const int bar = kit_root ? kit_root->IconColumn(scale) : 0;
  // At least as wide as the row is high, so a mark has room even with a narrow icon column or a
  // root of another type: a column of 20 in a 28 px row gives a box of 28.
  const RECT mark{rc.left, rc.top, rc.left + std::max(bar, rc.bottom - rc.top), rc.bottom};
  if (check_ || radio_) {
    if (ISkinObj* skin = root ? NamedKitSkin(root->check_skin) : nullptr) {
      // State 0 is a plain check, 1 a chosen radio item and 2 a radio item that is not chosen.
      // Without a skin, that last case draws nothing.
      DrawSkinCentered(rt, skin, mark, check_ ? (radio_ ? 1 : 0) : 2);
    } else if (check_ && radio_) {
      const int cx = (mark.left + mark.right) / 2, cy = (mark.top + mark.bottom) / 2, r = ScaleLength(3, scale);
      rt->FillEllipse({cx - r, cy - r, cx + r, cy + r}, kMarkColor);
    } else if (check_) {
      // Kept at 1 px or more, as a unit of 0 would make the squares empty at small scales.
      DrawCheckMark(rt, mark, std::max(1, ScaleLength(1.5, scale)));
    }
  } else if (icon_ >= 0) {
    // Reached only when the item is neither checked nor a radio item, so a mark takes the icon's
    // place. Icons have no drawn substitute.
    if (ISkinObj* skin = kit_root ? NamedKitSkin(kit_root->icon_skin) : nullptr) {
      skin->DrawByState(rt, kit_root->IconBox(rc, skin->GetSkinSize(), scale), icon_ < skin->GetStates() ? icon_ : 0);
    }
  }
  // The same 16 units that Arrange adds to the width of an item with a sub-menu; change both
  // together, or the text and the arrow compete for room.
  RECT arrow_box{rc.right - ScaleLength(16, scale), rc.top, rc.right, rc.bottom};
  const SStringW text = GetWindowText();
  if (!text.empty()) {
    BeforePaintEx(rt);
    RECT content = GetContentRect();
    // Ends the text where the arrow's box begins.
    if (sub_menu_) content.right = std::min(content.right, arrow_box.left);
    DrawText(rt, text, &content, 0);
  }
  if (sub_menu_) {
    if (ISkinObj* skin = root ? NamedKitSkin(root->arrow_skin) : nullptr) {
      DrawSkinCentered(rt, skin, arrow_box, IsHover() ? 1 : 0);
    } else {
      // A right-pointing triangle of one-pixel columns.
      const int h = ScaleLength(4, scale), cx = arrow_box.left + ScaleLength(6, scale);
      const int cy = (arrow_box.top + arrow_box.bottom) / 2;
      // For h = 4 the columns are 8, 6, 4 and 2 px high, narrowing towards the tip on the right.
      for (int i = 0; i < h; ++i) rt->FillSolidRect({cx + i, cy - (h - i), cx + i + 1, cy + (h - i)}, kMarkColor);
    }
  }
}

}  // namespace SOUI
