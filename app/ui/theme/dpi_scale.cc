/*
 * Reads the horizontal DPI from a window's device context and releases the context before
 * computing the percentage.
 */
#include "app/ui/theme/dpi_scale.h"

#include "platform/win/gdi.h"

namespace SOUI {

int GetDpiScalePercent(HWND hwnd) {
  namespace pw = sarnovel::platform;
  pw::HDC dc = pw::GetDC(hwnd);
  if (!dc) return 100;
  const int dpi = pw::GetDeviceCaps(dc, pw::LOGPIXELSX);
  pw::ReleaseDC(hwnd, dc);
  // Integer division drops the fraction: 110 DPI gives 11000 / 96 = 114.
  return dpi > 0 ? dpi * 100 / 96 : 100;
}

}  // namespace SOUI
