/*
 * Turns layout text into typed values and those values into a pixel rectangle. The Parse functions
 * give nullopt for the whole text when one part is bad, so a caller never gets half a result.
 * ParsePos sends each part through ParseItem; CalcAnchorRect then resolves the items with Edge and
 * SizeOf, collapses inverted sides and applies the offset last. The functions keep no state
 * between calls.
 */
#include "kit/layout/anchor_layout.h"

#include <cmath>

#include "kit/core/kit_string.h"

namespace SOUI {
namespace {

// The prefix is stripped before the number is parsed, so "-10" becomes Far with 10, while "|-10"
// becomes Center with -10.
std::optional<PosItem> ParseItem(std::u16string_view s) {
  s = TrimBlanks(s);
  PosItem item;
  if (!s.empty()) {
    switch (s.front()) {
      case u'-':
        item.kind = PosItem::Far;
        s.remove_prefix(1);
        break;
      case u'|':
        item.kind = PosItem::Center;
        s.remove_prefix(1);
        break;
      case u'%':
        item.kind = PosItem::Percent;
        s.remove_prefix(1);
        break;
      case u'@':
        item.kind = PosItem::Size;
        s.remove_prefix(1);
        break;
      default:
        break;
    }
  }
  auto v = ParseLayoutSize(s);
  if (!v) return std::nullopt;
  // "-x" is its own kind; a second sign after a prefix is only meaningful for "|" (centre - x).
  if ((item.kind == PosItem::Far || item.kind == PosItem::Size || item.kind == PosItem::Percent) && v->value < 0)
    return std::nullopt;
  item.value = *v;
  return item;
}

// Percent uses the raw number, without the scale, and rounds halves up: 50 over an extent of 101
// gives floor(50.5 + 0.5) = 51. Center uses integer division instead, so the same extent gives 50.
int Edge(const PosItem& item, int near, int far, int scale) {
  const int extent = far - near;
  switch (item.kind) {
    case PosItem::Near:
      return near + item.value.ToPixel(scale);
    case PosItem::Far:
      return far - item.value.ToPixel(scale);
    case PosItem::Center:
      return near + extent / 2 + item.value.ToPixel(scale);
    case PosItem::Percent:
      return near + static_cast<int>(std::floor(extent * item.value.value / 100.0 + 0.5));
    // CalcAnchorRect resolves Size itself for the third and fourth items, and ParsePos refuses it
    // for the first two.
    case PosItem::Size:
      break;
  }
  return near;
}

int SizeOf(const SizeSpec& size, int parent_extent, int content, int scale) {
  if (size.mode == kSizeMatchParent) return parent_extent;
  if (size.mode == kSizeWrapContent) return content;
  return size.length.ToPixel(scale);
}

}  // namespace

std::optional<std::vector<PosItem>> ParsePos(std::u16string_view text) {
  std::vector<PosItem> items;
  for (auto part : Split(text, u',')) {
    auto item = ParseItem(part);
    if (!item) return std::nullopt;
    items.push_back(*item);
  }
  if (items.size() != 2 && items.size() != 4) return std::nullopt;
  if (items[0].kind == PosItem::Size || items[1].kind == PosItem::Size) return std::nullopt;
  return items;
}

std::optional<SizeSpec> ParseSizeSpec(std::u16string_view text) {
  text = TrimBlanks(text);
  // Both markers are matched as text first, because the sign test below would refuse them as
  // negative lengths.
  if (text == u"-1") return SizeSpec{kSizeWrapContent, {}};
  if (text == u"-2") return SizeSpec{kSizeMatchParent, {}};
  auto v = ParseLayoutSize(text);
  if (!v || v->value < 0) return std::nullopt;
  return SizeSpec{0, *v};
}

std::optional<std::pair<SizeSpec, SizeSpec>> ParseSize(std::u16string_view text) {
  auto parts = Split(text, u',');
  if (parts.size() != 2) return std::nullopt;
  auto w = ParseSizeSpec(parts[0]);
  auto h = ParseSizeSpec(parts[1]);
  if (!w || !h) return std::nullopt;
  return std::make_pair(*w, *h);
}

std::optional<std::pair<double, double>> ParseOffset(std::u16string_view text) {
  auto parts = Split(text, u',');
  if (parts.size() != 2) return std::nullopt;
  auto x = ParseDouble(parts[0]);
  auto y = ParseDouble(parts[1]);
  if (!x || !y || std::fabs(*x) > 100 || std::fabs(*y) > 100) return std::nullopt;
  return std::make_pair(*x, *y);
}

std::optional<std::vector<SLayoutSize>> ParseEdges(std::u16string_view text) {
  std::vector<SLayoutSize> v;
  for (auto part : Split(text, u',')) {
    auto s = ParseLayoutSize(part);
    if (!s) return std::nullopt;
    v.push_back(*s);
  }
  // The order is left, top, right, bottom, so "4,8" gives 4 to left and right and 8 to top and
  // bottom.
  if (v.size() == 1) return std::vector<SLayoutSize>{v[0], v[0], v[0], v[0]};
  if (v.size() == 2) return std::vector<SLayoutSize>{v[0], v[1], v[0], v[1]};
  if (v.size() == 4) return v;
  return std::nullopt;
}

RECT EdgesToPixels(const std::vector<SLayoutSize>& e, int scale) {
  if (e.size() != 4) return {};
  return {e[0].ToPixel(scale), e[1].ToPixel(scale), e[2].ToPixel(scale), e[3].ToPixel(scale)};
}

RECT CalcAnchorRect(const AnchorInput& in, const RECT& p, int scale) {
  RECT r = p;
  if (in.pos.size() == 4) {
    r.left = Edge(in.pos[0], p.left, p.right, scale);
    r.top = Edge(in.pos[1], p.top, p.bottom, scale);
    // A Size item counts from the left or top just computed, so those must come first: left 50
    // with a size of 100 px gives right 150.
    r.right = in.pos[2].kind == PosItem::Size ? r.left + in.pos[2].value.ToPixel(scale)
                                              : Edge(in.pos[2], p.left, p.right, scale);
    r.bottom = in.pos[3].kind == PosItem::Size ? r.top + in.pos[3].value.ToPixel(scale)
                                               : Edge(in.pos[3], p.top, p.bottom, scale);
  } else {
    if (in.pos.size() == 2) {
      r.left = Edge(in.pos[0], p.left, p.right, scale);
      r.top = Edge(in.pos[1], p.top, p.bottom, scale);
    }
    r.right = r.left + SizeOf(in.width, p.right - p.left, in.content.cx, scale);
    r.bottom = r.top + SizeOf(in.height, p.bottom - p.top, in.content.cy, scale);
  }
  // Crossed edges collapse to zero size at left or top before the offset, which then adds nothing
  // on that axis.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  // Negative products round the same way: -0.5 of a width of 101 is -50.5, and floor(-50.5 + 0.5)
  // moves the widget by -50.
  const int dx = static_cast<int>(std::floor(in.offset_x * (r.right - r.left) + 0.5));
  const int dy = static_cast<int>(std::floor(in.offset_y * (r.bottom - r.top) + 0.5));
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
  return r;
}

}  // namespace SOUI
