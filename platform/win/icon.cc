/*
 * Keeps icons and bitmaps as pixel arrays in two process-wide tables and hands out counter values
 * in the shape of handles. Every call looks its handle up under the one table mutex, so a create,
 * a read and a delete from different threads cannot overlap. Pixels are copied or moved in and
 * copied out, so callers never hold a pointer into the tables. Entries stay until DestroyIcon or
 * DeleteObject erases them.
 */
#include "platform/win/icon.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/os/mutex.h"

namespace sarnovel::platform {
namespace {

struct IconData {
  int w, h;
  std::vector<uint32_t> pixels;
};
struct BitmapData {
  int w, h;
  int bits_per_pixel;
  std::vector<uint32_t> pixels;  // 32-bit bitmaps only
};

// Handles are counters, never addresses, so a stale handle can only miss the tables.
struct Tables {
  platform::Mutex mu;
  std::map<uintptr_t, IconData> icons GUARDED_BY(mu);
  std::map<uintptr_t, BitmapData> bitmaps GUARDED_BY(mu);
  // Both tables draw from this one counter, which only goes up, so an icon's handle never names a
  // bitmap and a freed value is not handed out again.
  uintptr_t next GUARDED_BY(mu) = 0x1000;
};
Tables& T() {
  static Tables t;
  return t;
}

}  // namespace

HICON CreateIconFromPixels(int w, int h, std::vector<uint32_t> pixels) {
  // The count must match exactly: a 2 × 2 icon needs 4 values, and 3 are refused.
  if (w <= 0 || h <= 0 || w > 0x8000 || h > 0x8000 || pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h))
    return nullptr;
  Tables& t = T();
  platform::MutexLock lock(t.mu);
  const uintptr_t id = t.next++;
  t.icons[id] = IconData{w, h, std::move(pixels)};
  return reinterpret_cast<HICON>(id);
}

BOOL DestroyIcon(HICON icon) {
  Tables& t = T();
  platform::MutexLock lock(t.mu);
  return t.icons.erase(reinterpret_cast<uintptr_t>(icon)) ? TRUE : FALSE;
}

bool GetIconPixels(HICON icon, int* w, int* h, std::vector<uint32_t>* pixels) {
  Tables& t = T();
  platform::MutexLock lock(t.mu);
  auto it = t.icons.find(reinterpret_cast<uintptr_t>(icon));
  if (it == t.icons.end()) return false;
  // Each output is optional, so a caller may pass null for what it does not need.
  if (w) *w = it->second.w;
  if (h) *h = it->second.h;
  if (pixels) *pixels = it->second.pixels;
  return true;
}

BOOL GetIconInfoExW(HICON icon, ICONINFOEXW* info) {
  if (!info || info->cbSize < sizeof(ICONINFOEXW)) return FALSE;
  Tables& t = T();
  platform::MutexLock lock(t.mu);
  auto it = t.icons.find(reinterpret_cast<uintptr_t>(icon));
  if (it == t.icons.end()) return FALSE;
  const int w = it->second.w, h = it->second.h;
  const uintptr_t color = t.next++, mask = t.next++;
  // The colour bitmap gets its own copy of the pixels and outlives the icon. The mask has a size
  // but no pixels, so GetObjectW describes it while GetBitmapBits returns 0.
  t.bitmaps[color] = BitmapData{w, h, 32, it->second.pixels};
  t.bitmaps[mask] = BitmapData{w, h, 1, {}};
  info->fIcon = TRUE;
  info->xHotspot = static_cast<DWORD>(w / 2);
  info->yHotspot = static_cast<DWORD>(h / 2);
  info->hbmColor = reinterpret_cast<HBITMAP>(color);
  info->hbmMask = reinterpret_cast<HBITMAP>(mask);
  return TRUE;
}

HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (planes != 1 || bits_per_pixel != 32 || w <= 0 || h <= 0 || w > 0x8000 || h > 0x8000) return nullptr;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0u);
  // `bits` must hold at least w × h × 4 bytes, for example 24 for a 2 × 3 bitmap.
  if (bits != nullptr) std::memcpy(pixels.data(), bits, pixels.size() * 4);
  Tables& t = T();
  platform::MutexLock lock(t.mu);
  const uintptr_t id = t.next++;
  t.bitmaps[id] = BitmapData{w, h, 32, std::move(pixels)};
  return reinterpret_cast<HBITMAP>(id);
}

LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* out) {
  if (out == nullptr || size <= 0) return 0;
  Tables& t = T();
  platform::MutexLock lock(t.mu);
  auto it = t.bitmaps.find(reinterpret_cast<uintptr_t>(bitmap));
  if (it == t.bitmaps.end() || it->second.pixels.empty()) return 0;
  // A 45 × 30 bitmap holds 5400 bytes, so a size of 100 copies 100 and a size of 9000 copies 5400.
  const size_t n = std::min(static_cast<size_t>(size), it->second.pixels.size() * 4);
  std::memcpy(out, it->second.pixels.data(), n);
  return static_cast<LONG>(n);
}

int GetObjectW(HGDIOBJ object, int size, void* out) {
  if (!out || size < static_cast<int>(sizeof(BITMAP))) return 0;
  Tables& t = T();
  platform::MutexLock lock(t.mu);
  auto it = t.bitmaps.find(reinterpret_cast<uintptr_t>(object));
  if (it == t.bitmaps.end()) return 0;
  BITMAP bm;
  bm.bmWidth = it->second.w;
  bm.bmHeight = it->second.h;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<uint16_t>(it->second.bits_per_pixel);
  // Rows are rounded up to whole 16-bit units. At width 45, 32 bits per pixel gives 180 bytes, and
  // a 1-bit mask gives (45 + 15) / 16 = 3 units, or 6 bytes.
  bm.bmWidthBytes = ((it->second.w * it->second.bits_per_pixel + 15) / 16) * 2;
  *static_cast<BITMAP*>(out) = bm;
  return static_cast<int>(sizeof(BITMAP));
}

BOOL DeleteObject(HGDIOBJ object) {
  Tables& t = T();
  platform::MutexLock lock(t.mu);
  return t.bitmaps.erase(reinterpret_cast<uintptr_t>(object)) ? TRUE : FALSE;
}

int LiveIconCount() {
  Tables& t = T();
  platform::MutexLock lock(t.mu);
  return static_cast<int>(t.icons.size());
}

int LiveBitmapCount() {
  Tables& t = T();
  platform::MutexLock lock(t.mu);
  return static_cast<int>(t.bitmaps.size());
}

}  // namespace sarnovel::platform
