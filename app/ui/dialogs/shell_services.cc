/*
 * Holds the one pointer to the shell's services; it is borrowed, and null until the shell sets it.
 */
#include "app/ui/dialogs/shell_services.h"

namespace sarnovel::ui {

namespace {
IShellServices*& Installed() {
  static IShellServices* services = nullptr;
  return services;
}
}  // namespace

IShellServices* ShellServices() { return Installed(); }
void SetShellServices(IShellServices* services) { Installed() = services; }

}  // namespace sarnovel::ui
