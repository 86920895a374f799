// The colour the X screen shows at a point, for tests that check what a window lets through.
// Include it after every other header: Xlib's macros (None, Status) would rename what follows.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

namespace SOUI::testing {

// Read on a connection of its own, so the caller's pending requests are not flushed by it;
// 0xDEADBEEF when the display cannot be read.
inline uint32_t ScreenPixelAt(int x, int y) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 0xDEADBEEF;
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  const uint32_t pixel = image ? static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF : 0xDEADBEEF;
  if (image) XDestroyImage(image);
  XCloseDisplay(dpy);
  return pixel;
}

}  // namespace SOUI::testing
