// gdk-pixbuf images as icon pixels.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "app/report/icon_types.h"

namespace sarnovel {

// Premultiplied BGRA, top-down, from an 8-bit RGB or RGBA pixbuf; null for any other layout.
// An alpha channel that is 0 everywhere counts as none: the image comes back opaque.
std::shared_ptr<const RawIconPixels> PixelsFromPixbuf(const GdkPixbuf* pixbuf);

// Pixels with no non-zero alpha byte become opaque; pixels with alpha stay as they are.
void MakeOpaqueWithoutAlpha(RawIconPixels& pixels);

}  // namespace sarnovel
