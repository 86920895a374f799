#include "kit/x11/dpi_suggestion.h"

#include <algorithm>
#include <cstdint>

namespace SOUI {

using sarnovel::platform::LONG;
using sarnovel::platform::RECT;

RECT FitWithin(const RECT& r, const RECT& area) {
  const LONG width = r.right - r.left, height = r.bottom - r.top;
  const LONG left = std::max(area.left, std::min(r.left, area.right - width));
  const LONG top = std::max(area.top, std::min(r.top, area.bottom - height));
  return RECT{left, top, left + width, top + height};
}

RECT SuggestDpiRect(const RECT& now, int old_dpi, int new_dpi, const RECT& work_area, bool maximized) {
  if (maximized) return work_area;
  auto scaled = [&](LONG length) {
    if (old_dpi <= 0 || new_dpi <= 0) return length;
    return static_cast<LONG>(static_cast<int64_t>(length) * new_dpi / old_dpi);
  };
  const RECT r{now.left, now.top, now.left + scaled(now.right - now.left), now.top + scaled(now.bottom - now.top)};
  return FitWithin(r, work_area);
}

}  // namespace SOUI
