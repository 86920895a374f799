// Drawing interfaces of the kit: bitmaps, pens, fonts, regions and render targets, made by the
// render factory. Every object is reference-counted; pixels are cairo ARGB32 (premultiplied
// BGRA in memory, top-down, stride = 4 × width).
#pragma once

#include <cairo.h>

#include <string>
#include <string_view>

#include "kit/core/kit_types.h"
#include "kit/core/obj_ref.h"
#include "kit/values/font_desc.h"

namespace SOUI {

// DrawText flags (their Windows values).
inline constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
                      DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
                      DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000,
                      DT_WORD_ELLIPSIS = 0x40000;
// Region combination modes.
inline constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
// DrawBitmapEx expand modes: low word, high word the filter.
inline constexpr UINT EM_NULL = 0, EM_STRETCH = 1, EM_TILE = 2;
inline constexpr UINT kFilterNone = 0, kFilterLow = 1, kFilterHigh = 2;
inline constexpr UINT MAKELONG_EXPAND(UINT mode, UINT filter) { return (mode & 0xFFFF) | (filter << 16); }
inline constexpr UINT DI_NORMAL = 0x3;
// Pen styles.
inline constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2;

class IBitmap : public IObjRef {
 public:
  // A w×h bitmap from premultiplied pixels (`bits` may be null: transparent). False for a
  // size that is not positive or too large.
  virtual bool Init(int w, int h, const void* bits) = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  SIZE Size() const { return {Width(), Height()}; }
  // Premultiplied pixels, Width() × Height(); null for an empty bitmap.
  virtual const uint32_t* GetPixelBits() const = 0;
  virtual cairo_surface_t* GetSurface() const = 0;
};

class IPen : public IObjRef {
 public:
  virtual int GetWidth() const = 0;
  virtual int GetStyle() const = 0;
  virtual COLORREF GetColor() const = 0;
};

class IFont : public IObjRef {
 public:
  virtual const FontDesc& Desc() const = 0;
  // The face as written (not the installed family it maps to).
  const SStringW& FamilyName() const { return Desc().face; }
  int TextSize() const { return Desc().size; }
  int Weight() const { return Desc().weight; }
  // The installed family the face maps to.
  virtual const std::string& ResolvedFamily() const = 0;
};

class IRegion : public IObjRef {
 public:
  virtual void CombineRect(const RECT& rect, int mode) = 0;
  virtual void CombineEllipse(const RECT& rect, int mode) = 0;
  virtual void CombineRoundRect(const RECT& rect, POINT radius, int mode) = 0;
  virtual void CombineRgn(const IRegion* other, int mode) = 0;
  virtual bool PtInRegion(POINT pt) const = 0;
  virtual bool IsEmpty() const = 0;
  virtual RECT GetRgnBox() const = 0;
  virtual void Offset(POINT by) = 0;
  virtual void Clear() = 0;
  virtual cairo_region_t* Native() const = 0;
};

class IRenderTarget : public IObjRef {
 public:
  // The target's pixels (the same bitmap across draws until Resize).
  virtual IBitmap* GetCurrentBitmap() = 0;
  virtual void Resize(SIZE size) = 0;

  virtual void FillSolidRect(const RECT& rect, COLORREF color) = 0;
  virtual void FillRoundRect(const RECT& rect, POINT radius, COLORREF color) = 0;
  // The band `width` px wide just inside the (rounded) edge of `rect`; its inner edge is rounded
  // by the radii less the width. A band that meets itself fills the whole rectangle.
  virtual void FillRoundRectFrame(const RECT& rect, POINT radius, int width, COLORREF color) = 0;
  virtual void FillEllipse(const RECT& rect, COLORREF color) = 0;
  virtual void ClearRect(const RECT& rect, COLORREF color) = 0;  // replaces, no blending
  // Outlines in the selected pen; the pen is centred on the rectangle's edge pixels.
  virtual void DrawRectangle(const RECT& rect) = 0;
  virtual void DrawRoundRect(const RECT& rect, POINT radius) = 0;
  virtual void DrawEllipse(const RECT& rect) = 0;
  // Degrees, 0 at 3 o'clock, positive sweeps clockwise.
  virtual void DrawArc(const RECT& rect, float start_angle, float sweep_angle, bool use_center) = 0;
  virtual void DrawLines(const POINT* points, size_t count) = 0;

