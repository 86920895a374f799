/*
 * Answers device-context, metric and frame calls from a little process-wide state and draws
 * nothing. The DPI and the high-contrast switch are atomics, written by their setters and read
 * without a lock. Region and attribute calls are stored per window under one mutex, where the
 * GetRecorded functions read them back.
 */
#include "platform/win/gdi.h"

#include <atomic>
#include <cstdlib>
#include <map>

#include "platform/os/mutex.h"
#include "platform/win/window.h"

namespace sarnovel::platform {
namespace {

std::atomic<int> g_dpi{96};
std::atomic<bool> g_high_contrast{false};

struct Recorded {
  HRGN region = nullptr;
  int dwm_calls = 0;
};
struct Records {
  platform::Mutex mu;
  std::map<HWND, Recorded> by_window GUARDED_BY(mu);
};
// A local static is built on first use, and C++ makes that safe across threads.
Records& Recs() {
  static Records r;
  return r;
}

// The screen's token; a window's token is its handle (never dereferenced).
HDC ScreenDc() { return reinterpret_cast<HDC>(static_cast<uintptr_t>(1)); }

}  // namespace

HDC GetDC(HWND hwnd) {
  if (hwnd == nullptr) return ScreenDc();
  return IsWindow(hwnd) ? reinterpret_cast<HDC>(hwnd) : nullptr;
}

int ReleaseDC(HWND, HDC dc) { return dc != nullptr ? 1 : 0; }

int GetDeviceCaps(HDC dc, int index) {
  if (dc == nullptr) return 0;
  return (index == LOGPIXELSX || index == LOGPIXELSY) ? g_dpi.load() : 0;
}

// Zero or a negative value restores the default of 96.
void SetDisplayDpiForTesting(int dpi) { g_dpi = dpi > 0 ? dpi : 96; }

// Adds half the divisor before dividing magnitudes, then applies the sign: 34 * 125 / 100 becomes
// (4250 + 50) / 100 = 43. A result outside 32 bits also gives -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  // Widened first, because the product of two ints can exceed 32 bits.
  const long long p = static_cast<long long>(a) * b;
  const long long half = std::llabs(static_cast<long long>(c)) / 2;
  const long long q = ((p < 0) != (c < 0)) ? -((std::llabs(p) + half) / std::llabs(static_cast<long long>(c)))
                                           : (std::llabs(p) + half) / std::llabs(static_cast<long long>(c));
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int>(q);
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) { return rect != nullptr ? TRUE : FALSE; }

BOOL SystemParametersInfoW(UINT action, UINT, void* data, UINT) {
  if (action != SPI_GETHIGHCONTRAST || data == nullptr) return FALSE;
  static_cast<HIGHCONTRASTW*>(data)->dwFlags = g_high_contrast.load() ? HCF_HIGHCONTRASTON : 0;
  return TRUE;
}

void SetHighContrastForTesting(bool on) { g_high_contrast = on; }

int SetWindowRgn(HWND hwnd, HRGN region, BOOL) {
  if (!IsWindow(hwnd)) return 0;
  platform::MutexLock lock(Recs().mu);
  // Creates the window's entry on first use and replaces an earlier region.
  Recs().by_window[hwnd].region = region;
  return 1;
}

int32_t DwmSetWindowAttribute(HWND hwnd, DWORD, const void*, DWORD) {
  if (!IsWindow(hwnd)) return static_cast<int32_t>(0x80070578u);  // invalid window handle
  platform::MutexLock lock(Recs().mu);
  ++Recs().by_window[hwnd].dwm_calls;
  return 0;
}

HRGN GetRecordedWindowRgn(HWND hwnd) {
  platform::MutexLock lock(Recs().mu);
  // Uses find so that asking about an unknown window adds no entry.
  auto it = Recs().by_window.find(hwnd);
  return it == Recs().by_window.end() ? nullptr : it->second.region;
}

int GetRecordedDwmAttributeCalls(HWND hwnd) {
  platform::MutexLock lock(Recs().mu);
  auto it = Recs().by_window.find(hwnd);
  return it == Recs().by_window.end() ? 0 : it->second.dwm_calls;
}

}  // namespace sarnovel::platform
