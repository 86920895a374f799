// Reading one 32-bit item of a window property (a window, a pid, a visual id).
#pragma once

#include <X11/Xlib.h>

namespace SOUI {

// The property's single item when it holds exactly one 32-bit item of `type`; 0 otherwise
// (absent, another type or shape). Xlib hands 32-bit items over as longs.
inline unsigned long ReadOneLongProperty(Display* dpy, ::Window w, Atom property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  if (XGetWindowProperty(dpy, w, property, 0, 1, False, type, &actual, &format, &count, &after, &data) == Success &&
      data && actual == type && format == 32 && count == 1) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
}

}  // namespace SOUI
