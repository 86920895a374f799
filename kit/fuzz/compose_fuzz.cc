// Composing a translucent window with window, image, dirty-rectangle and backdrop geometry that
// need not agree, as during a resize. The sanitizers catch any index outside an image; the
// traps check that only the clipped part changed and that the shape follows what is shown.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/x11/compose_pixels.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  int Next(int low, int high) {  // an integer in [low, high]
    const int span = high - low + 1;
    if (size == 0) return low;
    const int v = low + data[0] % span;
    ++data;
    --size;
    return v;
  }
  uint32_t Pixel() {
    uint32_t p = 0;
    for (int i = 0; i < 4; ++i) p = p << 8 | static_cast<uint32_t>(Next(0, 255));
    const uint32_t a = p >> 24;  // premultiplied: no channel above the alpha
    auto cap = [&](int shift) { return std::min((p >> shift) & 0xFF, a) << shift; };
    return a << 24 | cap(16) | cap(8) | cap(0);
  }
};

std::vector<uint32_t> Bits(Reader& in, int width, int height) {
  std::vector<uint32_t> bits(static_cast<size_t>(width) * height);
  const uint32_t fill = in.Pixel(), other = in.Pixel();
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = (i * 7 + in.size) % 3 == 0 ? other : fill;
  return bits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using sarnovel::platform::POINT;
  using sarnovel::platform::RECT;
  Reader in{data, size};
  const int width = in.Next(1, 48), height = in.Next(1, 48);
  const std::vector<uint32_t> bits = Bits(in, width, height);
  std::vector<std::vector<uint32_t>> images, shown;
  std::vector<SOUI::ComposeBackdrop> beneath;
  const int count = in.Next(0, 3);
  images.reserve(static_cast<size_t>(count));
  shown.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int w = in.Next(1, 48), h = in.Next(1, 48);
    images.push_back(Bits(in, w, h));
    shown.push_back(Bits(in, w, h));
    const bool composed = in.Next(0, 1) == 1;
    // What its window shows of the image: no more than the image.
    const int shown_w = in.Next(1, w), shown_h = in.Next(1, h);
    beneath.push_back({images.back().data(), w, shown_w, shown_h, composed ? shown.back().data() : nullptr,
                       POINT{in.Next(-64, 64), in.Next(-64, 64)}});
  }
  SOUI::ComposedWindow out;
  // The window's last size, which its composed pixels may still have.
  const int last_width = in.Next(1, 48), last_height = in.Next(1, 48);
  out.shown.assign(static_cast<size_t>(last_width) * last_height, 0x01020304u);
  out.shape_rows.assign(static_cast<size_t>(last_height), {});
  for (int round = 0; round < 2; ++round) {
    const std::vector<uint32_t> before = out.shown;
    const RECT dirty{in.Next(-80, 80), in.Next(-80, 80), in.Next(-80, 80), in.Next(-80, 80)};
    const SOUI::ComposeResult r = SOUI::ComposePixels(
        {bits.data(), width, height, POINT{in.Next(-64, 64), in.Next(-64, 64)}}, dirty, beneath, out);
    if (out.shown.size() != bits.size() || out.shape_rows.size() != static_cast<size_t>(height)) __builtin_trap();
    const RECT d = r.done;
    if (d.left < 0 || d.top < 0 || d.right > width || d.bottom > height) __builtin_trap();
    for (int y = 0; y < height; ++y) {
      int kept = 0, runs_kept = 0;
      for (int x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(y) * width + x;
        const bool inside = x >= d.left && x < d.right && y >= d.top && y < d.bottom;
        if (!inside && !r.restarted && out.shown[i] != before[i]) __builtin_trap();
        kept += (out.shown[i] >> 24) != 0;
      }
      if (y < d.top || y >= d.bottom) continue;
      for (const auto& [from, to] : out.shape_rows[static_cast<size_t>(y)]) runs_kept += to - from;
      if (runs_kept != kept) __builtin_trap();
    }
  }
  return 0;
}
