/*
 * Fills a picture with one colour, saves it in the asked format and turns a failure into an
 * exception, releasing the pixbuf and any error first.
 */
#include "app/report/testing/icon_test_support.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace sarnovel::testing {

void WritePicture(const std::string& path, int width, int height, uint32_t rgba, const char* type, bool alpha) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  if (!pixbuf) throw std::runtime_error("no pixbuf");
  // Without alpha the lowest byte is forced to opaque: 0x11223300 fills as 0x112233FF.
  gdk_pixbuf_fill(pixbuf, alpha ? rgba : (rgba | 0xFF));
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save(pixbuf, path.c_str(), type, &error, nullptr);
  g_object_unref(pixbuf);
  if (!ok) {
    std::string message = error ? error->message : "save failed";
    if (error) g_error_free(error);
    throw std::runtime_error(message);
  }
}

}  // namespace sarnovel::testing
