/*
 * Converts 32-bit pixels between straight and premultiplied alpha and stores them as an image. The
 * image keeps its rows in the format it was created with; the conversions work on a copy, so
 * reading it one way or the other leaves it unchanged.
 */
#include "app/foundation/kit_helpers/gp_bitmap.h"

namespace sarnovel {
namespace {

uint32_t Channel(uint32_t px, int shift) { return (px >> shift) & 0xFF; }

}  // namespace

uint32_t PremultiplyPixel(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 255) return argb;
  // Adding 127 rounds to nearest: colour 100 at alpha 128 gives 12927 / 255 = 50.
  auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (mul(Channel(argb, 16)) << 16) | (mul(Channel(argb, 8)) << 8) | mul(Channel(argb, 0));
}

uint32_t UnpremultiplyPixel(uint32_t pargb) {
  const uint32_t a = pargb >> 24;
  if (a == 255) return pargb;
  // Alpha 0 would divide by zero below, and its colour cannot be recovered.
  if (a == 0) return 0;
  // Premultiplied colour never exceeds its alpha; clamp what a careless writer left above it.
  auto div = [a](uint32_t c) {
    // Half the alpha rounds to nearest: 50 at alpha 128 gives 12814 / 128 = 100.
    const uint32_t v = (c * 255 + a / 2) / a;
    return v > 255 ? 255u : v;
  };
  return (a << 24) | (div(Channel(pargb, 16)) << 16) | (div(Channel(pargb, 8)) << 8) | div(Channel(pargb, 0));
}

GpBitmap::GpBitmap(int width, int height, uint32_t format)
    : width_(width), height_(height), format_(format), pixels_(static_cast<size_t>(width) * height, 0) {}

std::unique_ptr<GpBitmap> GpBitmap::Create(int width, int height, uint32_t format) {
  if (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB) return nullptr;
  // Checked before the private constructor turns the sides into an allocation size.
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return nullptr;
  return std::unique_ptr<GpBitmap>(new GpBitmap(width, height, format));
}

std::vector<uint32_t> GpBitmap::Premultiplied() const {
  std::vector<uint32_t> out(pixels_);
  if (format_ == PixelFormat32bppARGB) {
    for (uint32_t& px : out) px = PremultiplyPixel(px);
  }
  return out;
}

std::vector<uint32_t> GpBitmap::Straight() const {
  std::vector<uint32_t> out(pixels_);
  if (format_ == PixelFormat32bppPARGB) {
    for (uint32_t& px : out) px = UnpremultiplyPixel(px);
  }
  return out;
}

}  // namespace sarnovel
