// Pixel probes for kit tests: one pixel of a target, unpremultiplied where it matters.
#pragma once

#include <cstdint>

#include "kit/render/render_types.h"

namespace SOUI::testing {

// Opaque pixels as a target holds them (0xAARRGGBB).
inline constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
                          kGrey = 0xFF808080;

inline uint32_t PixelOf(IBitmap* bmp, int x, int y) { return bmp->GetPixelBits()[y * bmp->Width() + x]; }
inline uint32_t PixelOf(IRenderTarget* rt, int x, int y) { return PixelOf(rt->GetCurrentBitmap(), x, y); }
inline int AlphaOf(uint32_t px) { return static_cast<int>(px >> 24); }
inline int RedOf(uint32_t px) { return static_cast<int>((px >> 16) & 0xFF); }
inline int GreenOf(uint32_t px) { return static_cast<int>((px >> 8) & 0xFF); }
inline int BlueOf(uint32_t px) { return static_cast<int>(px & 0xFF); }
inline bool Inked(IRenderTarget* rt, int x, int y) { return AlphaOf(PixelOf(rt, x, y)) > 0x40; }
inline bool Clean(IRenderTarget* rt, int x, int y) { return AlphaOf(PixelOf(rt, x, y)) == 0; }

}  // namespace SOUI::testing
