#include "kit/x11/dpi_suggestion.h"

#include <gtest/gtest.h>

namespace SOUI {
namespace {

using sarnovel::platform::RECT;

TEST(DpiSuggestion, ScaledFromTheCornerAndKeptWithinTheWorkArea) {
  const RECT screen{0, 0, 1600, 1000};
  const struct {
    const char* name;
    RECT now;
    int old_dpi, new_dpi;
    RECT area;
    bool maximized;
    RECT suggested;
  } cases[] = {
      {"fits from its corner", {100, 50, 1100, 670}, 96, 120, screen, false, {100, 50, 1350, 825}},
      {"centred, grows past the right and bottom: least move",
       {300, 190, 1300, 810},
       96,
       144,
       screen,
       false,
       {100, 70, 1600, 1000}},
      {"shrinks where it stands", {100, 70, 1600, 1000}, 144, 96, screen, false, {100, 70, 1100, 690}},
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SuggestDpiRect(c.now, c.old_dpi, c.new_dpi, c.area, c.maximized), c.suggested);
  }
}

}  // namespace
}  // namespace SOUI
