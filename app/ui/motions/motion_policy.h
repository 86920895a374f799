// The one motion policy of every animated control: users who ask for high contrast or set
// SARNOVEL_REDUCE_MOTION=1 get still pictures; test runs can force motion on.
#pragma once

namespace SOUI {

// Reads the environment and the high-contrast setting at every call (nothing is cached). A
// variable counts only when its value is exactly "1". Motion is on when forced
// (SARNOVEL_FORCE_SCAN_MOTION, or SARNOVEL_UI_PROBE together with
// SARNOVEL_UI_PROBE_FORCE_MOTION), otherwise when neither high contrast nor
// SARNOVEL_REDUCE_MOTION is set.
bool IsMotionEnabled();

// The monotonic clock the motion controls keep their frame grids on, in nanoseconds: the
// layer's clock, so a test's fake clock drives every frame time.
long long MotionClockNs();

}  // namespace SOUI
