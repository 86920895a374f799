#include "kit/x11/compose_pixels.h"

#include <gtest/gtest.h>

namespace SOUI {
namespace {

using sarnovel::platform::POINT;
using sarnovel::platform::RECT;

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kHalfGreen = 0x80008000u;  // premultiplied: green at half opacity
constexpr uint32_t kFaint = 0x20202020u;      // mostly see-through
constexpr uint32_t kClear = 0u;

struct Image {
  int width, height;
  uint32_t fill;
  std::vector<uint32_t> bits = std::vector<uint32_t>(static_cast<size_t>(width) * height, fill);
};

// Geometry that disagrees with the image it indexes: a window's rectangle after a resize while
// its image is still the old one, a dirty rectangle past any edge, a backdrop whose image is
// smaller than where it stands. Under the sanitizers a read or write outside an image fails here.
TEST(ComposePixels, ClipsEveryRectangleToTheImageItIndexes) {
  const struct {
    const char* name;
    int width, height;
    RECT dirty;
    bool fresh;  // `out` of another size than the image
    RECT done;
  } cases[] = {
      {"taller than the image", 8, 5, {0, 0, 8, 40}, false, {0, 0, 8, 5}},
      {"wider than the image", 8, 5, {2, 1, 30, 3}, false, {2, 1, 8, 3}},
      {"negative corner", 8, 5, {-6, -9, 3, 2}, false, {0, 0, 3, 2}},
      {"beyond the image", 8, 5, {9, 6, 20, 20}, false, {}},
      {"reversed", 8, 5, {6, 4, 2, 1}, false, {}},
      {"out of another size: whole", 8, 5, {1, 1, 2, 2}, true, {0, 0, 8, 5}},
      {"one pixel", 1, 1, {-1, -1, 5, 5}, false, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image{c.width, c.height, kHalfGreen};
    Image small_owner{3, 2, kBlue};
    const std::vector<ComposeBackdrop> beneath{
        {small_owner.bits.data(), small_owner.width, small_owner.width, small_owner.height, nullptr, POINT{0, 0}}};
    ComposedWindow out;
    if (!c.fresh) {
      out.shown.assign(image.bits.size(), 0);
      out.shape_rows.assign(static_cast<size_t>(c.height), {});
    } else {
      out.shown.assign(3, 0);
    }
    const ComposeResult result =
        ComposePixels(ComposeImage{image.bits.data(), image.width, image.height, POINT{0, 0}}, c.dirty, beneath, out);
    EXPECT_EQ(result.done, c.done);
    EXPECT_EQ(result.restarted, c.fresh);
    ASSERT_EQ(out.shown.size(), image.bits.size());
    ASSERT_EQ(out.shape_rows.size(), static_cast<size_t>(c.height));
    // Inside what was done: over the owner where it lies, opaque alone elsewhere; untouched outside.
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool inside = x >= c.done.left && x < c.done.right && y >= c.done.top && y < c.done.bottom;
        const uint32_t shown = out.shown[static_cast<size_t>(y) * c.width + x];
        if (!inside)
          EXPECT_EQ(shown, 0u) << x << "," << y;
        else if (x < small_owner.width && y < small_owner.height)
          EXPECT_EQ(shown, 0xFF00807Fu) << x << "," << y;  // half green over blue
        else
          EXPECT_EQ(shown, 0xFF00FF00u) << x << "," << y;  // half green alone, made opaque
      }
    }
  }
}

TEST(ComposePixels, EachPixelOverWhatLiesBeneath) {
  Image owner{4, 1, kRed};
  std::vector<uint32_t> cut_owner_shown{0, kRed, kRed, kRed};  // a composed owner, cut away at 0
  Image lower{2, 1, kBlue};
  const struct {
    const char* name;
    uint32_t pixel;
    std::vector<ComposeBackdrop> beneath;
    uint32_t shown;
  } cases[] = {
      {"opaque stays", kBlue, {{owner.bits.data(), 4, 4, 1, nullptr, POINT{0, 0}}}, kBlue},
      {"half over an opaque owner", kHalfGreen, {{owner.bits.data(), 4, 4, 1, nullptr, POINT{0, 0}}}, 0xFF7F8000u},
      {"faint over nothing: cut away", kFaint, {}, kClear},
      {"half over nothing: opaque", kHalfGreen, {}, 0xFF00FF00u},
      {"clear over nothing: cut away", kClear, {}, kClear},
      {"through the owner's cut to the one below",
       kClear,
       {{owner.bits.data(), 4, 4, 1, cut_owner_shown.data(), POINT{0, 0}},
        {lower.bits.data(), 2, 2, 1, nullptr, POINT{0, 0}}},
       kBlue},
      {"owner standing elsewhere", kFaint, {{owner.bits.data(), 4, 4, 1, nullptr, POINT{10, 10}}}, kClear},
      // The owner's window shrank to 2 pixels while its image is still 4 wide: beyond its window
      // the screen shows nothing of it.
      {"beyond a shrunk owner's window", kFaint, {{owner.bits.data(), 4, 2, 1, nullptr, POINT{-2, 0}}}, kClear},
      {"within a shrunk owner's window", kFaint, {{owner.bits.data(), 4, 2, 1, nullptr, POINT{-1, 0}}}, 0xFFFF2020u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t pixel = c.pixel;
    ComposedWindow out;
    const ComposeResult result =
        ComposePixels(ComposeImage{&pixel, 1, 1, POINT{0, 0}}, RECT{0, 0, 1, 1}, c.beneath, out);
    EXPECT_EQ(out.shown.at(0), c.shown);
    const bool kept = (c.shown >> 24) != 0;
    using Runs = std::vector<std::pair<int, int>>;
    const Runs runs = kept ? Runs{{0, 1}} : Runs{};
    EXPECT_EQ(out.shape_rows.at(0), runs);
    EXPECT_EQ(result.shape_changed, kept);  // a fresh window starts with nothing kept
  }
}

// While an owner changes size its window and its image disagree until it paints: the screen
// shows it only where the two overlap, and a faint window over it is composed over it there alone.
TEST(ComposePixels, AnOwnerLiesBeneathWhereItsImageAndItsWindowOverlap) {
  const struct {
    const char* name;
    RECT window;  // the owner's, on the screen; its image is 4 x 3
    RECT over;    // where the faint window shows it
  } cases[] = {
      {"window and image alike", {1, 1, 5, 4}, {1, 1, 5, 4}},
      {"window shrank, image not yet", {1, 1, 3, 3}, {1, 1, 3, 3}},
      {"window grew, image not yet", {1, 1, 7, 6}, {1, 1, 5, 4}},
      {"narrower and taller", {2, 0, 4, 6}, {2, 0, 4, 3}},
  };
  const Image owner{4, 3, kRed};
  const Image faint{8, 7, kFaint};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ComposeBackdrop> beneath{BackdropOf(owner.bits.data(), owner.width, owner.height, c.window)};
    ComposedWindow out;
    ComposePixels(ComposeImage{faint.bits.data(), faint.width, faint.height, POINT{0, 0}},
                  RECT{0, 0, faint.width, faint.height}, beneath, out);
    for (int y = 0; y < faint.height; ++y) {
      for (int x = 0; x < faint.width; ++x) {
        const bool over = x >= c.over.left && x < c.over.right && y >= c.over.top && y < c.over.bottom;
        EXPECT_EQ(out.shown[static_cast<size_t>(y) * faint.width + x], over ? 0xFFFF2020u : kClear) << x << "," << y;
      }
    }
  }
}

// A row's shape is rebuilt from the whole row, so a dirty part in its middle keeps the runs
// composed earlier on either side.
TEST(ComposePixels, ShapeRowsKeepWhatWasComposedBefore) {
  using Runs = std::vector<std::pair<int, int>>;
  std::vector<uint32_t> bits{kRed, kClear, kRed, kRed, kClear, kRed};
  ComposedWindow out;
  ComposePixels(ComposeImage{bits.data(), 6, 1, POINT{0, 0}}, RECT{0, 0, 6, 1}, {}, out);
  EXPECT_EQ(out.shape_rows[0], (Runs{{0, 1}, {2, 4}, {5, 6}}));
  bits[1] = kRed;
  bits[5] = kClear;  // outside the dirty part: not taken yet
  const ComposeResult result = ComposePixels(ComposeImage{bits.data(), 6, 1, POINT{0, 0}}, RECT{1, 0, 2, 1}, {}, out);
  EXPECT_TRUE(result.shape_changed);
  EXPECT_EQ(out.shape_rows[0], (Runs{{0, 4}, {5, 6}}));
  EXPECT_FALSE(ComposePixels(ComposeImage{bits.data(), 6, 1, POINT{0, 0}}, RECT{1, 0, 2, 1}, {}, out).shape_changed);
}

}  // namespace
}  // namespace SOUI
