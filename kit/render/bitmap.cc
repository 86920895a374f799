/*
 * Keeps a bitmap's pixels in one cairo ARGB32 surface that the object owns. Init fills a new
 * surface from tightly packed rows, or with zeros, and hands it to Adopt, which replaces the old
 * one; GetPixelBits returns the pixels tightly packed again.
 */
#include "kit/render/render_impl.h"

#include <cstring>

namespace SOUI {

SBitmapImpl::~SBitmapImpl() {
  if (surface_) cairo_surface_destroy(surface_);
}

bool SBitmapImpl::Init(int w, int h, const void* bits) {
  // A failure here or below leaves the current surface in place, since Adopt runs last.
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    if (bits) {
      // Source rows are w * 4 bytes apart, cairo's are stride bytes apart, so rows are copied
      // singly.
      std::memcpy(data + y * stride, static_cast<const unsigned char*>(bits) + y * w * 4, static_cast<size_t>(w) * 4);
    } else {
      std::memset(data + y * stride, 0, static_cast<size_t>(w) * 4);
    }
  }
  cairo_surface_mark_dirty(s);
  Adopt(s);
  return true;
}

// Takes over the caller's reference. packed_ is emptied because it may hold the old surface's
// pixels.
void SBitmapImpl::Adopt(cairo_surface_t* surface) {
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = surface;
  packed_.clear();
}

int SBitmapImpl::Width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int SBitmapImpl::Height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

// The pointer leads into the surface or into packed_, so it is good until the next Adopt or the
// object's end.
const uint32_t* SBitmapImpl::GetPixelBits() const {
  if (!surface_) return nullptr;
  cairo_surface_flush(surface_);
  const int w = Width(), h = Height();
  const int stride = cairo_image_surface_get_stride(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  if (stride == w * 4) return reinterpret_cast<const uint32_t*>(data);
  packed_.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    std::memcpy(&packed_[static_cast<size_t>(y) * w], data + y * stride, static_cast<size_t>(w) * 4);
  return packed_.data();
}

}  // namespace SOUI
