/*
 * Draws shapes, text and bitmaps with cairo and Pango onto a bitmap the target owns. Shape calls
 * build a path on the one shared context, set the source and then fill or stroke, which also
 * clears the path for the next call. Text goes through a single reused layout, so its metrics must
 * be read before anything else is measured. Clips are nested cairo saves, and each push needs its
 * own pop. Settings that must not reach later calls are changed between a save and a restore.
 */
#include <algorithm>
#include <cmath>

#include "kit/core/kit_string.h"
#include "kit/render/path_ellipsis.h"
#include "kit/render/render_impl.h"

namespace SOUI {
namespace {

constexpr double kPi = 3.14159265358979323846;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// A centred line's baseline lies this many ems below the box's middle, whatever faces draw it:
// where Latin capitals and CJK ideographs both look centred. Each face centring its own line
// put a CJK row 1-3 px below a Latin one beside it (the CJK faces' lines are taller).
constexpr double kBaselineBelowMiddle = 0.37;

// The top of a single line centred in `box` on the common baseline; a line that fits the box
// stays wholly inside it, one taller than the box is centred.
int CentredLineTop(PangoLayout* layout, const PangoRectangle& logical, const RECT& box, int font_size) {
  // Returning here for a line as tall as the box also keeps the clamp below valid, since its upper
  // bound cannot then fall under its lower one.
  if (logical.height >= Height(box)) return box.top + (Height(box) - logical.height) / 2;
  // Box height 30 and font size 16 give (30 + 12) / 2 = 21 px below the top. With a layout
  // baseline of 15 the line starts at 6, where centring the line's own height of 20 would give 5.
  const int baseline =
      box.top + (Height(box) + static_cast<int>(std::lround(2 * kBaselineBelowMiddle * font_size))) / 2;
  const int top = baseline - PANGO_PIXELS(pango_layout_get_baseline(layout));
  return std::clamp(top, static_cast<int>(box.top), static_cast<int>(box.bottom) - logical.height);
}

// The upper 16 bits of the expand mode name the filter, the lower 16 the way to fill. An unlisted
// filter value gets the best quality.
cairo_filter_t Filter(UINT expand_mode) {
  switch (expand_mode >> 16) {
    case kFilterNone:
      return CAIRO_FILTER_NEAREST;
    case kFilterLow:
      return CAIRO_FILTER_BILINEAR;
    case kFilterHigh:
      return CAIRO_FILTER_GOOD;
    default:
      return CAIRO_FILTER_BEST;
  }
}

// Windows DrawText prefixes: "&&" is "&", a lone '&' only marks the next letter.
std::u16string StripPrefixes(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // "&File && Edit" becomes "File & Edit". An '&' at the very end is dropped as well.
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out += u'&';
        // Steps over the second '&', which would otherwise be read as the start of another prefix.
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

SRenderTargetImpl::SRenderTargetImpl(IRenderFactory* factory, int w, int h) : factory_(factory) { Create(w, h); }

SRenderTargetImpl::~SRenderTargetImpl() {
  if (layout_) g_object_unref(layout_);
  if (cr_) cairo_destroy(cr_);
}

void SRenderTargetImpl::Create(int w, int h) {
  if (layout_) g_object_unref(layout_);
  // Layout makes a new one only when this is null, and it has to come from the new context.
  layout_ = nullptr;
  if (cr_) cairo_destroy(cr_);
  bitmap_ = CAutoRefPtr<SBitmap>::Adopt(new SBitmap());
  // A size of 0 or less is raised to 1 in that direction, so Resize({0, 0}) asks for a 1x1 bitmap.
  // The old pixels are not copied over.
  bitmap_->Init(std::max(1, w), std::max(1, h), nullptr);
  cr_ = cairo_create(bitmap_->GetSurface());
  // The saved clips went away with the old context; a PopClip for one of them now does nothing.
  clip_depth_ = 0;
  // A new context starts with the identity matrix, so the origin has to be applied again.
  SetViewportOrg(org_);
}

void SRenderTargetImpl::Resize(SIZE size) { Create(size.cx, size.cy); }

void SRenderTargetImpl::SetSource(COLORREF c, BYTE alpha) {
  // The two alphas multiply: a colour alpha of 128 drawn with alpha 128 gives about 0.25. cairo
  // takes the colour unpremultiplied.
  cairo_set_source_rgba(cr_, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0,
                        GetAValue(c) / 255.0 * (alpha / 255.0));
}

void SRenderTargetImpl::FillSolidRect(const RECT& r, COLORREF color) {
  cairo_rectangle(cr_, r.left, r.top, Width(r), Height(r));
  SetSource(color);
  cairo_fill(cr_);
}

void SRenderTargetImpl::ClearRect(const RECT& r, COLORREF color) {
  cairo_save(cr_);
  // SOURCE replaces the pixels, alpha included. Clearing to a fully transparent colour therefore
  // erases, where the default operator would leave the pixels as they were.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  FillSolidRect(r, color);
  cairo_restore(cr_);
}

void SRenderTargetImpl::RoundRectPath(double x, double y, double w, double h, double rx, double ry) {
  // A 40x20 box with radii of 30 gets rx = 20 and ry = 10, which makes it a full ellipse.
  rx = std::clamp(rx, 0.0, w / 2);
  ry = std::clamp(ry, 0.0, h / 2);
  // With one radius at 0 the corner is square, and scaling by 0 below would put the context into
  // an error state.
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr_, x, y, w, h);
    return;
  }
  // Starts apart from what the path already holds, so no line runs in from an earlier point and
  // FillRoundRectFrame can put two outlines into one path.
  cairo_new_sub_path(cr_);
  // A quarter of the unit circle, stretched to the radii. The path keeps its points when the
  // matrix is restored, so a later stroke has an even width instead of a stretched one.
  auto corner = [this](double cx, double cy, double rx2, double ry2, double from) {
    cairo_save(cr_);
    cairo_translate(cr_, cx, cy);
    cairo_scale(cr_, rx2, ry2);
    cairo_arc(cr_, 0, 0, 1, from, from + kPi / 2);
    cairo_restore(cr_);
  };
  // The corners run clockwise from the top right. cairo_arc joins each one to the end of the last
  // with a straight line, which draws the sides, so this order matters.
  corner(x + w - rx, y + ry, rx, ry, -kPi / 2);
  corner(x + w - rx, y + h - ry, rx, ry, 0);
  corner(x + rx, y + h - ry, rx, ry, kPi / 2);
  corner(x + rx, y + ry, rx, ry, kPi);
  cairo_close_path(cr_);
}

void SRenderTargetImpl::EllipsePath(double x, double y, double w, double h) {
  // Nothing is added for an empty box, and the caller's fill or stroke then has no ellipse to ink.
  // It also keeps a zero scale from reaching cairo.
  if (w <= 0 || h <= 0) return;
  cairo_save(cr_);
  cairo_translate(cr_, x + w / 2, y + h / 2);
  cairo_scale(cr_, w / 2, h / 2);
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr_);
}

