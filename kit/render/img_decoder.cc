/*
 * Turns encoded image bytes into the kit's bitmaps. When an icon size is given, the best matching
 * entry is first cut out of an ICO file, decoded, and scaled to that exact square if it differs;
 * otherwise the bytes are decoded whole. BitmapFromPixbuf then converts the pixels to cairo's
 * format. A failed step ends in an empty pointer.
 */
#include "kit/render/render_impl.h"

#include "kit/render/image_loader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace SOUI {
namespace {

uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

GdkPixbuf* DecodePixbuf(std::string_view bytes) {
  GdkPixbufLoader* loader = LoadImageBytes(bytes.data(), bytes.size());
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // The loader owns the pixbuf, so a reference is taken before the loader goes. The caller has to
  // release it.
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

// The ICO entry nearest at or above `size` (else the largest), as a one-entry ICO file or, for
// a PNG entry, its PNG bytes. Empty when the bytes are no icon directory.
std::string PickIconEntry(std::string_view bytes, int size) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 6 || Le16(p) != 0 || Le16(p + 2) != 1) return {};
  const uint16_t count = Le16(p + 4);
  // The whole directory must be present: two entries need 6 + 32 = 38 bytes.
  if (count == 0 || bytes.size() < 6 + 16u * count) return {};
  int best = -1, best_width = 0, largest = -1, largest_width = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned char* e = p + 6 + 16 * i;
    // The width is one byte, in which the ICO format writes 256 as 0.
    const int w = e[0] == 0 ? 256 : e[0];
    const uint32_t len = Le32(e + 8), off = Le32(e + 12);
    // Compared by subtraction, because off + len could wrap around in 32 bits. An entry reaching
    // past the end is passed over and the others still count.
    if (off > bytes.size() || len > bytes.size() - off) continue;
    // With widths 16, 32 and 48, a size of 24 picks 32, while 64 finds none large enough and falls
    // back to 48. Of equal widths the first is kept.
    if (w >= size && (best < 0 || w < best_width)) best = i, best_width = w;
    if (largest < 0 || w > largest_width) largest = i, largest_width = w;
  }
  const int pick = best >= 0 ? best : largest;
  if (pick < 0) return {};
  const unsigned char* e = p + 6 + 16 * pick;
  const uint32_t len = Le32(e + 8), off = Le32(e + 12);
  std::string_view data = bytes.substr(off, len);
  if (data.size() >= 8 && data.substr(0, 8) == "\x89PNG\r\n\x1a\n") return std::string(data);
  std::string one(6 + 16, '\0');
  one[2] = 1;
  one[4] = 1;
  // The first 12 bytes of the entry, up to its data length, still hold. The last four are the
  // data's offset, rewritten to 6 + 16 = 22 because the data now follows the single entry
  // directly.
  std::memcpy(one.data() + 6, e, 12);
  const uint32_t new_off = 22;
  for (int k = 0; k < 4; ++k) one[18 + k] = static_cast<char>((new_off >> (8 * k)) & 0xFF);
  one.append(data);
  return one;
}

class SImgDecoderImpl : public IImgDecoderFactory {
 public:
  CAutoRefPtr<IBitmap> Decode(std::string_view bytes, int icon_size) const override {
    GdkPixbuf* pixbuf = nullptr;
    if (icon_size > 0) {
      const std::string entry = PickIconEntry(bytes, icon_size);
      // Bytes that are no icon are decoded as they are and still scaled to the square below.
      pixbuf = DecodePixbuf(entry.empty() ? bytes : std::string_view(entry));
      if (pixbuf && (gdk_pixbuf_get_width(pixbuf) != icon_size || gdk_pixbuf_get_height(pixbuf) != icon_size)) {
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, icon_size, icon_size, GDK_INTERP_BILINEAR);
        // Scaling makes a new pixbuf, so the old one is released here. If scaling failed, `pixbuf`
        // is now null and the check below returns empty.
        g_object_unref(pixbuf);
        pixbuf = scaled;
      }
    } else {
      pixbuf = DecodePixbuf(bytes);
    }
    if (!pixbuf) return {};
    CAutoRefPtr<IBitmap> bmp = BitmapFromPixbuf(pixbuf);
    g_object_unref(pixbuf);
    return bmp;
  }
};
using SImgDecoder = TObjRefImpl<SImgDecoderImpl>;

}  // namespace

CAutoRefPtr<IBitmap> BitmapFromPixbuf(GdkPixbuf* pixbuf) {
  if (!pixbuf) return {};
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows are stride bytes apart, which may be more than w * channels.
      const guchar* s = src + y * stride + x * channels;
      const uint32_t a = has_alpha ? s[3] : 255;
      // Premultiplied, rounded: cairo's ARGB32.
      auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
      // With alpha 128 a channel of 200 becomes (25600 + 127) / 255 = 100; with 255 it is
      // unchanged. Red, green and blue go below alpha in one 32-bit value, so the byte order
      // follows the machine's, as cairo expects.
      argb[static_cast<size_t>(y) * w + x] = (a << 24) | (pm(s[0]) << 16) | (pm(s[1]) << 8) | pm(s[2]);
    }
  }
  auto bmp = CAutoRefPtr<SBitmap>::Adopt(new SBitmap());
  if (!bmp->Init(w, h, argb.data())) return {};
  return CAutoRefPtr<IBitmap>(bmp.get());
}

CAutoRefPtr<IImgDecoderFactory> CreateImgDecoderFactory() {
  return CAutoRefPtr<IImgDecoderFactory>::Adopt(new SImgDecoder());
}

}  // namespace SOUI
