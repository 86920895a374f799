/*
 * Region algebra over whole pixels, held in one cairo region. Rectangles, ellipses and rounded
 * rectangles are first turned into a temporary region, Combine merges that into the held one by
 * mode, and the method that made the temporary frees it. Ellipses and rounded rectangles share one
 * row-by-row rasteriser and differ only in the radii they pass.
 */
#include <algorithm>
#include <cmath>

#include "kit/render/render_impl.h"

namespace SOUI {
namespace {

// An inverted rectangle becomes an empty one: left 10 and right 4 give width 0, not -6.
cairo_rectangle_int_t ToCairo(const RECT& r) {
  return {r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top)};
}

// A region of rows for a (rounded) ellipse-cornered shape: each pixel row keeps the span of
// pixel centres inside the shape, as a raster region would.
cairo_region_t* RoundedRows(const RECT& r, double rx, double ry) {
  cairo_region_t* out = cairo_region_create();
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return out;
  // Radii stop at half the side, so opposite corners can meet but not cross.
  rx = std::min(rx, w / 2.0);
  ry = std::min(ry, h / 2.0);
  for (int y = 0; y < h; ++y) {
    const double cy = y + 0.5;
    double inset = 0;
    double dy = 0;
    if (cy < ry)
      dy = ry - cy;
    else if (cy > h - ry)
      dy = cy - (h - ry);
    if (dy > 0 && ry > 0) {
      // The ellipse equation solved for x. In a 4x4 ellipse row 0 has dy = 1.5, t = 0.4375 and an
      // inset of about 0.68, so left = 1 and right = 3: columns 1 and 2 are kept.
      const double t = 1.0 - (dy * dy) / (ry * ry);
      inset = rx - (t > 0 ? rx * std::sqrt(t) : 0);
    }
    const int left = static_cast<int>(std::ceil(inset - 0.5));
    const int right = static_cast<int>(std::floor(w - inset - 0.5)) + 1;
    if (right > left) {
      cairo_rectangle_int_t row{r.left + left, r.top + y, right - left, 1};
      cairo_region_union_rectangle(out, &row);
    }
  }
  return out;
}

}  // namespace

SRegionImpl::SRegionImpl() : region_(cairo_region_create()) {}
SRegionImpl::~SRegionImpl() { cairo_region_destroy(region_); }

// `other` stays the caller's to free, in every mode. A mode not listed leaves the region as it is.
void SRegionImpl::Combine(cairo_region_t* other, int mode) {
  switch (mode) {
    case RGN_COPY:
      cairo_region_destroy(region_);
      region_ = cairo_region_copy(other);
      break;
    case RGN_AND:
      cairo_region_intersect(region_, other);
      break;
    case RGN_OR:
      cairo_region_union(region_, other);
      break;
    case RGN_XOR:
      cairo_region_xor(region_, other);
      break;
    case RGN_DIFF:
      cairo_region_subtract(region_, other);
      break;
    default:
      break;
  }
}

void SRegionImpl::CombineRect(const RECT& rect, int mode) {
  const cairo_rectangle_int_t r = ToCairo(rect);
  cairo_region_t* other = cairo_region_create_rectangle(&r);
  Combine(other, mode);
  cairo_region_destroy(other);
}

void SRegionImpl::CombineEllipse(const RECT& rect, int mode) {
  cairo_region_t* other = RoundedRows(rect, (rect.right - rect.left) / 2.0, (rect.bottom - rect.top) / 2.0);
  Combine(other, mode);
  cairo_region_destroy(other);
}

void SRegionImpl::CombineRoundRect(const RECT& rect, POINT radius, int mode) {
  cairo_region_t* other = RoundedRows(rect, radius.x, radius.y);
  Combine(other, mode);
  cairo_region_destroy(other);
}

void SRegionImpl::CombineRgn(const IRegion* other, int mode) {
  // A null region changes nothing, even with RGN_COPY.
  if (other) Combine(other->Native(), mode);
}

bool SRegionImpl::PtInRegion(POINT pt) const { return cairo_region_contains_point(region_, pt.x, pt.y); }
bool SRegionImpl::IsEmpty() const { return cairo_region_is_empty(region_); }

RECT SRegionImpl::GetRgnBox() const {
  cairo_rectangle_int_t e;
  cairo_region_get_extents(region_, &e);
  return {e.x, e.y, e.x + e.width, e.y + e.height};
}

void SRegionImpl::Offset(POINT by) { cairo_region_translate(region_, by.x, by.y); }

void SRegionImpl::Clear() {
  // A new handle replaces the old one, so a pointer got from Native() earlier must be fetched
  // again.
  cairo_region_destroy(region_);
  region_ = cairo_region_create();
}

}  // namespace SOUI
