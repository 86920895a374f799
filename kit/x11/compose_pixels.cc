/*
 * Turns a premultiplied 32-bit image into pixels that are either opaque or cut away, and keeps the
 * runs of kept columns in each row as the window's shape. For a pixel that is not opaque,
 * ComposePixels asks ShownPixel what the first backdrop covering that point shows and blends onto
 * it with Over; without one, the alpha decides between Opaque and a cut. ComposedWindow carries
 * the result from call to call, so a later call can update just the changed rectangle.
 */
#include "kit/x11/compose_pixels.h"

#include <algorithm>
#include <cstddef>

namespace SOUI {
namespace {

using sarnovel::platform::LONG;
using sarnovel::platform::RECT;

// The colour in p is premultiplied, so just the backdrop is scaled. 0x80800000 over white has rest
// 127: red becomes 128 + 127 = 255, green and blue 127.
uint32_t Over(uint32_t p, uint32_t backdrop) {
  const uint32_t rest = 255 - (p >> 24);
  auto channel = [&](int shift) {
    const uint32_t s = (p >> shift) & 0xFF, b = (backdrop >> shift) & 0xFF;
    return std::min<uint32_t>(255, s + (b * rest + 127) / 255) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

// Undoes the premultiplication, rounding to nearest: 0x80400000 has alpha 128 and red 64, which
// gives (64 * 255 + 64) / 128 = 128. Alpha 0 is caught first because it would divide by zero.
uint32_t Opaque(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255 || a == 0) return 0xFF000000u | p;
  auto un = [&](int shift) { return std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift; };
  return 0xFF000000u | un(16) | un(8) | un(0);
}

// The pixel the nearest of `beneath` shows at the screen point, when one of them lies there.
bool ShownPixel(const std::vector<ComposeBackdrop>& beneath, long screen_x, long screen_y, uint32_t* pixel) {
  for (const ComposeBackdrop& b : beneath) {
    if (!b.bits || b.width <= 0 || b.height <= 0 || b.stride < b.width) continue;
    const long x = screen_x - b.at.x, y = screen_y - b.at.y;
    if (x < 0 || y < 0 || x >= b.width || y >= b.height) continue;
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(b.stride) + static_cast<size_t>(x);
    if (b.shown) {
      if ((b.shown[i] >> 24) == 0) continue;  // cut away there: what lies beneath it
      *pixel = b.shown[i];
    } else {
      const uint32_t p = b.bits[i];
      *pixel = 0xFF000000u | (p + (255 - (p >> 24)) * 0x010101);  // an opaque window over white
    }
    return true;
  }
  return false;
}

}  // namespace

ComposeBackdrop BackdropOf(const uint32_t* bits, int width, int height, const RECT& window) {
  ComposeBackdrop b;
  b.bits = bits;
  b.stride = width;
  b.width = std::min<int>(width, window.right - window.left);
  b.height = std::min<int>(height, window.bottom - window.top);
  b.at = sarnovel::platform::POINT{window.left, window.top};
  return b;
}

RECT ClipToImage(const RECT& r, int width, int height) {
  const RECT c{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, std::max(width, 0)),
               std::min<LONG>(r.bottom, std::max(height, 0))};
  if (c.right <= c.left || c.bottom <= c.top) return RECT{};
  return c;
}

ComposeResult ComposePixels(const ComposeImage& image, RECT r, const std::vector<ComposeBackdrop>& beneath,
                            ComposedWindow& out) {
  ComposeResult result;
  const int iw = image.width, ih = image.height;
  if (!image.bits || iw <= 0 || ih <= 0) return result;
  const size_t pixels = static_cast<size_t>(iw) * static_cast<size_t>(ih);
  // Both sizes are compared because 20x10 and 10x20 have the same pixel count. On a mismatch the
  // old pixels are useless, so the whole image is composed whatever rectangle was asked for.
  if (out.shown.size() != pixels || out.shape_rows.size() != static_cast<size_t>(ih)) {
    out.shown.assign(pixels, 0);
    out.shape_rows.assign(static_cast<size_t>(ih), {});
    result.restarted = true;
    r = RECT{0, 0, iw, ih};
  }
  r = ClipToImage(r, iw, ih);
  result.done = r;
  for (int y = r.top; y < r.bottom; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(iw);
    for (int x = r.left; x < r.right; ++x) {
      const uint32_t p = image.bits[row + static_cast<size_t>(x)];
      uint32_t& shown = out.shown[row + static_cast<size_t>(x)];
      uint32_t backdrop = 0;
      if ((p >> 24) == 255) {
        shown = p;
      } else if (ShownPixel(beneath, static_cast<long>(image.at.x) + x, static_cast<long>(image.at.y) + y, &backdrop)) {
        shown = Over(p, backdrop);
      } else {
        shown = (p >> 24) >= kComposeCutBelow ? Opaque(p) : 0;
      }
    }
    // Runs are half-open and rebuilt over the full width, even if r covers part of the row, so
    // that they can be compared with the stored ones. Kept columns 0, 1 and 4 give {0, 2} and {4,
    // 5}.
    std::vector<std::pair<int, int>> runs;  // the row's kept pixels
    for (int x = 0; x < iw; ++x) {
      if ((out.shown[row + static_cast<size_t>(x)] >> 24) == 0) continue;
      if (!runs.empty() && runs.back().second == x)
        runs.back().second = x + 1;
      else
        runs.emplace_back(x, x + 1);
    }
    if (runs != out.shape_rows[static_cast<size_t>(y)]) {
      out.shape_rows[static_cast<size_t>(y)] = std::move(runs);
      result.shape_changed = true;
    }
  }
  return result;
}

}  // namespace SOUI