void SRenderTargetImpl::FillRoundRect(const RECT& r, POINT radius, COLORREF color) {
  RoundRectPath(r.left, r.top, Width(r), Height(r), radius.x, radius.y);
  SetSource(color);
  cairo_fill(cr_);
}

void SRenderTargetImpl::FillRoundRectFrame(const RECT& r, POINT radius, int width, COLORREF color) {
  if (width <= 0 || Width(r) <= 0 || Height(r) <= 0) return;
  // The band would meet itself and leave no inner outline: a 10x10 box with width 5 is filled
  // whole.
  if (2 * width >= Width(r) || 2 * width >= Height(r)) {
    FillRoundRect(r, radius, color);
    return;
  }
  // The outer outline and the inner one, filled even-odd: only the band between them.
  RoundRectPath(r.left, r.top, Width(r), Height(r), radius.x, radius.y);
  // The inner radii shrink by the band's width, 8 becoming 6 for a width of 2, so that the band
  // stays equally thick around the corners. They stop at 0.
  RoundRectPath(r.left + width, r.top + width, Width(r) - 2 * width, Height(r) - 2 * width,
                std::max(0, static_cast<int>(radius.x) - width), std::max(0, static_cast<int>(radius.y) - width));
  // The path is not part of the saved state and stays in place; only the fill rule goes back. Both
  // outlines run the same way round, so the default winding rule would fill the middle too.
  cairo_save(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  SetSource(color);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void SRenderTargetImpl::FillEllipse(const RECT& r, COLORREF color) {
  EllipsePath(r.left, r.top, Width(r), Height(r));
  SetSource(color);
  cairo_fill(cr_);
}

// Sets all that a stroke takes from the pen; the outline methods call it just before cairo_stroke.
// A style other than PS_DASH and PS_DOT draws solid.
void SRenderTargetImpl::PreparePen() {
  const int width = pen_ ? pen_->GetWidth() : 1;
  SetSource(pen_ ? pen_->GetColor() : RGBA(0, 0, 0, 0xFF));
  cairo_set_line_width(cr_, width);
  const int style = pen_ ? pen_->GetStyle() : PS_SOLID;
  if (style == PS_DASH) {
    // Lengths grow with the pen: a width of 2 draws 6 px and skips 2.
    const double dash[] = {3.0 * width, 1.0 * width};
    cairo_set_dash(cr_, dash, 2, 0);
  } else if (style == PS_DOT) {
    const double dash[] = {1.0 * width, 1.0 * width};
    cairo_set_dash(cr_, dash, 2, 0);
  } else {
    // The context remembers the dashes of an earlier stroke, so a solid pen has to clear them.
    cairo_set_dash(cr_, nullptr, 0, 0);
  }
}

// Outlines run through the centres of the rectangle's edge pixels, so a 1-px pen inks exactly
// the border pixels.
void SRenderTargetImpl::DrawRectangle(const RECT& r) {
  // For left 2 and right 6 the path runs from 2.5 to 5.5, and a 1-px pen inks columns 2 to 5.
  cairo_rectangle(cr_, r.left + 0.5, r.top + 0.5, Width(r) - 1, Height(r) - 1);
  PreparePen();
  cairo_stroke(cr_);
}

void SRenderTargetImpl::DrawRoundRect(const RECT& r, POINT radius) {
  RoundRectPath(r.left + 0.5, r.top + 0.5, Width(r) - 1, Height(r) - 1, radius.x, radius.y);
  PreparePen();
  cairo_stroke(cr_);
}

void SRenderTargetImpl::DrawEllipse(const RECT& r) {
  EllipsePath(r.left + 0.5, r.top + 0.5, Width(r) - 1, Height(r) - 1);
  PreparePen();
  cairo_stroke(cr_);
}

void SRenderTargetImpl::DrawArc(const RECT& r, float start_angle, float sweep_angle, bool use_center) {
  const double w = Width(r) - 1, h = Height(r) - 1;
  if (w <= 0 || h <= 0) return;
  const double cx = r.left + 0.5 + w / 2, cy = r.top + 0.5 + h / 2;
  // Degrees in, radians out. Positive angles run clockwise on screen, because y grows downwards.
  const double a0 = start_angle * kPi / 180, a1 = (start_angle + sweep_angle) * kPi / 180;
  // cairo_arc draws a line from the current point to the arc's start, so one left by an earlier
  // call must go. With use_center that line is wanted: it is the first radius, and closing the
  // path adds the second.
  cairo_new_path(cr_);
  if (use_center) cairo_move_to(cr_, cx, cy);
  cairo_save(cr_);
  cairo_translate(cr_, cx, cy);
  cairo_scale(cr_, w / 2, h / 2);
  // cairo_arc raises an end angle that lies below the start by full turns. Start 90 with sweep -30
  // would then draw 330 degrees instead of 30, hence the negative variant.
  if (sweep_angle >= 0) {
    cairo_arc(cr_, 0, 0, 1, a0, a1);
  } else {
    cairo_arc_negative(cr_, 0, 0, 1, a0, a1);
  }
  // The ellipse scaling ends before the stroke, or the pen would be wider along one axis.
  cairo_restore(cr_);
  if (use_center) cairo_close_path(cr_);
  PreparePen();
  cairo_stroke(cr_);
}

void SRenderTargetImpl::DrawLines(const POINT* points, size_t count) {
  // One point makes no line. The polyline stays open: the last point is not joined to the first.
  if (!points || count < 2) return;
  cairo_new_path(cr_);
  for (size_t i = 0; i < count; ++i) {
    if (i == 0) {
      cairo_move_to(cr_, points[i].x + 0.5, points[i].y + 0.5);
    } else {
      cairo_line_to(cr_, points[i].x + 0.5, points[i].y + 0.5);
    }
  }
  PreparePen();
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(cr_);
}

CAutoRefPtr<IPen> SRenderTargetImpl::SelectPen(IPen* pen) {
  // The old pen is handed back so that the caller can select it again later. Selecting null brings
  // the default pen back.
  CAutoRefPtr<IPen> old = pen_;
  pen_ = CAutoRefPtr<IPen>(pen);
  return old;
}

CAutoRefPtr<IFont> SRenderTargetImpl::SelectFont(IFont* font) {
  CAutoRefPtr<IFont> old = font_;
  font_ = CAutoRefPtr<IFont>(font);
  return old;
}

COLORREF SRenderTargetImpl::SetTextColor(COLORREF color) { return std::exchange(text_color_, color); }

PangoLayout* SRenderTargetImpl::Layout(std::u16string_view text, UINT format, int width, int height) {
  if (!layout_) layout_ = pango_cairo_create_layout(cr_);
  // The origin or other context state may have changed since the layout was last used.
  pango_cairo_update_layout(cr_, layout_);
  // An empty descriptor leaves every key to the UI definition's default font. The font made here
  // stays selected for later texts.
  if (!font_) font_ = factory_->CreateFont(u"");
  // The cast is unchecked, so a font selected into this target has to be an SFontImpl.
  const auto* font = static_cast<const SFontImpl*>(font_.get());
  pango_layout_set_font_description(layout_, font->Pango());
  const std::string utf8 = U8((format & DT_NOPREFIX) ? std::u16string(text) : StripPrefixes(text));
  pango_layout_set_text(layout_, utf8.data(), static_cast<int>(utf8.size()));
  // A new list is set for each text, even an empty one, so that the underline of the last text
  // does not carry over.
  PangoAttrList* attrs = pango_attr_list_new();
  if (font->Desc().underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font->Desc().strike) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout_, attrs);
  pango_attr_list_unref(attrs);
  pango_layout_set_single_paragraph_mode(layout_, (format & DT_SINGLELINE) != 0);
  const bool ellipsis = (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) != 0;
  const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
  // Pango counts in 1/PANGO_SCALE px, and -1 means no limit. Text that neither wraps nor gets cut
  // keeps its natural width, and DrawText does the aligning itself.
  pango_layout_set_width(layout_, (wrap || ellipsis) && width > 0 ? width * PANGO_SCALE : -1);
  pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
  // The middle cut takes effect only together with DT_WORDBREAK; DrawText has already shortened
  // other paths and changed their flag.
  pango_layout_set_ellipsize(layout_, !ellipsis                     ? PANGO_ELLIPSIZE_NONE
                                      : (format & DT_PATH_ELLIPSIS) ? PANGO_ELLIPSIZE_MIDDLE
                                                                    : PANGO_ELLIPSIZE_END);
  // Pango's -1 ellipsizes each paragraph to its first line: a text that both wraps and may be
  // cut keeps every line its rectangle holds, as DrawText's word break with an ellipsis does.
  pango_layout_set_height(layout_, ellipsis && wrap && height > 0 ? height * PANGO_SCALE : -1);
  return layout_;
}

int SRenderTargetImpl::DrawText(std::u16string_view text, RECT* rect, UINT format, BYTE alpha) {
  if (!rect) return 0;
  // Declared out here because `text` becomes a view into it and is read until the layout is
  // filled.
  std::u16string shortened;
  // Runs before the layout is filled for drawing, since every width PathEllipsis asks for
  // overwrites that same layout.
  if ((format & DT_PATH_ELLIPSIS) && !(format & DT_WORDBREAK) && Width(*rect) > 0) {
    // Folders give way before the file name; a name too wide alone is then cut at its end.
    shortened = PathEllipsis(text, Width(*rect), [&](std::u16string_view t) { return MeasureText(t).cx; });
    text = shortened;
    format = (format & ~DT_PATH_ELLIPSIS) | DT_END_ELLIPSIS;
  }
  PangoLayout* layout = Layout(text, format, Width(*rect), Height(*rect));
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // Measures without drawing. Left and top stay, right and bottom move to the text's size; the
  // incoming width still decides where a wrapped text breaks.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + logical.width;
    rect->bottom = rect->top + logical.height;
    return logical.height;
  }
  // The logical box need not begin at 0, so its offset is taken out before aligning.
  int x = rect->left - logical.x;
  if (format & DT_CENTER) {
    // A text wider than the box sticks out equally on both sides: 60 px in a 50 px box starts 5 px
    // to the left.
    x += (Width(*rect) - logical.width) / 2;
  } else if (format & DT_RIGHT) {
    x += Width(*rect) - logical.width;
  }
  int y = rect->top;
  // Only single lines are placed vertically; other text starts at the top of the box.
  if ((format & DT_VCENTER) && (format & DT_SINGLELINE)) {
    y = CentredLineTop(layout, logical, *rect, static_cast<const SFontImpl*>(font_.get())->Desc().size);
  } else if ((format & DT_BOTTOM) && (format & DT_SINGLELINE)) {
    y += Height(*rect) - logical.height;
  }
  cairo_save(cr_);
  // cairo_clip intersects, so the box narrows the clips already pushed, and the restore below
  // takes it away again.
  if (!(format & DT_NOCLIP)) {
    cairo_rectangle(cr_, rect->left, rect->top, Width(*rect), Height(*rect));
    cairo_clip(cr_);
  }
  SetSource(text_color_, alpha);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
  return logical.height;
}

