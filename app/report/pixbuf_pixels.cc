/*
 * Converts an 8-bit RGB or RGBA pixbuf into tightly packed, premultiplied 32-bit pixels with alpha
 * in the top byte. PixelsFromPixbuf checks the layout, decides whether the alpha channel counts,
 * then converts row by row. MakeOpaqueWithoutAlpha applies the same all-zero-alpha rule to pixels
 * that are already packed.
 */
#include "app/report/pixbuf_pixels.h"

namespace sarnovel {

// The smallest pixel with any alpha is 0x01000000, so one value above 0x00FFFFFF ends the call
// before anything is written.
void MakeOpaqueWithoutAlpha(RawIconPixels& pixels) {
  for (uint32_t p : pixels.pixels) {
    if (p > 0x00FFFFFFu) return;
  }
  for (uint32_t& p : pixels.pixels) p |= 0xFF000000u;
}

std::shared_ptr<const RawIconPixels> PixelsFromPixbuf(const GdkPixbuf* pixbuf) {
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return nullptr;
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  if (width <= 0 || height <= 0 || channels != (has_alpha ? 4 : 3) || stride < width * channels) return nullptr;
  // The read-only accessor avoids the copy that asking for writable pixels can cause.
  const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
  if (has_alpha) {
    // An alpha channel that is 0 everywhere carries no alpha at all: the colours are shown opaque.
    bool any_alpha = false;
    for (int y = 0; y < height && !any_alpha; ++y) {
      const guint8* row = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
      for (int x = 0; x < width && !any_alpha; ++x) any_alpha = row[x * 4 + 3] != 0;
    }
    // Just the flag changes: channels stays 4, so the loop below still steps over the unused alpha
    // bytes.
    has_alpha = any_alpha;
  }
  auto out = std::make_shared<RawIconPixels>();
  out->width = width;
  out->height = height;
  out->pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const guint8* row = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < width; ++x) {
      const guint8* p = row + static_cast<size_t>(x) * static_cast<size_t>(channels);
      uint32_t a = has_alpha ? p[3] : 255;
      // Rounded premultiplication: (c * a + 127) / 255.
      uint32_t r = (p[0] * a + 127) / 255;
      uint32_t g = (p[1] * a + 127) / 255;
      uint32_t b = (p[2] * a + 127) / 255;
      out->pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return out;
}

}  // namespace sarnovel
