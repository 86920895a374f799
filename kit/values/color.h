// Colour texts of layouts and value tables: "#RRGGBB", "#RRGGBBAA" and "rgba(r,g,b,a)", each
// component 0..255 (alpha 255 is opaque). Anything else is refused.
#pragma once

#include <optional>
#include <string_view>

#include "kit/core/kit_types.h"

namespace SOUI {

std::optional<COLORREF> ParseColor(std::u16string_view text);

}  // namespace SOUI