SIZE SRenderTargetImpl::MeasureText(std::u16string_view text) {
  // Width 0 means no limit, and '&' is measured as an ordinary character. The call overwrites the
  // shared layout, so no layout from before it can still be drawn.
  PangoLayout* layout = Layout(text, DT_SINGLELINE | DT_NOPREFIX, 0);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  return {logical.width, logical.height};
}

void SRenderTargetImpl::DrawBitmapEx(const RECT& dest, IBitmap* bitmap, const RECT* src, UINT expand_mode, BYTE alpha) {
  if (!bitmap || !bitmap->GetSurface() || Width(dest) <= 0 || Height(dest) <= 0) return;
  RECT s = src ? *src : RECT{0, 0, bitmap->Width(), bitmap->Height()};
  // Only the source is cut to the bitmap; the destination keeps its size. Of a 32 px wide bitmap,
  // source 16 to 48 becomes 16 to 32, and a stretch spreads those 16 px over the whole
  // destination.
  s.left = std::max<LONG>(s.left, 0);
  s.top = std::max<LONG>(s.top, 0);
  s.right = std::min<LONG>(s.right, bitmap->Width());
  s.bottom = std::min<LONG>(s.bottom, bitmap->Height());
  if (Width(s) <= 0 || Height(s) <= 0) return;
  // A surface of its own for the part makes tiling and edge padding work on its borders and not on
  // neighbouring pixels of the bitmap.
  cairo_surface_t* part = cairo_surface_create_for_rectangle(bitmap->GetSurface(), s.left, s.top, Width(s), Height(s));
  cairo_save(cr_);
  cairo_rectangle(cr_, dest.left, dest.top, Width(dest), Height(dest));
  cairo_clip(cr_);
  cairo_translate(cr_, dest.left, dest.top);
  UINT mode = expand_mode & 0xFFFF;
  // A stretch to the same size is a copy: no scaling, no edge padding (pixman's fast path).
  const bool same_size = Width(dest) == Width(s) && Height(dest) == Height(s);
  if (mode == EM_STRETCH && same_size) mode = EM_NULL;
  if (mode == EM_STRETCH)
    cairo_scale(cr_, static_cast<double>(Width(dest)) / Width(s), static_cast<double>(Height(dest)) / Height(s));
  // cairo ties the source to the matrix in force at this moment, so the translation and scale have
  // to come first.
  cairo_set_source_surface(cr_, part, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr_);
  cairo_pattern_set_filter(pattern, mode == EM_STRETCH || mode == EM_TILE ? Filter(expand_mode) : CAIRO_FILTER_NEAREST);
  // Padding repeats the edge pixels, so a smoothing filter does not blend the border of a
  // stretched picture with transparency.
  cairo_pattern_set_extend(pattern, mode == EM_TILE      ? CAIRO_EXTEND_REPEAT
                                    : mode == EM_STRETCH ? CAIRO_EXTEND_PAD
                                                         : CAIRO_EXTEND_NONE);
  // The remaining modes paint the part once, unscaled, from the top left corner. A larger
  // destination keeps its old pixels beyond it, a smaller one cuts it off.
  if (mode != EM_TILE && mode != EM_STRETCH && !same_size) {
    cairo_rectangle(cr_, 0, 0, Width(s), Height(s));
    cairo_clip(cr_);
  }
  cairo_paint_with_alpha(cr_, alpha / 255.0);
  cairo_restore(cr_);
  cairo_surface_destroy(part);
}

