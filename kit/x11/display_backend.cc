#include "kit/x11/display_backend.h"

#include <cstdlib>
#include <memory>

#include "kit/host/host_backend.h"
#include "kit/layout/layout_units.h"
#include "platform/win/gdi.h"
#include "kit/x11/x11_backend.h"

namespace SOUI {
namespace {
std::unique_ptr<SX11Backend>& Current() {
  static std::unique_ptr<SX11Backend> backend;
  return backend;
}
bool g_chosen = false;
}  // namespace

DisplayKind InstallDisplayBackend() {
  if (!g_chosen) {
    g_chosen = true;
    const char* display = std::getenv("DISPLAY");
    if (display && *display) Current() = SX11Backend::Open(display);
    SetHostBackend(Current().get());
  }
  return Current() ? DisplayKind::kX11 : DisplayKind::kHeadless;
}

SX11Backend* GetX11Backend() { return Current().get(); }

int DisplayScale() {
  namespace pw = sarnovel::platform;
  pw::HDC screen = pw::GetDC(nullptr);
  const int dpi = pw::GetDeviceCaps(screen, pw::LOGPIXELSX);
  pw::ReleaseDC(nullptr, screen);
  return NormalizeScale(dpi * 100 / 96);
}

void ShutdownDisplayBackend() {
  SetHostBackend(nullptr);
  Current().reset();
  g_chosen = false;
}

}  // namespace SOUI
