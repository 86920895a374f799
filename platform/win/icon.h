// Icon handles: an icon is a sized image of premultiplied BGRA pixels (cairo's ARGB32 order)
// behind a handle. GetIconInfoExW hands out two new bitmap handles (colour and mask) that the
// caller frees with DeleteObject; GetObjectW reads a bitmap's description. Handles are
// checked: a stale or foreign handle fails instead of being dereferenced. Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/win_types.h"

namespace sarnovel::platform {

struct HICON__;
using HICON = HICON__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
using HGDIOBJ = void*;

struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  uint16_t bmPlanes = 0;
  uint16_t bmBitsPixel = 0;
  void* bmBits = nullptr;
};

struct ICONINFOEXW {
  DWORD cbSize = sizeof(ICONINFOEXW);
  BOOL fIcon = TRUE;
  DWORD xHotspot = 0;
  DWORD yHotspot = 0;
  HBITMAP hbmMask = nullptr;
  HBITMAP hbmColor = nullptr;
};

// A new icon of w × h premultiplied pixels (row-major, w × h values); null for a size that is
// not positive or a pixel count that does not match.
HICON CreateIconFromPixels(int w, int h, std::vector<uint32_t> pixels);
// False for a handle that is not a living icon.
BOOL DestroyIcon(HICON icon);
// The icon's size and pixels; false for a handle that is not a living icon.
bool GetIconPixels(HICON icon, int* w, int* h, std::vector<uint32_t>* pixels);
// Fills `info` (cbSize must be set) with new colour and mask bitmaps of the icon's size; the
// colour bitmap holds the icon's pixels.
BOOL GetIconInfoExW(HICON icon, ICONINFOEXW* info);
// A new 32-bit bitmap of w × h (one plane) whose rows, top-down, are w × 4 bytes of `bits` in
// the icons' pixel order; null `bits` gives zeroed rows. Null for any other format or a
// size outside 1..32768.
HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bits_per_pixel, const void* bits);
// Copies up to `size` bytes of the bitmap's rows to `out`; returns the bytes copied, 0 for a
// handle that is not a living bitmap or one without pixel rows (an icon's mask).
LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* out);
// For a bitmap handle: fills a BITMAP (size at least sizeof(BITMAP)) and returns the bytes
// written; 0 for anything else.
int GetObjectW(HGDIOBJ object, int size, void* out);
BOOL DeleteObject(HGDIOBJ object);
// Living icons and bitmaps, for leak checks in tests.
int LiveIconCount();
int LiveBitmapCount();

}  // namespace sarnovel::platform
