// Anchored placement ("pos", "size", "offset") as arithmetic on rectangles.
//
// pos: 2 or 4 comma-separated items. An item "x" counts from the parent's near edge, "-x" from
// its far edge ("-0" is the far edge), "|x" from its centre (top + height / 2, in integers),
// "%x" is x percent of the parent's extent from the near edge, "@x" (third and fourth items
// only) is the widget's own size. With two items the size comes from "size": a length, -1 (wrap
// the content) or -2 (the parent's extent). offset "fx,fy" then moves the widget by fractions
// of its own px size, ⌊f × size + ½⌋ ("0,-0.5" centres it on its anchor).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "kit/core/kit_types.h"
#include "kit/layout/layout_units.h"

namespace SOUI {

struct PosItem {
  enum Kind { Near, Far, Center, Percent, Size };
  Kind kind = Near;
  SLayoutSize value;
  friend bool operator==(const PosItem&, const PosItem&) = default;
};

inline constexpr int kSizeWrapContent = -1;
inline constexpr int kSizeMatchParent = -2;

// One dimension of "size": a length, or wrap (-1) / match parent (-2).
struct SizeSpec {
  int mode = kSizeWrapContent;  // -1, -2, or 0 for a length
  SLayoutSize length;
  friend bool operator==(const SizeSpec&, const SizeSpec&) = default;
};

std::optional<std::vector<PosItem>> ParsePos(std::u16string_view text);
std::optional<SizeSpec> ParseSizeSpec(std::u16string_view text);
// "w,h"
std::optional<std::pair<SizeSpec, SizeSpec>> ParseSize(std::u16string_view text);
// "fx,fy"
std::optional<std::pair<double, double>> ParseOffset(std::u16string_view text);
// "a" (all four), "h,v" or "l,t,r,b" lengths, as padding, margin and extend take them.
std::optional<std::vector<SLayoutSize>> ParseEdges(std::u16string_view text);
RECT EdgesToPixels(const std::vector<SLayoutSize>& edges, int scale);

struct AnchorInput {
  std::vector<PosItem> pos;  // empty: at the parent's origin, sized by width/height
  SizeSpec width, height;    // used with a two-item pos (or none)
  double offset_x = 0, offset_y = 0;
  SIZE content{};  // the wrapped content's px size, for -1
};

// The widget's rectangle inside `parent` (px) at `scale`.
RECT CalcAnchorRect(const AnchorInput& in, const RECT& parent, int scale);

}  // namespace SOUI
