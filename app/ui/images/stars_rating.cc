/*
 * Shows a rating as a row of star skins with the chosen ones painted on top, and takes the choice
 * from the mouse position alone, without a click. Measuring, hit testing and painting share one
 * step, star width plus `gap_`, and must change together. Skin names are kept beside the skins so
 * that they can be looked up again after a scale change.
 */
#include "app/ui/images/stars_rating.h"

#include <algorithm>

#include "app/ui/images/int_text.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "platform/win/win_messages.h"

namespace SOUI {

namespace {

// Null for an empty name or without kit services; painting skips a null skin.
ISkinObj* SkinNamed(const SStringW& name) {
  IKitServices* kit = KitServices();
  return name.empty() || !kit ? nullptr : kit->GetSkin(name);
}

}  // namespace

HRESULT SStarsRating::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"starfore")) {
    star_name_ = SStringW(value);
    star_skin_ = SkinNamed(star_name_);
  } else if (EqualsNoCase(name, u"starchoose")) {
    chosen_name_ = SStringW(value);
    chosen_skin_ = SkinNamed(chosen_name_);
  } else if (EqualsNoCase(name, u"stargap")) {
    gap_ = sarnovel::ui::ParseIntOrHex(value);
  } else if (EqualsNoCase(name, u"starnums")) {
    star_count_ = sarnovel::ui::ParseIntOrHex(value);
  } else if (EqualsNoCase(name, u"starchoosenums")) {
    chosen_count_ = sarnovel::ui::ParseIntOrHex(value);
  } else {
    return SWindow::SetAttribute(name, value, loading);
  }
  if (!loading) Invalidate();
  return S_OK;
}

SIZE SStarsRating::GetDesiredSize(int width_hint, int height_hint) {
  if (!star_skin_) return SWindow::GetDesiredSize(width_hint, height_hint);
  const SIZE star = star_skin_->GetSkinSize();
  const RECT pad = GetPadding();
  // Gaps lie only between stars: 5 stars of 20 px with a gap of 4 need 100 + 16 = 116 px plus
  // padding.
  return {star.cx * star_count_ + (star_count_ - 1) * gap_ + pad.left + pad.right, star.cy + pad.top + pad.bottom};
}

void SStarsRating::LookUpSkins() {
  star_skin_ = SkinNamed(star_name_);
  chosen_skin_ = SkinNamed(chosen_name_);
}

void SStarsRating::OnScaleChanged(int scale) {
  SWindow::OnScaleChanged(scale);
  // Runs after the base class has taken the new scale, so the lookup can return the skins that
  // belong to it.
  LookUpSkins();
}

bool SStarsRating::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == sarnovel::platform::WM_MOUSEMOVE) {
    result = 0;
    // The low word is read as signed, so a position left of the origin stays negative instead of
    // becoming a large number.
    OnMouseMove(static_cast<int16_t>(lparam & 0xFFFF));
    return true;
  }
  return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
}

void SStarsRating::OnMouseMove(int x) {
  if (!star_skin_) return;
  const int step = star_skin_->GetSkinSize().cx + gap_;
  const int left = GetContentRect().left;
  for (int i = 1; i <= star_count_; ++i) {
    // Picks the first star whose step ends right of `x`, so a gap belongs to the star before it.
    // With `left` 0 and a step of 24, x = 30 chooses 2. Anything left of the row chooses 1, and a
    // position past the last star keeps the old choice.
    if (x < left + i * step) {
      chosen_count_ = i;
      Invalidate();
      return;
    }
  }
}

void SStarsRating::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt, false);
  const RECT c = GetContentRect();
  auto row = [&](ISkinObj* skin, int count) {
    if (!skin) return;
    const SIZE s = skin->GetSkinSize();
    for (int i = 0; i < count; ++i) {
      const int left = c.left + i * (s.cx + gap_);
      skin->DrawByState(rt, {left, c.top, left + s.cx, c.top + s.cy}, 0);
    }
  };
  // Without the plain star skin no chosen stars are drawn either, but the window text below still
  // is.
  if (star_skin_) {
    row(star_skin_, star_count_);
    row(chosen_skin_, std::min(chosen_count_, star_count_));  // chosen stars only over stars
  }
  const SStringW text = GetWindowText();
  if (!text.empty()) {
    BeforePaintEx(rt);
    RECT content = c;
    DrawText(rt, text, &content, 0);
  }
}

}  // namespace SOUI