void SRenderTargetImpl::DrawBitmap9Patch(const RECT& dest, IBitmap* bitmap, const RECT* src, const RECT& m,
                                         UINT expand_mode, BYTE alpha) {
  if (!bitmap) return;
  const RECT s = src ? *src : RECT{0, 0, bitmap->Width(), bitmap->Height()};
  // Margins never overlap, neither in the source nor in the destination.
  const LONG l = std::min<LONG>(m.left, Width(s)), r = std::min<LONG>(m.right, Width(s) - l);
  const LONG t = std::min<LONG>(m.top, Height(s)), b = std::min<LONG>(m.bottom, Height(s) - t);
  const LONG dl = std::min<LONG>(l, Width(dest)), dr = std::min<LONG>(r, Width(dest) - dl);
  const LONG dt = std::min<LONG>(t, Height(dest)), db = std::min<LONG>(b, Height(dest) - dt);
  // Four cuts along each axis bound the nine cells. A 30 px source with margins of 10 on a 100 px
  // destination is cut at 0, 10, 20, 30 and at 0, 10, 90, 100, so the middle 10 px cover 80.
  const LONG sx[4] = {s.left, s.left + l, s.right - r, s.right};
  const LONG sy[4] = {s.top, s.top + t, s.bottom - b, s.bottom};
  const LONG dx[4] = {dest.left, dest.left + dl, dest.right - dr, dest.right};
  const LONG dy[4] = {dest.top, dest.top + dt, dest.bottom - db, dest.bottom};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const RECT sc{sx[col], sy[row], sx[col + 1], sy[row + 1]};
      const RECT dc{dx[col], dy[row], dx[col + 1], dy[row + 1]};
      const bool corner = row != 1 && col != 1;
      // Corners are always stretched, which is a plain copy at equal size; edges and centre follow
      // the caller's mode. DrawBitmapEx skips cells without width or height.
      DrawBitmapEx(dc, bitmap, &sc, corner ? MAKELONG_EXPAND(EM_STRETCH, expand_mode >> 16) : expand_mode, alpha);
    }
  }
}

