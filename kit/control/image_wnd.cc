/*
 * Paints a picture inside a control's content rectangle. The image control picks its source at
 * paint time, a bitmap first and the background skin otherwise, and places both through PlaceRect.
 * The icon control converts its handle to a bitmap in ReplaceIcon, then measures and paints from
 * that bitmap. ReplaceIcon does not destroy the handle it overwrites, so a caller has to save it
 * beforehand.
 */
#include "kit/control/image_wnd.h"

#include <algorithm>

#include "kit/core/kit_string.h"
#include "kit/layout/layout_units.h"

namespace SOUI {

// --- img

HRESULT SImageWnd::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  // Both bounds are inclusive; text that does not parse or lies outside them leaves `out` as it
  // was.
  auto number = [&](int lo, int hi, int& out) -> HRESULT {
    auto n = ParseInt(value);
    if (!n || *n < lo || *n > hi) return E_FAIL;
    out = *n;
    if (!loading) Invalidate();
    return S_OK;
  };
  if (EqualsNoCase(name, u"iconIndex")) return number(0, 0xFFFF, icon_index_);
  if (EqualsNoCase(name, u"tile")) return number(0, 2, tile_);
  if (EqualsNoCase(name, u"filterLevel")) return number(0, 3, filter_);
  if (EqualsNoCase(name, u"keepAspect")) {
    int v = 0;
    const HRESULT hr = number(0, 1, v);
    if (hr == S_OK) keep_aspect_ = v != 0;
    return hr;
  }
  return SWindow::SetAttribute(name, value, loading);
}

void SImageWnd::SetImage(IBitmap* image, int filter) {
  image_ = CAutoRefPtr<IBitmap>(image);
  // The attributes refuse a value out of range, but a filter given here is pulled into it: 5
  // becomes 3.
  image_filter_ = std::clamp(filter, 0, 3);
  Invalidate();
}

void SImageWnd::SetIconIndex(int index) {
  if (index == icon_index_) return;
  icon_index_ = index;
  Invalidate();
}

SIZE SImageWnd::GetDesiredSize(int width_hint, int height_hint) {
  if (image_) return {image_->Width(), image_->Height()};
  if (ISkinObj* skin = GetBkgndSkin()) {
    const SIZE s = skin->GetSkinSize();
    // A skin without both extents gives no usable size, so the base class decides.
    if (s.cx > 0 && s.cy > 0) return s;
  }
  return SWindow::GetDesiredSize(width_hint, height_hint);
}

RECT SImageWnd::PlaceRect(SIZE natural) const {
  const RECT c = GetContentRect();
  const int w = c.right - c.left, h = c.bottom - c.top;
  // Natural size takes precedence over keepAspect, and is cut to the content rectangle.
  if (tile_ == 2) return {c.left, c.top, c.left + std::min<int>(w, natural.cx), c.top + std::min<int>(h, natural.cy)};
  if (!keep_aspect_ || natural.cx <= 0 || natural.cy <= 0 || w <= 0 || h <= 0) return c;
  // Fit inside, centred: the limiting side decides.
  int dw = w, dh = static_cast<int>(static_cast<int64_t>(natural.cy) * w / natural.cx);
  // In a 100×100 area a 200×100 picture gives dh = 50 and fits; a 100×200 one gives dh = 200, so
  // dh becomes 100 and dw 50, with 25 px free on each side.
  if (dh > h) {
    dh = h;
    dw = static_cast<int>(static_cast<int64_t>(natural.cx) * h / natural.cy);
  }
  const int left = c.left + (w - dw) / 2, top = c.top + (h - dh) / 2;
  return {left, top, left + dw, top + dh};
}

void SImageWnd::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt, false);
  if (image_) {
    const RECT src{0, 0, image_->Width(), image_->Height()};
    const RECT dest = PlaceRect({image_->Width(), image_->Height()});
    const UINT mode = tile_ == 1 ? EM_TILE : tile_ == 2 ? EM_NULL : EM_STRETCH;
    rt->DrawBitmapEx(dest, image_.get(), &src, MAKELONG_EXPAND(mode, static_cast<UINT>(image_filter_)));
    return;
  }
  ISkinObj* skin = GetBkgndSkin();
  if (!skin) return;
  skin->DrawByState(rt, PlaceRect(skin->GetSkinSize()), icon_index_);
}

// --- icon

SIconWnd::~SIconWnd() {
  if (owned_ && icon_) sarnovel::platform::DestroyIcon(icon_);
}

// The size is measured on both sides of the pixels_ change, so a relayout is requested only when
// it differs. A null icon is never marked as owned.
void SIconWnd::ReplaceIcon(HICON icon, bool owned) {
  const SIZE before = GetDesiredSize(-1, -1);
  icon_ = icon;
  owned_ = owned && icon;
  pixels_ = BitmapFromIcon(icon);
  const SIZE after = GetDesiredSize(-1, -1);
  if (before.cx != after.cx || before.cy != after.cy) RequestRelayout();
  Invalidate();
}

HRESULT SIconWnd::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"src")) {
    HICON old = icon_;
    ReplaceIcon(LoadIconHandle(value), true);
    if (old) sarnovel::platform::DestroyIcon(old);
    return S_FALSE;
  }
  return SWindow::SetAttribute(name, value, loading);
}

void SIconWnd::SetIcon(HICON icon) {
  // Setting the control's own icon again must stop here, or the handle still in use would be
  // destroyed below.
  if (icon == icon_) return;
  // Read before ReplaceIcon, which resets owned_.
  HICON old = owned_ ? icon_ : nullptr;
  ReplaceIcon(icon, false);
  if (old) sarnovel::platform::DestroyIcon(old);
}

SIZE SIconWnd::GetDesiredSize(int width_hint, int height_hint) {
  if (pixels_) return {pixels_->Width(), pixels_->Height()};
  return SWindow::GetDesiredSize(width_hint, height_hint);
}

void SIconWnd::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt, true);
  if (!pixels_) return;
  const RECT c = GetContentRect();
  rt->DrawIconEx(c.left, c.top, pixels_.get(), c.right - c.left, c.bottom - c.top, DI_NORMAL);
}

}  // namespace SOUI
