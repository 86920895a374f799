// The rectangle the layer suggests to a window with WM_DPICHANGED when the display's scale
// changes. Windows keeps a window on its monitor and a maximised window maximised; so does this.
// A window takes the size its DPI mixin gives (app/ui/theme/dpi_scale.h: each side scaled by the
// ratio of the two scale steps, never below its minimum at the new scale) at the suggestion's
// top-left, so the suggestion has that size, moved the least distance that keeps it within the
// monitor's work area. No state, no Xlib.
#pragma once

#include "platform/win/win_types.h"

namespace SOUI {

// `r` moved the least distance to lie within `area`; in a dimension where it is larger than
// `area`, its top or left edge goes to the area's.
sarnovel::platform::RECT FitWithin(const sarnovel::platform::RECT& r, const sarnovel::platform::RECT& area);

// The size a window of `size` takes when the display goes from old_dpi to new_dpi: each side
// scaled by the ratio of the DPIs' scale steps (RescaleWindowLength), raised to `min_size`, its
// minimum at new_dpi. DPIs of 0 or less keep the size.
sarnovel::platform::SIZE RescaledWindowSize(sarnovel::platform::SIZE size, int old_dpi, int new_dpi,
                                            sarnovel::platform::SIZE min_size);

// A window's minimum size at old_dpi (its min-track size, which it gives at the scale it has)
// carried to new_dpi by the ratio of the scale steps, rounded up: exact where the minimum is
// whole pixels at both steps, as a minimum in dp that is a multiple of 4 is at every step.
sarnovel::platform::SIZE MinSizeAtDpi(sarnovel::platform::SIZE min_size, int old_dpi, int new_dpi);

// A maximised window: the work area. Otherwise `now`'s top-left with the size RescaledWindowSize
// gives (`min_size` at new_dpi), fitted within the work area.
sarnovel::platform::RECT SuggestDpiRect(const sarnovel::platform::RECT& now, int old_dpi, int new_dpi,
                                        const sarnovel::platform::RECT& work_area, bool maximized,
                                        sarnovel::platform::SIZE min_size = {});

}  // namespace SOUI
