// The monitor a window is centred on, shared by CenterWindow and the dialogs that size
// themselves within its work area before they are centred.
#pragma once

#include "kit/core/kit_types.h"

namespace SOUI {

// The work area of the monitor `window` is centred on: its `parent`'s when that is visible and
// not minimised, else its own. `around` (may be null) gets that parent's rectangle, else an empty
// one. False, with `work` as it was, when no monitor is known.
bool CenteringWorkArea(HWND window, HWND parent, RECT* work, RECT* around = nullptr);

}  // namespace SOUI
