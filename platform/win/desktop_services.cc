/*
 * Resolves the desktop services at each call: the installed ones, or a system instance created on
 * first use.
 */
#include "platform/win/desktop_services.h"

#include <atomic>

#include "platform/sys/message_box.h"
#include "platform/win/system_desktop.h"

namespace sarnovel::platform {
namespace {

std::atomic<DesktopServices*> g_installed{nullptr};

DesktopServices& System() {
  static auto* system = new SystemDesktop;  // used by windows that outlive static destruction
  return *system;
}

}  // namespace

DesktopServices& CurrentDesktopServices() {
  // Pairs with the exchange in SetDesktopServices, so another thread sees the installed object
  // fully built.
  DesktopServices* installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : System();
}

DesktopServices* SetDesktopServices(DesktopServices* services) {
  DesktopServices* previous = g_installed.exchange(services, std::memory_order_acq_rel);
  if (services != nullptr) {
    SetMessageBoxHandler([](HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
      // Looks the services up when a box is shown, so replacing one installed object with another
      // needs no new capture.
      return CurrentDesktopServices().ShowMessageBox(owner, text, caption, type);
    });
  } else {
    SetMessageBoxHandler(nullptr);
  }
  return previous;
}

}  // namespace sarnovel::platform
