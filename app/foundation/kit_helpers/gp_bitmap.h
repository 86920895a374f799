// The image object of the image helpers: width, height, a 32-bit pixel format and the rows.
//
// Pixels are 32-bit values 0xAARRGGBB (B, G, R, A in memory), rows top-down without padding.
// PixelFormat32bppARGB rows hold straight alpha; PixelFormat32bppPARGB rows and kit bitmaps
// hold premultiplied colour.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace sarnovel {

inline constexpr uint32_t PixelFormat32bppARGB = 0x26200A;
inline constexpr uint32_t PixelFormat32bppPARGB = 0xE200B;

// Bits per pixel are bits 8-15 of a format's value.
constexpr uint32_t PixelFormatBits(uint32_t format) { return (format >> 8) & 0xFF; }

class GpBitmap {
 public:
  // Null for a format other than the two above or a side outside 1..32767.
  static std::unique_ptr<GpBitmap> Create(int width, int height, uint32_t format);

  int Width() const { return width_; }
  int Height() const { return height_; }
  uint32_t Format() const { return format_; }
  uint32_t* Pixels() { return pixels_.data(); }
  const uint32_t* Pixels() const { return pixels_.data(); }
  uint32_t Pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  // The rows as premultiplied pixels (a copy for straight alpha).
  std::vector<uint32_t> Premultiplied() const;
  // The rows with straight alpha (a copy for premultiplied colour).
  std::vector<uint32_t> Straight() const;

 private:
  GpBitmap(int width, int height, uint32_t format);
  int width_;
  int height_;
  uint32_t format_;
  std::vector<uint32_t> pixels_;
};

uint32_t PremultiplyPixel(uint32_t argb);
uint32_t UnpremultiplyPixel(uint32_t pargb);

}  // namespace sarnovel
