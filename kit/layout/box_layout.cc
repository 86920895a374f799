/*
 * Stacks children along one axis and aligns each on the other. CalcBoxLayout first adds up fixed
 * sizes, extends and intervals, then shares what is left by weight, and last walks the children to
 * place them. MeasureBox answers the reverse question, the size a box needs around its children,
 * with the same interval rule. Rectangles match children by index, so hidden ones keep an entry.
 */
#include "kit/layout/box_layout.h"

#include <algorithm>
#include <cmath>

#include "kit/core/kit_string.h"

namespace SOUI {
namespace {

// Wrap and match parent both give the content size here; a caller that wants match parent to fill
// must test for it first.
int SpecSize(const SizeSpec& s, int content, int scale) { return s.mode == 0 ? s.length.ToPixel(scale) : content; }

}  // namespace

// Words of both axes map to the same values, so "left" and "top" are interchangeable; other text
// gives -1.
int ParseGravity(std::u16string_view text) {
  text = TrimBlanks(text);
  if (EqualsNoCase(text, u"left") || EqualsNoCase(text, u"top")) return kGravityStart;
  if (EqualsNoCase(text, u"center")) return kGravityCenter;
  if (EqualsNoCase(text, u"right") || EqualsNoCase(text, u"bottom")) return kGravityEnd;
  return -1;
}

std::vector<RECT> CalcBoxLayout(BoxOrientation o, const RECT& c, int interval, int gravity,
                                const std::vector<BoxChild>& kids, int scale) {
  const bool vertical = o == BoxOrientation::Vertical;
  const int main_extent = vertical ? c.bottom - c.top : c.right - c.left;
  const int cross_extent = vertical ? c.right - c.left : c.bottom - c.top;
  std::vector<int> sizes(kids.size(), 0);
  std::vector<double> weights(kids.size(), 0);
  int used = 0, shown = 0;
  double total_weight = 0;
  for (size_t i = 0; i < kids.size(); ++i) {
    const BoxChild& k = kids[i];
    if (!k.display) continue;
    ++shown;
    const SizeSpec& size = vertical ? k.height : k.width;
    const int ext = vertical ? k.extend.top + k.extend.bottom : k.extend.left + k.extend.right;
    used += ext;
    // A positive weight overrides the child's main-axis size, and match parent without a weight
    // shares as weight 1.
    double w = k.weight;
    if (w <= 0 && size.mode == kSizeMatchParent) w = 1;
    if (w > 0) {
      weights[i] = w;
      total_weight += w;
    } else {
      sizes[i] = SpecSize(size, vertical ? k.content.cy : k.content.cx, scale);
      used += sizes[i];
    }
  }
  if (shown > 1) used += interval * (shown - 1);
  // When the fixed parts exceed the box, weighted children get 0 and the others run past its end
  // unshrunk.
  int rest = std::max(0, main_extent - used);
  if (total_weight > 0) {
    int given = 0;
    size_t last = 0;
    for (size_t i = 0; i < kids.size(); ++i) {
      if (weights[i] <= 0) continue;
      // A rest of 100 over three equal weights gives 33 each, and the last ends up with 34.
      sizes[i] = static_cast<int>(std::floor(rest * weights[i] / total_weight));
      given += sizes[i];
      last = i;
    }
    sizes[last] += rest - given;  // rounding leftovers go to the last weighted child
  }
  std::vector<RECT> out(kids.size());
  int at = vertical ? c.top : c.left;
  bool first = true;
  for (size_t i = 0; i < kids.size(); ++i) {
    const BoxChild& k = kids[i];
    if (!k.display) {
      // A hidden child gets an empty rectangle at the current position and takes no interval.
      out[i] = vertical ? RECT{c.left, at, c.left, at} : RECT{at, c.top, at, c.top};
      continue;
    }
    if (!first) at += interval;
    first = false;
    const SizeSpec& cross_size = vertical ? k.width : k.height;
    const int before = vertical ? k.extend.left : k.extend.top;
    const int after = vertical ? k.extend.right : k.extend.bottom;
    const int room = std::max(0, cross_extent - before - after);
    const int cross = cross_size.mode == kSizeMatchParent
                          ? room
                          : SpecSize(cross_size, vertical ? k.content.cx : k.content.cy, scale);
    const int g = k.gravity == kGravityInherit ? gravity : k.gravity;
    // A child larger than its room gets a negative shift: room 20 and cross 40 give -10 when
    // centred and -20 at the end.
    int cross_at = before + (g == kGravityCenter ? (room - cross) / 2 : g == kGravityEnd ? room - cross : 0);
    at += vertical ? k.extend.top : k.extend.left;
    if (vertical) {
      out[i] = {c.left + cross_at, at, c.left + cross_at + cross, at + sizes[i]};
    } else {
      out[i] = {at, c.top + cross_at, at + sizes[i], c.top + cross_at + cross};
    }
    at += sizes[i] + (vertical ? k.extend.bottom : k.extend.right);
  }
  return out;
}

SIZE MeasureBox(BoxOrientation o, int interval, const std::vector<BoxChild>& kids, int scale) {
  const bool vertical = o == BoxOrientation::Vertical;
  int main = 0, cross = 0, shown = 0;
  for (const BoxChild& k : kids) {
    if (!k.display) continue;
    ++shown;
    // Match parent counts as content because no parent extent is passed in; weights are ignored
    // too.
    const int w = SpecSize(k.width.mode == kSizeMatchParent ? SizeSpec{} : k.width, k.content.cx, scale) +
                  k.extend.left + k.extend.right;
    const int h = SpecSize(k.height.mode == kSizeMatchParent ? SizeSpec{} : k.height, k.content.cy, scale) +
                  k.extend.top + k.extend.bottom;
    main += vertical ? h : w;
    cross = std::max(cross, vertical ? w : h);
  }
  if (shown > 1) main += interval * (shown - 1);
  return vertical ? SIZE{cross, main} : SIZE{main, cross};
}

}  // namespace SOUI
