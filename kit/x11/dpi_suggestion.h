// The rectangle the layer suggests to a window with WM_DPICHANGED when the display's scale
// changes. Windows keeps a window on its monitor and a maximised window maximised; so does this:
// the size scales with the DPI and the window is moved the least distance that keeps it within
// the monitor's work area. No state, no Xlib.
#pragma once

#include "platform/win/win_types.h"

namespace SOUI {

// `r` moved the least distance to lie within `area`; in a dimension where it is larger than
// `area`, its top or left edge goes to the area's.
sarnovel::platform::RECT FitWithin(const sarnovel::platform::RECT& r, const sarnovel::platform::RECT& area);

// A maximised window: the work area. Otherwise `now` from its top-left with its size scaled by
// new_dpi / old_dpi, fitted within the work area. DPIs of 0 or less keep the size.
sarnovel::platform::RECT SuggestDpiRect(const sarnovel::platform::RECT& now, int old_dpi, int new_dpi,
                                        const sarnovel::platform::RECT& work_area, bool maximized);

}  // namespace SOUI
