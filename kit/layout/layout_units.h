// Lengths of layouts: px, dp, dip, sp at a widget's scale, and the scale steps.
//
// A length of v in dp/dip/sp is ⌊v × scale / 100 + ½⌋ px; px ignore the scale (and round the
// same way). A plain number takes the default unit, which the program sets to dp at start-up
// before any kit object exists (px until then). Scales are percents normalised down to
// 100, 125 … 300.
#pragma once

#include <optional>
#include <string_view>

namespace SOUI {

enum class LayoutUnit { px = 0, dp = 1, dip = 2, sp = 3 };

void SetDefaultUnit(LayoutUnit unit);
LayoutUnit GetDefaultUnit();

// 114 -> 100, 140 -> 125, 416 -> 300; below 100 -> 100.
int NormalizeScale(int percent);
// ⌊v × scale / 100 + ½⌋.
int ScaleLength(double value, int scale);
// A window's side of `length` px when its scale goes from `old_scale` to `new_scale`: the length
// times new / old (a double), truncated. The DPI mixin sizes a window by it; the display layer
// predicts that size with it.
int RescaleWindowLength(int length, int old_scale, int new_scale);

struct SLayoutSize {
  double value = 0;
  LayoutUnit unit = LayoutUnit::px;
  int ToPixel(int scale) const { return ScaleLength(value, unit == LayoutUnit::px ? 100 : scale); }
  friend bool operator==(const SLayoutSize&, const SLayoutSize&) = default;
};

// "12", "12px", "-3.5dp", "8sp": a number with an optional unit; nullopt otherwise.
std::optional<SLayoutSize> ParseLayoutSize(std::u16string_view text);

}  // namespace SOUI
