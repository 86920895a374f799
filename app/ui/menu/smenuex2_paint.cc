// Painting and sizing the program's menu items: background by state, marks, text and arrow.
#include "app/ui/menu/smenuex2.h"
#include "kit/core/kit_services.h"

namespace SOUI {

namespace {

constexpr COLORREF kHoverFill = RGBA(0xCC, 0xE4, 0xFF, 0xFF);
constexpr int kArrowWidth = 16;  // at scale 100

ISkinObj* SkinNamed(const SStringW& name) {
  IKitServices* app = KitServices();
  return name.empty() || !app ? nullptr : app->GetSkin(name);
}

// The skin's own size when it has one, else `fallback`.
SIZE SizeOr(const ISkinObj* skin, SIZE fallback) {
  const SIZE size = skin->GetSkinSize();
  return size.cx > 0 && size.cy > 0 ? size : fallback;
}

}  // namespace

void SMenuExItem2::OnPaint(IRenderTarget* rt) {
  const SMenuRootBase* root = Root();
  const RECT rc = GetClientRect();
  const int scale = GetScale();
  const bool lit = IsHover() || GetState() == WndState_PushDown || IsChecked();
  const int state = IsDisabled(true) ? 2 : lit ? 1 : 0;
  if (ISkinObj* skin = root ? SkinNamed(root->item_skin) : nullptr) {
    skin->DrawByState(rt, rc, state < skin->GetStates() ? state : 0);
  } else if (state == 1) {
    rt->FillSolidRect(rc, kHoverFill);
  }
  if (root) {
    // The mark of the icon column: check, radio, or the icon.
    ISkinObj* mark = nullptr;
    int mark_state = 0;
    if (check_) {
      mark = SkinNamed(root->check_skin);
      mark_state = radio_ ? 1 : 0;
    } else if (radio_) {
      mark = SkinNamed(root->check_skin);
      mark_state = 2;
    } else if (auto_icon_ == 0 && icon_ >= 0) {
      mark = SkinNamed(root->icon_skin);
      mark_state = icon_;
    }
    // A missing state of a checked mark falls back to 0; an unchecked radio item whose skin
    // has no state 2 shows nothing rather than a check.
    if (mark && mark_state >= mark->GetStates()) {
      if (!check_) mark = nullptr;
      mark_state = 0;
    }
    if (mark) {
      const int h = rc.bottom - rc.top;
      const int bar = root->icon_bar_width.ToPixel(scale), icon_x = root->icon_pos[0].ToPixel(scale);
      // A mark with no size of its own fills a square of the icon column right of its x: as
      // wide as the column, it ran past the column into the text (a check touching "System").
      const int side = bar > icon_x ? std::min(h, bar - icon_x) : h;
      const SIZE size = SizeOr(mark, {side, side});
      const int x = rc.left + icon_x;
      const bool centred = root->icon_pos[1].unit == LayoutUnit::px && root->icon_pos[1].value == -1000;
      const int y = centred ? rc.top + (h - size.cy) / 2 : rc.top + root->icon_pos[1].ToPixel(scale);
      mark->DrawByState(rt, RECT{x, y, x + size.cx, y + size.cy}, mark_state);
    }
  }
  const RECT arrow_box{rc.right - ScaleLength(kArrowWidth, scale), rc.top, rc.right, rc.bottom};
  if (const SStringW text = GetWindowText(); !text.empty()) {
    BeforePaintEx(rt);
    RECT content = GetContentRect();
    if (sub_menu_) content.right = std::min(content.right, arrow_box.left);
    DrawText(rt, text, &content, 0);
  }
  if (ISkinObj* arrow = sub_menu_ && root ? SkinNamed(root->arrow_skin) : nullptr) {
    const int w = arrow_box.right - arrow_box.left;
    const SIZE size = SizeOr(arrow, {w, std::min(w, static_cast<int>(rc.bottom - rc.top))});
    const int y = rc.top + (rc.bottom - rc.top - size.cy) / 2;
    const int x = arrow_box.right - size.cx;
    const int arrow_state = IsHover() ? 1 : 0;
    arrow->DrawByState(rt, RECT{x, y, x + size.cx, y + size.cy}, arrow_state < arrow->GetStates() ? arrow_state : 0);
  }
}

SIZE SMenuExSep2::GetDesiredSize(int, int) {
  const int scale = GetScale();
  int h = 0;
  if (height_) {
    h = height_->ToPixel(scale);
  } else if (ISkinObj* skin = Root() ? SkinNamed(Root()->sep_skin) : nullptr) {
    h = std::max(1, static_cast<int>(skin->GetSkinSize().cy));
  }
  const RECT margin = GetMargin();
  return {10000, h + margin.top + margin.bottom};
}

void SMenuExSep2::OnPaint(IRenderTarget* rt) {
  if (ISkinObj* skin = Root() ? SkinNamed(Root()->sep_skin) : nullptr) skin->DrawByState(rt, GetClientRect(), 0);
}

}  // namespace SOUI
