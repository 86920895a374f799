// The cairo/pango implementations behind render_types.h (kit-internal).
#pragma once

// The kit's types first: glib defines TRUE and FALSE as macros only when they are not taken.
#include "kit/render/render_types.h"

#include <pango/pangocairo.h>

#include <vector>

// Declared here so that users of this header need not include gdk-pixbuf; it repeats that
// library's own typedef, which C++ allows.
typedef struct _GdkPixbuf GdkPixbuf;

namespace SOUI {

class SBitmapImpl : public IBitmap {
 public:
  ~SBitmapImpl() override;
  bool Init(int w, int h, const void* bits) override;
  int Width() const override;
  int Height() const override;
  const uint32_t* GetPixelBits() const override;
  // Null until a surface has been supplied, which DrawBitmapEx tests for. The bitmap keeps
  // ownership.
  cairo_surface_t* GetSurface() const override { return surface_; }
  // Takes over an ARGB32 image surface.
  void Adopt(cairo_surface_t* surface);

 private:
  cairo_surface_t* surface_ = nullptr;
  // Mutable so that the const GetPixelBits can fill it.
  mutable std::vector<uint32_t> packed_;  // only when cairo pads rows
};
using SBitmap = TObjRefImpl<SBitmapImpl>;

class SPenImpl : public IPen {
 public:
  // A width below 1 becomes 1. PreparePen multiplies the dash lengths by it, and cairo puts a
  // context into an error state when all dashes are 0.
  SPenImpl(int style, COLORREF color, int width) : style_(style), color_(color), width_(width < 1 ? 1 : width) {}
  int GetWidth() const override { return width_; }
  int GetStyle() const override { return style_; }
  COLORREF GetColor() const override { return color_; }

 private:
  int style_;
  COLORREF color_;
  int width_;
};
using SPen = TObjRefImpl<SPenImpl>;

// Pairs the descriptor asked for with the Pango description used to draw.
// SRenderTargetImpl::Layout reads underline and strike from Desc() and applies them as text
// attributes, and the vertical centring of a line takes the font size from there.
class SFontImpl : public IFont {
 public:
  explicit SFontImpl(const FontDesc& desc);
  ~SFontImpl() override;
  const FontDesc& Desc() const override { return desc_; }
  const std::string& ResolvedFamily() const override { return family_; }
  const PangoFontDescription* Pango() const { return pango_; }

 private:
  FontDesc desc_;
  std::string family_;
  PangoFontDescription* pango_;
};
using SFont = TObjRefImpl<SFontImpl>;

// Owns one cairo region from construction on; "nothing" is an empty cairo region, not a null
// pointer.
class SRegionImpl : public IRegion {
 public:
  SRegionImpl();
  ~SRegionImpl() override;
  void CombineRect(const RECT& rect, int mode) override;
  void CombineEllipse(const RECT& rect, int mode) override;
  void CombineRoundRect(const RECT& rect, POINT radius, int mode) override;
  void CombineRgn(const IRegion* other, int mode) override;
  bool PtInRegion(POINT pt) const override;
  bool IsEmpty() const override;
  RECT GetRgnBox() const override;
  void Offset(POINT by) override;
  void Clear() override;
  // Lent, not given: RGN_COPY and Clear destroy this region and put another in its place.
  cairo_region_t* Native() const override { return region_; }

 private:
  void Combine(cairo_region_t* other, int mode);
  cairo_region_t* region_;
};
using SRegion = TObjRefImpl<SRegionImpl>;

// A drawing surface made of a bitmap, the cairo context that draws on it and a Pango layout made
// from that context. Resize replaces all three together, while pen, font, text colour and origin
// carry over.
class SRenderTargetImpl : public IRenderTarget {
 public:
  SRenderTargetImpl(IRenderFactory* factory, int w, int h);
  ~SRenderTargetImpl() override;

