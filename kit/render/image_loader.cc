/*
 * Feeds image bytes to a gdk-pixbuf loader and gives up when the declared size is over the limits.
 * OnSizePrepared is called during decoding, once the size is known, and notes a refusal in a
 * SizeCheck on LoadImageBytes's stack, which then logs it and returns null.
 */
#include "kit/render/image_loader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "kit/core/kit_log.h"

namespace SOUI {
namespace {

struct SizeCheck {
  bool refused = false;
  int width = 0;
  int height = 0;
};

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  if (ImageSizeAllowed(width, height)) return;
  auto* check = static_cast<SizeCheck*>(data);
  check->refused = true;
  check->width = width;
  check->height = height;
  // A size of zero tells the format module to stop before it allocates the pixels.
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

}  // namespace

bool ImageSizeAllowed(int64_t width, int64_t height) {
  // Both bounds matter: 16384 x 16384 passes the side check, but its 268,435,456 pixels exceed the
  // area. 8000 x 8000 is exactly 64,000,000 and passes.
  return width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels;
}

GdkPixbufLoader* LoadImageBytes(const void* bytes, size_t count) {
  if (bytes == nullptr || count == 0) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  SizeCheck check;
  const gulong handler = g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &check);
  GError* error = nullptr;
  const bool wrote = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(bytes), count, &error);
  // The same pointer is handed to the close call, and glib expects it to be null on entry.
  g_clear_error(&error);
  // Closed also after a failed write: a loader must not be finalised open.
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  g_clear_error(&error);
  // The loader may outlive this call, while `check` does not.
  g_signal_handler_disconnect(loader, handler);
  if (check.refused) {
    KitLog("image of " + std::to_string(check.width) + "x" + std::to_string(check.height) +
           " pixels refused: larger than " + std::to_string(kMaxImageSide) + " per side or " +
           std::to_string(kMaxImagePixels) + " pixels");
  }
  if (!wrote || !closed || check.refused) {
    g_object_unref(loader);
    return nullptr;
  }
  return loader;
}

}  // namespace SOUI
