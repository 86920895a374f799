// The device-context, metric and frame calls the window code makes, as far as a system without
// GDI can answer them.
//
// A device context is a token for one window (or the screen); its only property is the
// display's pixels per logical inch, 96 unless the backend or a test sets another value.
// SetWindowRgn and DwmSetWindowAttribute are recorded and otherwise do nothing: X11 cannot
// honour a window shape or the desktop's transition switches the way they are asked for here.
#pragma once

#include "platform/win/win_types.h"

namespace sarnovel::platform {

struct HDC__;
using HDC = HDC__*;
struct HRGN__;
using HRGN = HRGN__*;

inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// Null window: the screen. Never null for a live window or the screen.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// LOGPIXELSX / LOGPIXELSY: the display's DPI; anything else 0.
int GetDeviceCaps(HDC dc, int index);
void SetDisplayDpiForTesting(int dpi);  // also the backend's way to report the display

// a × b / c rounded half away from zero; -1 when c is 0 (as the original).
int MulDiv(int a, int b, int c);

// There is no non-client area: the rectangle stays as it is.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style);

inline constexpr UINT SPI_GETHIGHCONTRAST = 0x0042;
inline constexpr DWORD HCF_HIGHCONTRASTON = 0x00000001;
struct HIGHCONTRASTW {
  UINT cbSize = sizeof(HIGHCONTRASTW);
  DWORD dwFlags = 0;
  LPWSTR lpszDefaultScheme = nullptr;
};
// SPI_GETHIGHCONTRAST fills an HIGHCONTRASTW: Linux has no system flag, so high contrast is off
// unless a test turned it on. Other actions fail.
BOOL SystemParametersInfoW(UINT action, UINT param, void* data, UINT win_ini);
void SetHighContrastForTesting(bool on);

// Recorded, not applied (see above). SetWindowRgn takes ownership of nothing: regions are the
// window kit's own objects and stay with the caller.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
inline constexpr DWORD DWMWA_TRANSITIONS_FORCEDISABLED = 3;
int32_t DwmSetWindowAttribute(HWND hwnd, DWORD attribute, const void* value, DWORD size);
// What was recorded for a window: the last region passed (null when none) and how many
// attribute calls it got.
HRGN GetRecordedWindowRgn(HWND hwnd);
int GetRecordedDwmAttributeCalls(HWND hwnd);

// WM_GETMINMAXINFO's record.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

}  // namespace sarnovel::platform
