// Vertical and horizontal boxes as arithmetic: children stacked along the axis with an
// interval, each with its "extend" (space around it), sized by "size" (a length, -1 wrap,
// -2 fill) and sharing what is left by "weight"; across the axis aligned by gravity.
// A child with display off takes no room.
#pragma once

#include <vector>

#include "kit/layout/anchor_layout.h"

namespace SOUI {

enum class BoxOrientation { Vertical, Horizontal };
enum BoxGravity { kGravityStart = 0, kGravityCenter = 1, kGravityEnd = 2, kGravityInherit = -1 };

struct BoxChild {
  SizeSpec width, height;
  double weight = 0;
  int gravity = kGravityInherit;
  RECT extend{};   // px
  SIZE content{};  // px, for -1
  bool display = true;
};

// Child rectangles (empty for children without display) inside `content` (px).
std::vector<RECT> CalcBoxLayout(BoxOrientation orientation, const RECT& content, int interval, int gravity,
                                const std::vector<BoxChild>& children, int scale);
// The size a box wraps to.
SIZE MeasureBox(BoxOrientation orientation, int interval, const std::vector<BoxChild>& children, int scale);

// "left"/"top" 0, "center" 1, "right"/"bottom" 2; -1 for anything else.
int ParseGravity(std::u16string_view text);

}  // namespace SOUI
