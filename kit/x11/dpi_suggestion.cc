/*
 * Works out sizes and places for a DPI change by plain arithmetic. The suggestion takes its size
 * from RescaledWindowSize, sets it at the old top-left and lets FitWithin move it. DPIs are turned
 * into normalised scale steps first, and lengths follow the ratio of the steps.
 */
#include "kit/x11/dpi_suggestion.h"

#include <algorithm>
#include <cstdint>

#include "kit/layout/layout_units.h"

namespace SOUI {

using sarnovel::platform::LONG;
using sarnovel::platform::RECT;
using sarnovel::platform::SIZE;

namespace {

int ScaleStepOf(int dpi) { return NormalizeScale(dpi * 100 / 96); }

}  // namespace

RECT FitWithin(const RECT& r, const RECT& area) {
  const LONG width = r.right - r.left, height = r.bottom - r.top;
  // For a left of 300 and a width of 1500 in 0..1600, min gives 100 and max keeps it. The outer
  // max wins when the width exceeds the area.
  const LONG left = std::max(area.left, std::min(r.left, area.right - width));
  const LONG top = std::max(area.top, std::min(r.top, area.bottom - height));
  return RECT{left, top, left + width, top + height};
}

SIZE RescaledWindowSize(SIZE size, int old_dpi, int new_dpi, SIZE min_size) {
  if (old_dpi <= 0 || new_dpi <= 0) return size;
  const int from = ScaleStepOf(old_dpi), to = ScaleStepOf(new_dpi);
  return SIZE{std::max<LONG>(RescaleWindowLength(size.cx, from, to), min_size.cx),
              std::max<LONG>(RescaleWindowLength(size.cy, from, to), min_size.cy)};
}

SIZE MinSizeAtDpi(SIZE min_size, int old_dpi, int new_dpi) {
  if (old_dpi <= 0 || new_dpi <= 0) return min_size;
  const int64_t from = ScaleStepOf(old_dpi), to = ScaleStepOf(new_dpi);
  auto carried = [&](LONG length) {
    // Adding from - 1 rounds up: 751 from 125 to 150 is (112650 + 124) / 125 = 902.
    return length <= 0 ? length : static_cast<LONG>((static_cast<int64_t>(length) * to + from - 1) / from);
  };
  return SIZE{carried(min_size.cx), carried(min_size.cy)};
}

RECT SuggestDpiRect(const RECT& now, int old_dpi, int new_dpi, const RECT& work_area, bool maximized, SIZE min_size) {
  if (maximized) return work_area;
  const SIZE size = RescaledWindowSize(SIZE{now.right - now.left, now.bottom - now.top}, old_dpi, new_dpi, min_size);
  return FitWithin(RECT{now.left, now.top, now.left + size.cx, now.top + size.cy}, work_area);
}

}  // namespace SOUI
