/*
 * Turns the parsed sizes, positions and edges of widgets into pixel rectangles. RequestRelayout
 * only marks widgets dirty and tells the host; the pass itself starts at UpdateLayout, and
 * LayoutChildren goes down the tree, setting each child's rect_ before placing that child's own
 * children inside it. Measuring runs the other way: GetDesiredSize builds a wrapping widget's size
 * from its text and children, recursing through GetAnchorInput and GetBoxChild. Floating widgets
 * stay out of their parent's placement and get their rectangle from Move.
 */
#include "kit/core/kit_services.h"
#include "kit/skin/font_pool.h"
#include "kit/window/swindow.h"

namespace SOUI {
namespace {
RECT Deflate(RECT r, const RECT& by) {
  r.left += by.left;
  r.top += by.top;
  r.right -= by.right;
  r.bottom -= by.bottom;
  // Edges larger than the rectangle collapse it instead of inverting it: 0..10 less 8 on both
  // sides gives 8..2, which becomes 8..8.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}
}  // namespace

RECT SWindow::GetPadding() const { return EdgesToPixels(padding_, scale_); }
RECT SWindow::GetMargin() const { return EdgesToPixels(margin_, scale_); }
void SWindow::GetClientRect(RECT* rect) const { *rect = GetClientRect(); }
RECT SWindow::GetClientRect() const { return Deflate(rect_, GetMargin()); }
RECT SWindow::GetContentRect() const { return Deflate(GetClientRect(), GetPadding()); }

void SWindow::SetScale(int scale) {
  SSendMessage(UM_SETSCALE, static_cast<WPARAM>(scale));
  for (SWindow* c : children_) c->SetScale(scale);
}

void SWindow::OnScaleChanged(int scale) {
  // Normalised before the comparison, so a value that rounds to the current scale costs no layout
  // or paint.
  scale = NormalizeScale(scale);
  if (scale == scale_) return;
  scale_ = scale;
  RequestRelayout();
  Invalidate();
}

void SWindow::Move(const RECT* rect) {
  if (rect) {
    // Invalidated before and after the change, so both the area left behind and the new one are
    // repainted.
    Invalidate();
    float_ = true;
    rect_ = *rect;
    layout_dirty_ = true;
    Invalidate();
    LayoutChildren();
  } else {
    // rect_ stays as it is until the parent's next layout places the widget again.
    float_ = false;
    if (parent_)
      parent_->RequestRelayout();
    else
      RequestRelayout();
  }
}

void SWindow::RequestRelayout() {
  layout_dirty_ = true;
  // A parent whose children wrap or stack must place them again too.
  if (parent_) parent_->layout_dirty_ = true;
  if (ISwndContainer* c = GetContainer()) c->OnRelayoutRequest();
}

AnchorInput SWindow::GetAnchorInput() {
  AnchorInput in;
  in.pos = pos_;
  in.width = width_;
  in.height = height_;
  in.offset_x = offset_x_;
  in.offset_y = offset_y_;
  // Four position items already fix every edge, so the recursive measuring is skipped.
  const bool wraps = (pos_.size() != 4) && (width_.mode == kSizeWrapContent || height_.mode == kSizeWrapContent);
  if (wraps) in.content = GetDesiredSize(-1, -1);
  return in;
}

BoxChild SWindow::GetBoxChild() {
  BoxChild b;
  b.width = width_;
  b.height = height_;
  b.weight = weight_;
  b.gravity = layout_gravity_;
  b.extend = EdgesToPixels(extend_, scale_);
  // Passed on rather than filtered out, which keeps one BoxChild for each child in
  // LayoutChildren's list.
  b.display = display_;
  if (width_.mode == kSizeWrapContent || height_.mode == kSizeWrapContent) b.content = GetDesiredSize(-1, -1);
  return b;
}

SIZE SWindow::MeasureContent(int width_hint, int) {
  SIZE size{};
  const SStringW text = GetWindowText();
  if (!text.empty()) {
    IKitServices* app = KitServices();
    if (app && app->GetRenderFactory()) {
      static thread_local CAutoRefPtr<IRenderTarget> scratch;
      if (!scratch) scratch = app->GetRenderFactory()->CreateRenderTarget(1, 1);
      // Selects the font, so it must come before measuring. DT_CALCRECT draws nothing and only
      // adjusts r, so a 1x1 target is enough.
      BeforePaintEx(scratch.get());
      RECT r{0, 0, width_hint > 0 ? width_hint : 10000, 10000};
      DrawText(scratch.get(), text, &r, DT_CALCRECT);
      size = {r.right - r.left, r.bottom - r.top};
    }
  }
  if (layout_ != LayoutKind::Anchor) {
    std::vector<BoxChild> kids;
    for (SWindow* c : children_)
      if (!c->float_) kids.push_back(c->GetBoxChild());
    const SIZE box = MeasureBox(layout_ == LayoutKind::VBox ? BoxOrientation::Vertical : BoxOrientation::Horizontal,
                                interval_.ToPixel(scale_), kids, scale_);
    // Text and children share the same area, so the larger extent counts, not the sum: text 80x16
    // and a box of 60x40 give 80x40.
    size.cx = std::max(size.cx, box.cx);
    size.cy = std::max(size.cy, box.cy);
  } else {
    // Children anchored at the near edges bound the content.
    for (SWindow* c : children_) {
      if (c->float_ || !c->display_) continue;
      bool near_only = true;
      for (const PosItem& p : c->pos_)
        if (p.kind != PosItem::Near && p.kind != PosItem::Size) near_only = false;
      // Children that depend on the parent's size are left out, since that size is what is being
      // worked out here.
      if (!near_only || c->width_.mode == kSizeMatchParent || c->height_.mode == kSizeMatchParent) continue;
      const RECT r = CalcAnchorRect(c->GetAnchorInput(), {0, 0, 0, 0}, scale_);
      size.cx = std::max<LONG>(size.cx, r.right);
      size.cy = std::max<LONG>(size.cy, r.bottom);
    }
  }
  return size;
}

SIZE SWindow::GetDesiredSize(int width_hint, int height_hint) {
  const RECT pad = GetPadding(), mar = GetMargin();
  const int extra_w = pad.left + pad.right + mar.left + mar.right;
  const int extra_h = pad.top + pad.bottom + mar.top + mar.bottom;
  // The hint is an outer width: 200 with 5 of padding and 1 of margin on each side leaves 188 for
  // the content, and the 12 is added back below.
  SIZE content = MeasureContent(width_hint > 0 ? width_hint - extra_w : -1, height_hint);
  return {content.cx + extra_w, content.cy + extra_h};
}

void SWindow::UpdateLayout() {
  layout_dirty_ = false;
  LayoutChildren();
}

void SWindow::LayoutChildren() {
  const RECT content = GetChildrenLayoutRect();
  std::vector<SWindow*> laid;
  std::vector<RECT> rects;
  if (layout_ == LayoutKind::Anchor) {
    for (SWindow* c : children_) {
      if (c->float_) continue;
      laid.push_back(c);
      rects.push_back(CalcAnchorRect(c->GetAnchorInput(), content, c->scale_));
    }
  } else {
    std::vector<BoxChild> kids;
    for (SWindow* c : children_) {
      if (c->float_) continue;
      laid.push_back(c);
      kids.push_back(c->GetBoxChild());
    }
    // Rectangles are matched to `laid` by index, so floating children must be missing from both
    // lists.
    rects = CalcBoxLayout(layout_ == LayoutKind::VBox ? BoxOrientation::Vertical : BoxOrientation::Horizontal, content,
                          interval_.ToPixel(scale_), gravity_, kids, scale_);
  }
  for (size_t i = 0; i < laid.size(); ++i) {
    SWindow* c = laid[i];
    if (c->rect_ != rects[i]) {
      c->Invalidate();
      c->rect_ = rects[i];
      c->Invalidate();
    }
    c->layout_dirty_ = false;
    // Runs even when the child's rectangle did not change, as something deeper may have.
    c->LayoutChildren();
  }
  // Their own rectangles stay put, but their children still need placing.
  for (SWindow* c : children_)
    if (c->float_) c->LayoutChildren();
  OnChildrenLaidOut();
}

void SWindow::SetWindowRgn(IRegion* region, bool redraw) {
  region_ = CAutoRefPtr<IRegion>(region);
  if (redraw) Invalidate();
}

bool SWindow::HitTest(POINT pt) const {
  if (!sarnovel::platform::PtInRect(rect_, pt)) return false;
  if (!region_) return true;
  // The region's origin is the window's corner: with rect_ at 100,50 the point 110,55 is tested as
  // 10,5.
  return region_->PtInRegion({pt.x - rect_.left, pt.y - rect_.top});
}

}  // namespace SOUI
