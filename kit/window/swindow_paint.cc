/*
 * Draws a widget and its subtree onto a render target and passes repaint requests to the
 * container. PaintTree clips to the part of the widget inside the dirty rectangle, calls OnPaint,
 * then recurses into the children with that narrowed clip, so a child cannot show outside its
 * parent. OnPaint lays the background first, then has BeforePaintEx select font and colour before
 * the text is drawn. Fonts and text colours are looked up by state and fall back to slot 0.
 */
#include "kit/core/kit_services.h"
#include "kit/skin/font_pool.h"
#include "kit/window/swindow.h"

namespace SOUI {

void SWindow::Invalidate() { InvalidateRect(rect_); }

void SWindow::InvalidateRect(const RECT& rect) {
  if (sarnovel::platform::IsRectEmpty(rect) || !IsVisible(true)) return;
  if (ISwndContainer* c = GetContainer()) c->OnInvalidate(rect);
}

ISkinObj* SWindow::GetBkgndSkin() const {
  if (skin_name_.empty()) return nullptr;
  IKitServices* app = KitServices();
  return app ? app->GetSkin(skin_name_) : SSkinPoolMgr::Get().GetSkin(skin_name_);
}

CAutoRefPtr<IFont> SWindow::GetStateFont(int state) const {
  // A state outside 0 to 3, or one without a font of its own, uses slot 0: with only font_[0] and
  // font_[1] set, state 2 gets font_[0].
  const SStringW& desc = (state >= 0 && state < 4 && !font_[state].empty()) ? font_[state] : font_[0];
  return SFontPool::Get().GetFont(desc, scale_);
}

COLORREF SWindow::GetStateTextColor(int state) const {
  if (state >= 0 && state < 4 && color_text_[state] != CR_INVALID) return color_text_[state];
  if (color_text_[0] != CR_INVALID) return color_text_[0];
  return RGBA(0, 0, 0, 0xFF);
}

void SWindow::BeforePaintEx(IRenderTarget* rt) {
  if (!rt) return;
  const int state = GetState();
  CAutoRefPtr<IFont> font = GetStateFont(state);
  if (font) rt->SelectFont(font.get());
  rt->SetTextColor(GetStateTextColor(state));
}

void SWindow::DrawText(IRenderTarget* rt, std::u16string_view text, RECT* rect, UINT format) {
  UINT flags = format | text_align_;
  if (!(text_align_ & DT_WORDBREAK)) flags |= DT_SINGLELINE;
  rt->DrawText(text, rect, flags);
}

void SWindow::PaintBackground(IRenderTarget* rt, bool with_skin) {
  const RECT client = GetClientRect();
  // The border is the band between rect_ and the client rectangle, so equal rectangles leave
  // nothing to fill. The top and bottom strips take the full width and the side strips just the
  // client's height, so a translucent colour is not laid twice in the corners.
  if (color_border_ != CR_INVALID && client != rect_) {
    rt->PushClipRect(rect_);
    rt->FillSolidRect({rect_.left, rect_.top, rect_.right, client.top}, color_border_);
    rt->FillSolidRect({rect_.left, client.bottom, rect_.right, rect_.bottom}, color_border_);
    rt->FillSolidRect({rect_.left, client.top, client.left, client.bottom}, color_border_);
    rt->FillSolidRect({client.right, client.top, rect_.right, client.bottom}, color_border_);
    rt->PopClip();
  }
  ISkinObj* skin = with_skin ? GetBkgndSkin() : nullptr;
  if (skin) {
    skin->DrawByState(rt, client, GetState());
  } else if (color_bkgnd_ != CR_INVALID) {
    if (round_.x > 0 && round_.y > 0) {
      rt->FillRoundRect(client, round_, color_bkgnd_);
    } else {
      rt->FillSolidRect(client, color_bkgnd_);
    }
  }
}

void SWindow::OnPaint(IRenderTarget* rt) {
  PaintBackground(rt, true);
  const SStringW text = GetWindowText();
  if (!text.empty()) {
    BeforePaintEx(rt);
    RECT content = GetContentRect();
    DrawText(rt, text, &content, 0);
  }
}

void SWindow::PaintTree(IRenderTarget* rt, const RECT& dirty) {
  if (!visible_) return;
  RECT clip{std::max(rect_.left, dirty.left), std::max(rect_.top, dirty.top), std::min(rect_.right, dirty.right),
            std::min(rect_.bottom, dirty.bottom)};
  if (sarnovel::platform::IsRectEmpty(clip)) return;
  rt->PushClipRect(clip);
  if (region_) {
    CAutoRefPtr<IRegion> shape =
        KitServices() ? KitServices()->GetRenderFactory()->CreateRegion() : CAutoRefPtr<IRegion>();
    if (shape) {
      // The region is relative to the widget, so a copy is shifted to rect_'s origin and region_
      // stays unmoved for the next paint.
      shape->CombineRgn(region_.get(), RGN_COPY);
      shape->Offset({rect_.left, rect_.top});
      rt->PushClipRegion(shape.get());
    }
    OnPaint(rt);
    for (SWindow* c : children_) c->PaintTree(rt, clip);
    // Clips nest, so this one is popped before the rectangle clip, and only if it was pushed.
    if (shape) rt->PopClip();
  } else {
    OnPaint(rt);
    for (SWindow* c : children_) c->PaintTree(rt, clip);
  }
  rt->PopClip();
}

}  // namespace SOUI
