/*
 * Checks the DPI arithmetic with two tables and a simulation. The tables fix exact results for
 * whole suggestions and for carried minimums, which pins down the rounding and the scale steps.
 * The simulation sends a window through random DPI changes and checks one property, that a window
 * small enough for the work area stays inside it. That window computes its size by itself and
 * takes just the corner from SuggestDpiRect, so a disagreement between the two calculations shows
 * up as an edge outside the area.
 */
#include "kit/x11/dpi_suggestion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kit/layout/layout_units.h"

namespace SOUI {
namespace {

using sarnovel::platform::RECT;
using sarnovel::platform::SIZE;

// In the centred case 1000 x 620 grows by 150 / 100 to 1500 x 930. The left edge becomes min(300,
// 1600 - 1500) = 100 and the top min(190, 1000 - 930) = 70.
TEST(DpiSuggestion, ScaledFromTheCornerAndKeptWithinTheWorkArea) {
  const RECT screen{0, 0, 1600, 1000};
  const RECT ci_screen{0, 0, 1280, 800};
  const struct {
    const char* name;
    RECT now;
    int old_dpi, new_dpi;
    RECT area;
    bool maximized;
    RECT suggested;
    SIZE min_size{};  // at new_dpi
  } cases[] = {
      {"fits from its corner", {100, 50, 1100, 670}, 96, 120, screen, false, {100, 50, 1350, 825}},
      {"centred, grows past the right and bottom: least move",
       {300, 190, 1300, 810},
       96,
       144,
       screen,
       false,
       {100, 70, 1600, 1000}},
      {"shrinks where it stands, to its minimum",
       {100, 70, 1600, 1000},
       144,
       96,
       screen,
       false,
       {100, 70, 1100, 690},
       {1000, 620}},
      {"shrinks below its minimum, which is moved within the area",
       {700, 100, 1600, 660},
       144,
       96,
       screen,
       false,
       {600, 100, 1600, 720},
       {1000, 620}},
      {"larger than the area: top-left at the area's",
       {300, 190, 1300, 810},
       96,
       192,
       screen,
       false,
       {0, 0, 2000, 1240}},
      {"off the left and top edge", {-50, -20, 950, 600}, 96, 96, screen, false, {0, 0, 1000, 620}},
      {"a work area off the origin (a panel)",
       {0, 0, 1000, 620},
       96,
       120,
       {0, 30, 1600, 1000},
       false,
       {0, 30, 1250, 805}},
      {"on a second monitor", {1700, 100, 2700, 720}, 96, 144, {1600, 0, 3520, 1080}, false, {1700, 100, 3200, 1030}},
      {"maximised: the work area", {0, 0, 1600, 1000}, 96, 144, screen, true, screen},
      {"no DPI: the size kept", {10, 10, 110, 60}, 0, 144, screen, false, {10, 10, 110, 60}},
      // Between the steps the window still takes a step: the suggestion has the step's size.
      {"100 dpi is the 100 % step: the size kept",
       {300, 190, 1300, 810},
       96,
       100,
       screen,
       false,
       {300, 190, 1300, 810}},
      {"100 -> 144 grows by 150 %, not by 1.44", {300, 190, 1300, 810}, 100, 144, screen, false, {100, 70, 1600, 1000}},
      {"96 -> 130 grows by the 125 % step", {300, 190, 1300, 810}, 96, 130, screen, false, {300, 190, 1550, 965}},
      {"130 -> 144 grows from the 125 % step to 150 %",
       {600, 400, 1225, 800},
       130,
       144,
       ci_screen,
       false,
       {530, 320, 1280, 800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows without a min_size pass 0 x 0, which raises nothing. Where it counts, 900 x 560 shrinks
    // to about 600 x 373, is raised to 1000 x 620, and its left edge moves from 700 to 1600 - 1000
    // = 600.
    EXPECT_EQ(SuggestDpiRect(c.now, c.old_dpi, c.new_dpi, c.area, c.maximized, c.min_size), c.suggested);
  }
}

// A carried minimum one pixel short would give a suggestion smaller than the window then makes
// itself, and a window placed against the right or bottom edge would stick out by that pixel.
TEST(DpiSuggestion, AMinimumCarriedToTheNewStepIsNeverShort) {
  const struct {
    const char* name;
    SIZE min_size;
    int old_dpi, new_dpi;
    SIZE carried;
  } cases[] = {
      {"the main window's, 100 % to 150 %", {1000, 620}, 96, 144, {1500, 930}},
      {"125 % to 150 % (130 dpi to 144)", {1250, 775}, 130, 144, {1500, 930}},
      {"150 % back to 100 %", {1500, 930}, 144, 96, {1000, 620}},
      // 601 dp is 751 px at 125 % (751.25) and 902 at 150 % (901.5): 901.2 rounds up to it.
      {"not whole at the old step: rounded up", {751, 751}, 120, 144, {902, 902}},
      {"none", {0, 0}, 96, 192, {0, 0}},
      {"no DPI: kept", {300, 250}, 0, 144, {300, 250}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SIZE carried = MinSizeAtDpi(c.min_size, c.old_dpi, c.new_dpi);
    EXPECT_EQ(carried.cx, c.carried.cx);
    EXPECT_EQ(carried.cy, c.carried.cy);
  }
}

// A window that sizes itself as the DPI mixin does (its own scale step, its minimum in dp at that
// step) and takes only the suggestion's corner, through random DPI values on and between the
// steps: whenever its size fits the work area, it lies within it.
TEST(DpiSuggestion, AWindowThatFitsLiesWithinWhateverTheSequenceOfValues) {
  // The third area starts at 1600,30, so a calculation that took the origin for granted would fail
  // there.
  const RECT areas[] = {{0, 0, 1600, 1000}, {0, 0, 1280, 800}, {1600, 30, 3520, 1080}};
  const struct {
    const char* name;
    SIZE min_dp;  // 0: none
  } windows[] = {{"the main window (minimum 1000 x 620)", {1000, 620}}, {"a window without a minimum", {0, 0}}};
  // A fixed seed, so a failure comes back on the next run. In all 3 areas * 2 kinds * 40 runs * 8
  // changes = 1920 changes are tried.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> any_dpi(72, 300), start(0, 600), length(200, 1100);
  for (const RECT& area : areas) {
    for (const auto& kind : windows) {
      for (int run = 0; run < 40; ++run) {
        // The two describe the same state and must start as a pair: 96 DPI is scale 100.
        int dpi = 96, scale = 100;
        RECT window{area.left + start(random), area.top + start(random), 0, 0};
        window.right = window.left + std::max<int>(length(random), kind.min_dp.cx);
        // Two thirds of a length of 200 to 1100 gives heights from 133 to 733 before the minimum
        // is applied.
        window.bottom = window.top + std::max<int>(length(random) * 2 / 3, kind.min_dp.cy);
        window = FitWithin(window, area);  // where it stands before the first change
        for (int change = 0; change < 8; ++change) {
          const int new_dpi = any_dpi(random);
          // The minimum in pixels at the scale the window has now; MinSizeAtDpi then carries it to
          // the new DPI, from pixels already rounded.
          const SIZE min_now{ScaleLength(kind.min_dp.cx, scale), ScaleLength(kind.min_dp.cy, scale)};
          const RECT suggested = SuggestDpiRect(window, dpi, new_dpi, area, false, MinSizeAtDpi(min_now, dpi, new_dpi));
          const int new_scale = NormalizeScale(new_dpi * 100 / 96);
          // Within one step the window does not change size, so it ignores the suggestion and
          // stays where it is.
          if (new_scale != scale) {
            // The minimum here comes straight from dp at the new scale, not from the carried
            // pixels, so the two roundings are set against each other.
            const int width = std::max(RescaleWindowLength(window.right - window.left, scale, new_scale),
                                       ScaleLength(kind.min_dp.cx, new_scale));
            const int height = std::max(RescaleWindowLength(window.bottom - window.top, scale, new_scale),
                                        ScaleLength(kind.min_dp.cy, new_scale));
            window = RECT{suggested.left, suggested.top, suggested.left + width, suggested.top + height};
          }
          // Updated even when the step stayed the same, so the next change starts from the last
          // DPI value and not from the last one that resized the window.
          dpi = new_dpi;
          scale = new_scale;
          const std::string at = std::string(kind.name) + ", run " + std::to_string(run) + ", change " +
                                 std::to_string(change) + " to " + std::to_string(new_dpi) + " dpi";
          // A window larger than the area in either dimension cannot lie within it, so it is left
          // out of the check but goes on through the remaining changes.
          if (window.right - window.left <= area.right - area.left &&
              window.bottom - window.top <= area.bottom - area.top) {
            EXPECT_TRUE(window.left >= area.left && window.top >= area.top && window.right <= area.right &&
                        window.bottom <= area.bottom)
                << at << ": " << window.left << "," << window.top << " " << window.right - window.left << "x"
                << window.bottom - window.top;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace SOUI
