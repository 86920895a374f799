// Decoding image bytes through gdk-pixbuf with a bound on the size an image declares.
//
// Every decoder of the program (the kit's image decoder and animations, the foundation's image
// helpers) feeds its bytes through LoadImageBytes, so an image declaring more pixels than the
// limits is refused from its header, before its pixels are allocated: a small file can declare
// a size that would take gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>

// gdk-pixbuf's loader, declared as its header does; the header itself is left out here because
// glib's TRUE and FALSE macros clash with the window layer's constants.
struct _GdkPixbufLoader;
typedef struct _GdkPixbufLoader GdkPixbufLoader;

namespace SOUI {

inline constexpr int kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = 64'000'000;
// An animation keeps every frame decoded (4 bytes a pixel): all of them together are bounded.
inline constexpr int64_t kMaxAnimationBytes = int64_t{256} << 20;

// False when either side exceeds kMaxImageSide or the area exceeds kMaxImagePixels.
bool ImageSizeAllowed(int64_t width, int64_t height);

// A loader that has been given all of `bytes` and closed, for the caller to take the image or
// animation from and unref. Null when the bytes are no image (or a broken one) and when the
// declared size is not allowed; a refused size is logged.
GdkPixbufLoader* LoadImageBytes(const void* bytes, size_t count);

}  // namespace SOUI
