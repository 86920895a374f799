#include "app/ui/motions/motion_policy.h"

#include <cstdlib>
#include <cstring>

#include "app/foundation/base/environment.h"
#include "platform/win/gdi.h"
#include "platform/win/timer.h"

namespace SOUI {

namespace {

bool HighContrastOn() {
  namespace pw = sarnovel::platform;
  pw::HIGHCONTRASTW hc;
  hc.cbSize = sizeof hc;
  if (!pw::SystemParametersInfoW(pw::SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0)) return false;
  return (hc.dwFlags & pw::HCF_HIGHCONTRASTON) != 0;
}

}  // namespace

bool IsMotionEnabled() {
  // The motion controls the kit builds from layouts ask this with no environment to hand in: the
  // process's own is read.
  const sarnovel::Environment& env = sarnovel::SystemEnvironment();
  const bool force = env.IsExactlyOne("SARNOVEL_FORCE_SCAN_MOTION") ||
                     (env.UiProbeOn() && env.IsExactlyOne("SARNOVEL_UI_PROBE_FORCE_MOTION"));
  if (force) return true;
  return !env.IsExactlyOne("SARNOVEL_REDUCE_MOTION") && !HighContrastOn();
}

long long MotionClockNs() { return static_cast<long long>(sarnovel::platform::LayerTickCountMs()) * 1'000'000LL; }

}  // namespace SOUI
