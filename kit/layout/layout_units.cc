/*
 * Turns length text into a number with a unit, and lengths into pixels at a percent scale. A
 * length without a suffix takes the default unit when it is parsed, so a later SetDefaultUnit
 * leaves it as it was.
 */
#include "kit/layout/layout_units.h"

#include <atomic>
#include <cmath>

#include "kit/core/kit_string.h"

namespace SOUI {
namespace {
std::atomic<LayoutUnit> g_default_unit{LayoutUnit::px};
}  // namespace

void SetDefaultUnit(LayoutUnit unit) { g_default_unit = unit; }
LayoutUnit GetDefaultUnit() { return g_default_unit; }

int NormalizeScale(int percent) {
  if (percent < 125) return 100;
  if (percent >= 300) return 300;
  return percent / 25 * 25;
}

// The floor sends halves up below zero too: -2.5 becomes -2.
int ScaleLength(double value, int scale) { return static_cast<int>(std::floor(value * scale / 100.0 + 0.5)); }

int RescaleWindowLength(int length, int old_scale, int new_scale) {
  const double f = static_cast<double>(new_scale) / old_scale;
  // 101 px going from 100 to 150 is 151.5 and becomes 151, where ScaleLength would give 152.
  return static_cast<int>(f * length);
}

std::optional<SLayoutSize> ParseLayoutSize(std::u16string_view text) {
  text = TrimBlanks(text);
  struct Suffix {
    std::u16string_view text;
    LayoutUnit unit;
  };
  // "dip" before "dp" is not needed (no suffix ends another), but "px"/"sp" share no tail.
  static constexpr Suffix kSuffixes[] = {
      {u"dip", LayoutUnit::dip}, {u"dp", LayoutUnit::dp}, {u"px", LayoutUnit::px}, {u"sp", LayoutUnit::sp}};
  LayoutUnit unit = GetDefaultUnit();
  for (const Suffix& s : kSuffixes) {
    if (text.size() > s.text.size() && EqualsNoCase(text.substr(text.size() - s.text.size()), s.text)) {
      unit = s.unit;
      text.remove_suffix(s.text.size());
      break;
    }
  }
  auto v = ParseDouble(text);
  // The limit keeps the scaled value well inside an int: 1e6 at 300 % is 3,000,000.
  if (!v || std::fabs(*v) > 1e6) return std::nullopt;
  return SLayoutSize{*v, unit};
}

}  // namespace SOUI
