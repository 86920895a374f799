// The plain program the image control's decode and circle cut is measured against: gdk-pixbuf
// decodes, cairo cuts the circle at full size and scales it (bilinear) to the target.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// What a plain program does to paint a pixbuf with cairo: premultiplied ARGB32 rows.
cairo_surface_t* SurfaceOf(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* in = gdk_pixbuf_read_pixels(pixbuf);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  unsigned char* out = cairo_image_surface_get_data(surface);
  const int out_stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    // Rows may be padded, so each image advances by its own stride and not by width times pixel
    // size.
    const guchar* p = in + y * stride;
    auto* q = reinterpret_cast<uint32_t*>(out + y * out_stride);
    for (int x = 0; x < w; ++x, p += channels) {
      // Three-channel images carry no alpha and count as opaque.
      const uint32_t a = channels == 4 ? p[3] : 255;
      // Cairo wants colours already multiplied by alpha: (200, 100, 50) at alpha 128 becomes (100,
      // 50, 25), stored as 0x80643219.
      q[x] = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
    }
  }
  // Cairo must be told that the pixels were written behind its back.
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

uint32_t PlainDecodeAndCircle(const std::string& png, int target) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  // Closing ends the decoding, so the pixbuf is fetched only afterwards.
  gdk_pixbuf_loader_close(loader, nullptr);
  // The loader owns this pixbuf, so releasing the loader at the end is enough.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  cairo_surface_t* source = SurfaceOf(pixbuf);
  cairo_surface_t* round = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(round);
  cairo_set_source_surface(cr, source, 0, 0);
  // The unit circle is drawn under a scaled matrix, giving centre and radius 1000 for a 2000-pixel
  // square. Path points keep their device positions, so restoring the matrix before the fill
  // doesn't move them.
  cairo_save(cr);
  cairo_translate(cr, w / 2.0, h / 2.0);
  cairo_scale(cr, w / 2.0, h / 2.0);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, target, target);
  cr = cairo_create(scaled);
  // The scale has to be set before the source, which is locked to the matrix in force at that
  // moment. From 2000 to 512 it is 0.256.
  cairo_scale(cr, static_cast<double>(target) / w, static_cast<double>(target) / h);
  cairo_set_source_surface(cr, round, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(scaled);
  // Reads the middle of the top row, (256, 0) for a target of 512, while the surface still exists.
  const uint32_t pixel = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(scaled))[target / 2];
  cairo_surface_destroy(scaled);
  cairo_surface_destroy(round);
  cairo_surface_destroy(source);
  g_object_unref(loader);
  return pixel;
}