void SRenderTargetImpl::DrawIconEx(int x, int y, IBitmap* icon, int cx, int cy, UINT) {
  if (!icon) return;
  // A size of 0 or less means the icon's own, decided separately for width and height.
  if (cx <= 0) cx = icon->Width();
  if (cy <= 0) cy = icon->Height();
  DrawBitmapEx({x, y, x + cx, y + cy}, icon, nullptr, MAKELONG_EXPAND(EM_STRETCH, kFilterHigh), 0xFF);
}

void SRenderTargetImpl::BeginClip(int mode) {
  cairo_save(cr_);
  ++clip_depth_;
  // cairo_clip can only narrow a clip, so RGN_COPY first lifts the existing one. The other modes
  // all intersect with it.
  if (mode == RGN_COPY) cairo_reset_clip(cr_);
}

void SRenderTargetImpl::PushClipRect(const RECT& r, int mode) {
  BeginClip(mode);
  cairo_rectangle(cr_, r.left, r.top, Width(r), Height(r));
  cairo_clip(cr_);
}

void SRenderTargetImpl::PushClipRegion(const IRegion* region, int mode) {
  BeginClip(mode);
  cairo_new_path(cr_);
  // A null or empty region leaves the path empty, and clipping to that blocks all drawing until
  // PopClip.
  if (region) {
    cairo_region_t* native = region->Native();
    const int n = cairo_region_num_rectangles(native);
    for (int i = 0; i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(native, i, &r);
      cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
    }
  }
  cairo_clip(cr_);
}

void SRenderTargetImpl::PopClip() {
  // A pop too many is ignored; cairo_restore without a matching save would put the context into an
  // error state.
  if (clip_depth_ == 0) return;
  --clip_depth_;
  cairo_restore(cr_);
  // The restore also brought back the matrix from the time of the push. An origin set since then
  // stays in force because org_ is applied again.
  SetViewportOrg(org_);
}

RECT SRenderTargetImpl::GetClipBox() const {
  double x1, y1, x2, y2;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  // Rounded outwards so that partly covered pixels count: 2.5 to 7.2 becomes 2 to 8. The values
  // are relative to the current origin.
  return {static_cast<LONG>(std::floor(x1)), static_cast<LONG>(std::floor(y1)), static_cast<LONG>(std::ceil(x2)),
          static_cast<LONG>(std::ceil(y2))};
}

void SRenderTargetImpl::SetViewportOrg(POINT org) {
  org_ = org;
  // Starting from identity makes the origin absolute: (10, 10) followed by (20, 0) gives (20, 0),
  // not (30, 10). Clips already pushed stay where they are on the bitmap.
  cairo_identity_matrix(cr_);
  cairo_translate(cr_, org.x, org.y);
}

}  // namespace SOUI
