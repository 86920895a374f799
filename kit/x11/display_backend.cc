/*
 * Opens the X server that DISPLAY names and hands the resulting objects to the rest of the program
 * as raw pointers, while function-local statics keep the ownership. The desktop and the cursors
 * are built on a reference to the backend, so it is made first and destroyed last. A flag records
 * that a choice was made even when it was headless, so a failed open is not tried again until
 * shutdown.
 */
#include "kit/x11/display_backend.h"

#include <cstdlib>
#include <memory>

#include "kit/host/host_backend.h"
#include "kit/layout/layout_units.h"
#include "kit/x11/x11_backend.h"
#include "kit/x11/x11_cursor.h"
#include "kit/x11/x11_desktop.h"
#include "platform/win/gdi.h"
#include "platform/win/system_desktop.h"

namespace SOUI {
namespace {
std::unique_ptr<SX11Backend>& Current() {
  static std::unique_ptr<SX11Backend> backend;
  return backend;
}
std::unique_ptr<SX11Desktop>& Desktop() {
  static std::unique_ptr<SX11Desktop> desktop;
  return desktop;
}
std::unique_ptr<SX11Cursors>& Cursors() {
  static std::unique_ptr<SX11Cursors> cursors;
  return cursors;
}
bool g_chosen = false;
}  // namespace

DisplayKind InstallDisplayBackend() {
  if (!g_chosen) {
    g_chosen = true;
    const char* display = std::getenv("DISPLAY");
    if (display && *display) Current() = SX11Backend::Open(display);
    SetHostBackend(Current().get());
    if (Current()) {
      Desktop() = std::make_unique<SX11Desktop>(*Current());
      sarnovel::platform::SetDisplayDesktop(Desktop().get());
      Cursors() = std::make_unique<SX11Cursors>(*Current());
    }
  }
  return Current() ? DisplayKind::kX11 : DisplayKind::kHeadless;
}

SX11Backend* GetX11Backend() { return Current().get(); }
SX11Desktop* GetX11Desktop() { return Desktop().get(); }

int DisplayScale() {
  namespace pw = sarnovel::platform;
  pw::HDC screen = pw::GetDC(nullptr);
  const int dpi = pw::GetDeviceCaps(screen, pw::LOGPIXELSX);
  pw::ReleaseDC(nullptr, screen);
  // Whole-number division: 120 DPI gives 125 and 144 gives 150, before normalising.
  return NormalizeScale(dpi * 100 / 96);
}

void ShutdownDisplayBackend() {
  Cursors().reset();
  // Each pointer is withdrawn before its object is destroyed, so nobody is left holding a dead
  // one.
  sarnovel::platform::SetDisplayDesktop(nullptr);
  Desktop().reset();
  SetHostBackend(nullptr);
  Current().reset();
  g_chosen = false;
}

}  // namespace SOUI
