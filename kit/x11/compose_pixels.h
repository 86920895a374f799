// The pixel work of composing a translucent window without a compositing manager, apart from
// the server: what each pixel shows over the windows of ours beneath it, and which pixels the
// window's shape keeps. Geometry (a dirty rectangle, where windows stand) comes from the window
// layer and may disagree with the images it indexes while a window changes size: every index
// here is clipped to the image it reads or writes. No state, no Xlib.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/win/win_types.h"

namespace SOUI {

// Alpha below which a pixel over nothing of ours is cut away.
inline constexpr uint32_t kComposeCutBelow = 128;

// A window of ours beneath the one composed, nearest first.
struct ComposeBackdrop {
  const uint32_t* bits = nullptr;  // premultiplied ARGB, `stride` pixels a row
  int stride = 0;
  // What the screen shows of it: the overlap of its image and its window, which differ while it
  // changes size.
  int width = 0, height = 0;
  // Its pixels as shown (laid out as `bits`, alpha 0 where cut away) when it is composed itself,
  // else null: an opaque window shows its pixels over white.
  const uint32_t* shown = nullptr;
  sarnovel::platform::POINT at;  // its top-left on the screen
};

struct ComposeImage {
  const uint32_t* bits = nullptr;  // premultiplied ARGB, width × height
  int width = 0, height = 0;
  sarnovel::platform::POINT at;  // the window's top-left on the screen
};

// What a window shows and the runs [start, end) of each row its shape keeps.
struct ComposedWindow {
  std::vector<uint32_t> shown;
  std::vector<std::vector<std::pair<int, int>>> shape_rows;
};

struct ComposeResult {
  sarnovel::platform::RECT done;  // the part composed (empty: nothing)
  bool shape_changed = false;
  bool restarted = false;  // `out` did not match the image's size: composed whole
};

// A window of ours beneath, from its image (`bits`, width × height) and the rectangle its window
// has on the screen; not composed itself (`shown` null).
ComposeBackdrop BackdropOf(const uint32_t* bits, int width, int height, const sarnovel::platform::RECT& window);

// `r` clipped to an image of width × height; empty (all 0) when they do not meet.
sarnovel::platform::RECT ClipToImage(const sarnovel::platform::RECT& r, int width, int height);

// Composes the part `r` of `image` into `out` over `beneath`. `out` not of the image's size is
// started afresh and composed whole. A null or empty image composes nothing.
ComposeResult ComposePixels(const ComposeImage& image, sarnovel::platform::RECT r,
                            const std::vector<ComposeBackdrop>& beneath, ComposedWindow& out);

}  // namespace SOUI