  // Returns the previous pen / font (null at first).
  virtual CAutoRefPtr<IPen> SelectPen(IPen* pen) = 0;
  virtual CAutoRefPtr<IFont> SelectFont(IFont* font) = 0;
  virtual IFont* GetCurrentFont() const = 0;
  virtual COLORREF SetTextColor(COLORREF color) = 0;  // returns the previous colour
  virtual COLORREF GetTextColor() const = 0;

  // DT_ flags. With DT_CALCRECT nothing is drawn and `rect` gets the text's size at its
  // top-left (DT_WORDBREAK wraps at the given width). Returns the text height.
  virtual int DrawText(std::u16string_view text, RECT* rect, UINT format, BYTE alpha = 0xFF) = 0;
  virtual SIZE MeasureText(std::u16string_view text) = 0;

  // `src` null = the whole bitmap. Expand mode as MAKELONG_EXPAND(mode, filter).
  virtual void DrawBitmapEx(const RECT& dest, IBitmap* bitmap, const RECT* src, UINT expand_mode,
                            BYTE alpha = 0xFF) = 0;
  // A nine-slice: `margins` (left, top, right, bottom) keep their size; the middle and edges
  // stretch or tile by expand mode.
  virtual void DrawBitmap9Patch(const RECT& dest, IBitmap* bitmap, const RECT* src, const RECT& margins,
                                UINT expand_mode, BYTE alpha = 0xFF) = 0;
  virtual void DrawIconEx(int x, int y, IBitmap* icon, int cx, int cy, UINT flags) = 0;

  // Clips intersect with the current one (RGN_AND) or replace it within the target
  // (RGN_COPY); each push is undone by one pop.
  virtual void PushClipRect(const RECT& rect, int mode = RGN_AND) = 0;
  virtual void PushClipRegion(const IRegion* region, int mode = RGN_AND) = 0;
  virtual void PopClip() = 0;
  virtual RECT GetClipBox() const = 0;

  virtual void SetViewportOrg(POINT org) = 0;
  virtual POINT GetViewportOrg() const = 0;
  virtual cairo_t* Native() const = 0;
};

class IImgDecoderFactory : public IObjRef {
 public:
  // A premultiplied bitmap of the bytes (PNG, JPEG, GIF first frame, ICO, SVG); null when the
  // bytes are no image. `icon_size` > 0 picks the ICO entry nearest at or above it (else the
  // largest) and scales it to icon_size × icon_size.
  virtual CAutoRefPtr<IBitmap> Decode(std::string_view bytes, int icon_size = 0) const = 0;
};

class IRenderFactory : public IObjRef {
 public:
  virtual CAutoRefPtr<IBitmap> CreateBitmap() = 0;
  virtual CAutoRefPtr<IRenderTarget> CreateRenderTarget(int w, int h) = 0;
  virtual CAutoRefPtr<IRegion> CreateRegion() = 0;
  virtual CAutoRefPtr<IPen> CreatePen(int style, COLORREF color, int width) = 0;
  // Null for a descriptor that does not parse.
  virtual CAutoRefPtr<IFont> CreateFont(std::u16string_view descriptor) = 0;
  virtual CAutoRefPtr<IFont> CreateFont(const FontDesc& desc) = 0;
  virtual void SetImgDecoderFactory(IImgDecoderFactory* decoder) = 0;
  virtual IImgDecoderFactory* GetImgDecoderFactory() const = 0;
  // Decodes through the image decoder; null without one or for bytes that are no image.
  virtual CAutoRefPtr<IBitmap> LoadBitmap(std::string_view bytes, int icon_size = 0) = 0;
};

CAutoRefPtr<IRenderFactory> CreateRenderFactory();
CAutoRefPtr<IImgDecoderFactory> CreateImgDecoderFactory();

}  // namespace SOUI