  // Resize swaps the bitmap, so a pointer kept from before it no longer names the one being drawn
  // on.
  IBitmap* GetCurrentBitmap() override { return bitmap_.get(); }
  void Resize(SIZE size) override;
  void FillSolidRect(const RECT& rect, COLORREF color) override;
  void FillRoundRect(const RECT& rect, POINT radius, COLORREF color) override;
  void FillRoundRectFrame(const RECT& rect, POINT radius, int width, COLORREF color) override;
  void FillEllipse(const RECT& rect, COLORREF color) override;
  void ClearRect(const RECT& rect, COLORREF color) override;
  void DrawRectangle(const RECT& rect) override;
  void DrawRoundRect(const RECT& rect, POINT radius) override;
  void DrawEllipse(const RECT& rect) override;
  void DrawArc(const RECT& rect, float start_angle, float sweep_angle, bool use_center) override;
  void DrawLines(const POINT* points, size_t count) override;
  CAutoRefPtr<IPen> SelectPen(IPen* pen) override;
  CAutoRefPtr<IFont> SelectFont(IFont* font) override;
  IFont* GetCurrentFont() const override { return font_.get(); }
  COLORREF SetTextColor(COLORREF color) override;
  COLORREF GetTextColor() const override { return text_color_; }
  int DrawText(std::u16string_view text, RECT* rect, UINT format, BYTE alpha) override;
  SIZE MeasureText(std::u16string_view text) override;
  void DrawBitmapEx(const RECT& dest, IBitmap* bitmap, const RECT* src, UINT expand_mode, BYTE alpha) override;
  void DrawBitmap9Patch(const RECT& dest, IBitmap* bitmap, const RECT* src, const RECT& margins, UINT expand_mode,
                        BYTE alpha) override;
  void DrawIconEx(int x, int y, IBitmap* icon, int cx, int cy, UINT flags) override;
  void PushClipRect(const RECT& rect, int mode) override;
  void PushClipRegion(const IRegion* region, int mode) override;
  void PopClip() override;
  RECT GetClipBox() const override;
  void SetViewportOrg(POINT org) override;
  POINT GetViewportOrg() const override { return org_; }
  cairo_t* Native() const override { return cr_; }

 private:
  // Serves both the constructor and Resize, so it first drops whatever an earlier call made.
  void Create(int w, int h);
  void SetSource(COLORREF color, BYTE alpha = 0xFF);
  void PreparePen();  // source, width, dash from the selected pen
  void RoundRectPath(double x, double y, double w, double h, double rx, double ry);
  void EllipsePath(double x, double y, double w, double h);
  // `height` (px) bounds a wrapped text cut with an ellipsis: its lines fill it, the last one
  // that fits ends with the ellipsis; 0 is no bound.
  PangoLayout* Layout(std::u16string_view text, UINT format, int width, int height = 0);
  void BeginClip(int mode);

  CAutoRefPtr<IRenderFactory> factory_;  // a target may outlive everyone else's reference
  CAutoRefPtr<SBitmap> bitmap_;
  cairo_t* cr_ = nullptr;
  // Made on first use and shared by measuring and drawing: each Layout call overwrites the text
  // and settings of the last.
  PangoLayout* layout_ = nullptr;
  // Null draws as a solid black pen 1 px wide.
  CAutoRefPtr<IPen> pen_;
  // Null until a font is selected or the first text needs one.
  CAutoRefPtr<IFont> font_;
  COLORREF text_color_ = RGBA(0, 0, 0, 0xFF);
  // Kept beside the cairo matrix because cairo_restore brings an older matrix back.
  POINT org_{};
  // Pushes not yet popped; at 0 PopClip does nothing.
  int clip_depth_ = 0;
};
using SRenderTarget = TObjRefImpl<SRenderTargetImpl>;

// A premultiplied copy of a decoded picture; null for none.
CAutoRefPtr<IBitmap> BitmapFromPixbuf(GdkPixbuf* pixbuf);

}  // namespace SOUI
