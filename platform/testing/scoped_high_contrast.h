// Test support: the system's high-contrast flag switched for the object's lifetime and put back
// as it was before (scopes nest).
#pragma once

#include "platform/win/gdi.h"

namespace sarnovel::platform::testing {

class ScopedHighContrast {
 public:
  explicit ScopedHighContrast(bool on) : before_(IsOn()) { SetHighContrastForTesting(on); }
  ~ScopedHighContrast() { SetHighContrastForTesting(before_); }
  ScopedHighContrast(const ScopedHighContrast&) = delete;
  ScopedHighContrast& operator=(const ScopedHighContrast&) = delete;

  // Switches again within the scope; the destructor still restores the value from before it.
  void Set(bool on) { SetHighContrastForTesting(on); }

  static bool IsOn() {
    HIGHCONTRASTW flags;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof flags, &flags, 0) && (flags.dwFlags & HCF_HIGHCONTRASTON);
  }

 private:
  bool before_;
};

}  // namespace sarnovel::platform::testing
