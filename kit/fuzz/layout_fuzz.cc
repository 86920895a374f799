// The pos, size, offset and edge parsers on arbitrary text, and the placement they feed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "kit/core/kit_string.h"
#include "kit/layout/anchor_layout.h"

// The same text goes to all four parsers, so one input can fill several fields of `in`; a parser
// that rejects it leaves its fields at their defaults.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = SOUI::U16(std::string(reinterpret_cast<const char*>(data), size));
  SOUI::AnchorInput in;
  if (auto pos = SOUI::ParsePos(text)) {
    if (pos->size() != 2 && pos->size() != 4) __builtin_trap();
    in.pos = *pos;
  }
  if (auto s = SOUI::ParseSize(text)) std::tie(in.width, in.height) = *s;
  if (auto o = SOUI::ParseOffset(text)) std::tie(in.offset_x, in.offset_y) = *o;
  if (auto e = SOUI::ParseEdges(text)) SOUI::EdgesToPixels(*e, 300);
  for (int scale : {100, 150, 300}) {
    const SOUI::RECT r = SOUI::CalcAnchorRect(in, {0, 0, 1000, 620}, scale);
    // Whatever was parsed, the placement must not come out inverted; an empty rectangle, with
    // right equal to left, passes.
    if (r.right < r.left || r.bottom < r.top) __builtin_trap();
  }
  return 0;
}
