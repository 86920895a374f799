#include "kit/view/item_locator.h"

#include <gtest/gtest.h>

namespace SOUI {
namespace {

TEST(ItemLocators, FixedHeightComputesRowsAndTheVisibleRange) {
  SListViewItemLocatorFix loc(42, 0);
  loc.SetCount(1000000);
  EXPECT_EQ(loc.GetTotalHeight(), 42000000);
  EXPECT_EQ(loc.Item2Position(999999), 41999958);
  struct Case {
    int64_t scroll;
    int height;
    int first, last;
  } cases[] = {
      {0, 400, 0, 10},                                     // 9 whole rows and a part of the tenth
      {41, 400, 0, 11},                                    // the first row's last pixel still shows
      {42, 400, 1, 11}, {41999600, 400, 999990, 1000000},  // the end
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scroll);
    const RowRange r = VisibleRows(loc, c.scroll, c.height);
    EXPECT_EQ(r.first, c.first);
    EXPECT_EQ(r.last, c.last);
  }
  loc.SetCount(0);
  EXPECT_EQ(loc.Position2Item(10), -1);
  EXPECT_EQ(VisibleRows(loc, 0, 400).size(), 0);
}

TEST(ItemLocators, DividersLieBetweenRowsOnly) {
  SListViewItemLocatorFix loc(20, 5);
  loc.SetCount(3);
  EXPECT_EQ(loc.GetTotalHeight(), 70);
  EXPECT_EQ(loc.Item2Position(2), 50);
  // A view starting inside the divider below row 0 does not show row 0.
  const RowRange r = VisibleRows(loc, 22, 10);
  EXPECT_EQ(r.first, 1);
  EXPECT_EQ(r.last, 2);
}

TEST(ItemLocators, FlexibleHeightsMoveLaterRowsOnly) {
  SListViewItemLocatorFlex loc(30, 2);
  loc.SetCount(1000000);
  EXPECT_EQ(loc.Item2Position(10), 320);
  loc.SetItemHeight(3, 100);  // 70 taller
  loc.SetItemHeight(7, 10);   // 20 shorter
  EXPECT_EQ(loc.Item2Position(3), 96);
  EXPECT_EQ(loc.Item2Position(4), 96 + 102);
  EXPECT_EQ(loc.Item2Position(10), 320 + 70 - 20);
  EXPECT_EQ(loc.GetItemHeight(3), 100);
  EXPECT_EQ(loc.GetItemHeight(8), 30);
  EXPECT_EQ(loc.Position2Item(96), 3);
  EXPECT_EQ(loc.Position2Item(197), 3);
  EXPECT_EQ(loc.Position2Item(198), 4);
  EXPECT_EQ(loc.GetTotalHeight(), int64_t{1000000} * 32 - 2 + 50);
  EXPECT_EQ(loc.Position2Item(int64_t{1} << 40), 999999);
  loc.SetItemHeight(3, 100);  // the same height again changes nothing
  EXPECT_EQ(loc.Item2Position(10), 370);
  loc.SetCount(5);  // a new data set forgets the measured heights
  EXPECT_EQ(loc.Item2Position(4), 128);
}

}  // namespace
}  // namespace SOUI
