// A window's display scale, and the mixin that keeps a host window at its display's scale.
//
// The scale is the display's DPI in percent of 96; hosts run at one of the kit's scale steps
// (NormalizeScale). At dialog initialisation the mixin grows or shrinks the window about its
// centre to the display's step; on WM_DPICHANGED it moves it into the rectangle offered (a
// maximised window takes that rectangle whole). It never marks a message handled. UI thread only.
#pragma once

#include <algorithm>

#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "platform/win/win_messages.h"
#include "platform/win/window.h"

namespace SOUI {

// LOGPIXELSX of the window's display × 100 / 96; 100 when it cannot be read.
int GetDpiScalePercent(HWND hwnd);

// T derives from SHostWnd and from SDpiHandler<T>.
template <class T>
class SDpiHandler {
 public:
  virtual ~SDpiHandler() = default;

  // Rescales the window to `scale` and places it at target's top-left.
  virtual void ApplyDpiScale(int scale, const RECT& target) {
    T* self = static_cast<T*>(this);
    const int old_scale = self->GetScale();
    if (scale == old_scale || old_scale <= 0) return;
    const RECT root = self->GetRoot()->GetWindowRect();
    const SIZE min_size = self->GetMinSize(scale);
    self->SetScale(scale);
    int width = std::max<int>(RescaleWindowLength(root.right - root.left, old_scale, scale), min_size.cx);
    int height = std::max<int>(RescaleWindowLength(root.bottom - root.top, old_scale, scale), min_size.cy);
    // A maximised window stays maximised: the rectangle offered is its monitor's work area.
    if (sarnovel::platform::IsZoomed(self->GetHwnd()) && target.right > target.left && target.bottom > target.top) {
      width = target.right - target.left;
      height = target.bottom - target.top;
    }
    sarnovel::platform::SetWindowPos(self->GetHwnd(), nullptr, target.left, target.top, width, height,
                                     sarnovel::platform::SWP_NOZORDER | sarnovel::platform::SWP_NOACTIVATE);
  }

  // The same for a raw DPI.
  void ApplyDpi(int dpi, const RECT& target) { ApplyDpiScale(NormalizeScale(dpi * 100 / 96), target); }

  // WM_INITDIALOG and WM_DPICHANGED; returns false always (the default procedure still runs).
  // The window bases pass only_in_dp: they follow the display only while the default unit is dp.
  bool ProcessDpiMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, bool only_in_dp) {
    namespace pw = sarnovel::platform;
    if (only_in_dp && GetDefaultUnit() != LayoutUnit::dp) return false;
    if (msg == pw::WM_INITDIALOG) {
      const int scale = NormalizeScale(GetDpiScalePercent(hwnd));
      RECT rc{};
      if (!pw::GetWindowRect(hwnd, &rc)) return false;
      const LONG width = (rc.right - rc.left) * scale / 100;
      const LONG height = (rc.bottom - rc.top) * scale / 100;
      const LONG left = (rc.left + rc.right) / 2 - width / 2;
      const LONG top = (rc.top + rc.bottom) / 2 - height / 2;
      ApplyDpiScale(scale, RECT{left, top, left + width, top + height});
    } else if (msg == pw::WM_DPICHANGED && lparam != 0) {
      const int dpi = pw::HIWORD(static_cast<uintptr_t>(wparam));
      ApplyDpiScale(NormalizeScale(dpi * 100 / 96), *reinterpret_cast<const RECT*>(lparam));
    }
    return false;
  }
};

}  // namespace SOUI
