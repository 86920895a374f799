/*
 * Checks the arithmetic that turns layout text into pixels: parsing and rounding lengths,
 * anchoring a rectangle in its parent, and stacking children in a box. Strings like those in a
 * layout go through the parsers, and the results go to CalcAnchorRect or CalcBoxLayout with a
 * scale in percent. Plain numbers depend on a default unit shared by the whole process, so tests
 * whose results rest on it set it through UnitScope first.
 */
#include <gtest/gtest.h>

#include "kit/core/kit_string.h"
#include "kit/layout/anchor_layout.h"
#include "kit/layout/box_layout.h"
#include "kit/layout/layout_units.h"

namespace SOUI {
namespace {

// Restores the default unit a test changes.
class UnitScope {
 public:
  explicit UnitScope(LayoutUnit u) : old_(GetDefaultUnit()) { SetDefaultUnit(u); }
  ~UnitScope() { SetDefaultUnit(old_); }

 private:
  LayoutUnit old_;
};

TEST(LayoutUnits, PlainNumbersTakeTheDefaultUnitAndRoundHalfUp) {
  {
    UnitScope dp(LayoutUnit::dp);
    EXPECT_EQ(ParseLayoutSize(u"8")->ToPixel(150), 12);
    // 25 dp at 150 % is 37.5 px, and adding a half before the floor gives 38; 1025 dp below gives
    // 1537.5 and so 1538.
    EXPECT_EQ(ParseLayoutSize(u"25")->ToPixel(150), 38);
    EXPECT_EQ(ParseLayoutSize(u"8px")->ToPixel(150), 8);
    EXPECT_EQ(ParseLayoutSize(u"8sp")->ToPixel(200), 16);
    EXPECT_EQ(ParseLayoutSize(u"8dip")->ToPixel(125), 10);
    EXPECT_EQ(ParseLayoutSize(u"1025")->ToPixel(150), 1538);
  }
  {
    UnitScope px(LayoutUnit::px);
    EXPECT_EQ(ParseLayoutSize(u"8")->ToPixel(150), 8);
    EXPECT_EQ(ParseLayoutSize(u"8dp")->ToPixel(150), 12);
  }
  // A lone "px" is refused because a suffix is cut off only when something stands before it; "8pt"
  // ends in no known unit, so the whole text has to pass as a number.
  for (auto bad : {u"", u"px", u"8pt", u"8 dp x", u"1e3"}) EXPECT_FALSE(ParseLayoutSize(bad)) << U8(bad);
  struct Row {
    int in, out;
  };
  // Scales go down to a step of 25: 299 / 25 is 11 in whole numbers, which gives 275, while 124
  // stays at 100 and 416 stops at 300.
  for (Row r : {Row{96, 100}, Row{100, 100}, Row{114, 100}, Row{124, 100}, Row{125, 125}, Row{140, 125}, Row{150, 150},
                Row{299, 275}, Row{300, 300}, Row{416, 300}, Row{0, 100}})
    EXPECT_EQ(NormalizeScale(r.in), r.out) << r.in;
}

struct PosCase {
  const char* name;
  const char16_t* pos;
  const char16_t* offset;
  RECT parent;
  int scale;
  RECT want;
};

TEST(AnchorLayout, PosItemsCountFromNearFarAndCentre) {
  UnitScope dp(LayoutUnit::dp);
  // The centre of a 42 px high parent is 21, and the 16 px icon starts there; the offset -0.5 then
  // moves it up by half its own height, 21 - 8 = 13. At 150 % the centre of 63 is cut to 31, and
  // 31 - 12 gives 19. A leading minus counts from the far edge, so "-0" is that edge itself.
  const PosCase cases[] = {
      {"centred row icon", u"8,|0,@16,@16", nullptr, {0, 0, 1000, 42}, 100, {8, 21, 24, 37}},
      {"centred row icon 150", u"8,|0,@16,@16", nullptr, {0, 0, 1500, 63}, 150, {12, 31, 36, 55}},
      {"offset centres", u"8,|0,@16,@16", u"0,-0.5", {0, 0, 1000, 42}, 100, {8, 13, 24, 29}},
      {"offset centres 150", u"8,|0,@16,@16", u"0,-0.5", {0, 0, 1500, 63}, 150, {12, 19, 36, 43}},
      {"far edges", u"-150,10,-30,-10", nullptr, {0, 0, 1000, 42}, 100, {850, 10, 970, 32}},
      {"far edges 150", u"-150,10,-30,-10", nullptr, {0, 0, 1500, 63}, 150, {1275, 15, 1455, 48}},
      {"footer", u"0,-68,-0,-0", nullptr, {0, 0, 760, 580}, 100, {0, 512, 760, 580}},
      {"footer 150", u"0,-68,-0,-0", nullptr, {0, 0, 760, 580}, 150, {0, 478, 760, 580}},
      {"percent", u"%25,0,%75,@10", nullptr, {0, 0, 101, 50}, 100, {25, 0, 76, 10}},
      {"centre minus", u"|-10,0,|10,-0", nullptr, {100, 0, 201, 20}, 100, {140, 0, 160, 20}},
      {"parent offset", u"5,5,-5,-5", nullptr, {10, 20, 110, 70}, 100, {15, 25, 105, 65}},
      {"px keeps", u"8px,0,@16px,@16px", nullptr, {0, 0, 1500, 63}, 150, {8, 0, 24, 16}},
  };
  for (const PosCase& c : cases) {
    SCOPED_TRACE(c.name);
    AnchorInput in;
    in.pos = *ParsePos(c.pos);
    if (c.offset) std::tie(in.offset_x, in.offset_y) = *ParseOffset(c.offset);
    EXPECT_EQ(CalcAnchorRect(in, c.parent, c.scale), c.want);
  }
}

TEST(AnchorLayout, IndentedReportRowColumns) {
  UnitScope dp(LayoutUnit::dp);
  const int indent = 32 * 30;  // depth 40 is capped at 32 levels
  const int lefts[] = {indent + 8, indent + 32, indent + 65, indent + 96};
  const int want100[] = {968, 992, 1025, 1056};
  const int want150[] = {1452, 1488, 1538, 1584};
  for (int i = 0; i < 4; ++i) {
    AnchorInput in;
    in.pos = *ParsePos(U16(std::to_string(lefts[i])) + u",|0,@16,@16");
    EXPECT_EQ(CalcAnchorRect(in, {0, 0, 3000, 42}, 100).left, want100[i]);
    EXPECT_EQ(CalcAnchorRect(in, {0, 0, 4500, 63}, 150).left, want150[i]);
  }
}

TEST(AnchorLayout, TwoItemPosTakesItsSize) {
  UnitScope dp(LayoutUnit::dp);
  AnchorInput in;
  in.pos = *ParsePos(u"10,5");
  std::tie(in.width, in.height) = *ParseSize(u"-1,-2");
  in.content = {40, 12};
  // Wrapping takes the content width 40, and filling takes the parent's whole height of 100 rather
  // than what is left below the top at 5, so the bottom is 105.
  EXPECT_EQ(CalcAnchorRect(in, {0, 0, 200, 100}, 100), (RECT{10, 5, 50, 105}));
  std::tie(in.width, in.height) = *ParseSize(u"20,8");
  EXPECT_EQ(CalcAnchorRect(in, {0, 0, 200, 100}, 150), (RECT{15, 8, 45, 20}));
  AnchorInput fill;  // no pos: at the parent's origin, sized by "size"
  fill.content = {5, 6};
  EXPECT_EQ(CalcAnchorRect(fill, {3, 4, 50, 60}, 100), (RECT{3, 4, 8, 10}));
  std::tie(fill.width, fill.height) = *ParseSize(u"-2,-2");
  EXPECT_EQ(CalcAnchorRect(fill, {3, 4, 50, 60}, 100), (RECT{3, 4, 50, 60}));
}

TEST(AnchorLayout, ParsersRefuseMalformedText) {
  for (auto bad :
       {u"", u"1", u"1,2,3", u"1,2,3,4,5", u"@1,2", u"1,@2,3,4", u"a,b", u"-x,0", u"1,,2,3", u"-|1,0", u"%-5,0"})
    EXPECT_FALSE(ParsePos(bad)) << U8(bad);
  for (auto bad : {u"", u"1", u"-3,4", u"a,b", u"1,2,3"}) EXPECT_FALSE(ParseSize(bad)) << U8(bad);
  for (auto bad : {u"", u"0", u"x,0", u"0,1000"}) EXPECT_FALSE(ParseOffset(bad)) << U8(bad);
  // One value serves the four edges; two serve left and right, then top and bottom; three are
  // refused.
  EXPECT_EQ(EdgesToPixels(*ParseEdges(u"4px"), 150), (RECT{4, 4, 4, 4}));
  EXPECT_EQ(EdgesToPixels(*ParseEdges(u"48dp,0,8dp,0"), 150), (RECT{72, 0, 12, 0}));
  EXPECT_EQ(EdgesToPixels(*ParseEdges(u"2px,3px"), 100), (RECT{2, 3, 2, 3}));
  EXPECT_FALSE(ParseEdges(u"1,2,3"));
}

TEST(BoxLayout, StacksSharesByWeightAndAlignsAcross) {
  UnitScope px(LayoutUnit::px);
  auto child = [](const char16_t* size, double weight = 0, int gravity = kGravityInherit) {
    BoxChild c;
    std::tie(c.width, c.height) = *ParseSize(size);
    c.weight = weight;
    c.gravity = gravity;
    return c;
  };
  std::vector<BoxChild> kids = {child(u"-2,22"), child(u"40,18", 0, kGravityCenter), child(u"-1,-1", 1),
                                child(u"-1,-1", 3)};
  kids[2].content = {7, 9};
  kids[1].extend = {0, 2, 0, 2};
  auto rects = CalcBoxLayout(BoxOrientation::Vertical, {10, 0, 110, 100}, 4, kGravityStart, kids, 100);
  EXPECT_EQ(rects[0], (RECT{10, 0, 110, 22}));
  EXPECT_EQ(rects[1], (RECT{40, 28, 80, 46}));  // centred across, extend 2 above and below
  // 100 - 22 - 22 - 3×4 = 44 left: weights 1 and 3 take 11 and 33.
  EXPECT_EQ(rects[2], (RECT{10, 52, 17, 63}));
  // No content was given, so the wrapped width is 0, yet the weight still gives the height: 67 +
  // 33 = 100.
  EXPECT_EQ(rects[3], (RECT{10, 67, 10 + 0, 100}));
  // A child without display takes no room and no interval.
  kids[0].display = false;
  rects = CalcBoxLayout(BoxOrientation::Vertical, {10, 0, 110, 100}, 4, kGravityStart, kids, 100);
  // The second child now starts the box, so only its own top extend of 2 stands before it.
  EXPECT_EQ(rects[1].top, 2);
  // Measuring leaves weight aside: the second child counts 18 + 2 + 2, the others their content
  // heights 9 and 0, with two intervals of 4.
  EXPECT_EQ(MeasureBox(BoxOrientation::Vertical, 4, kids, 100).cy, 22 + 4 + 9 + 4 + 0);

  std::vector<BoxChild> row = {child(u"30,10"), child(u"20,-2", 0, kGravityEnd)};
  auto h = CalcBoxLayout(BoxOrientation::Horizontal, {0, 0, 100, 20}, 0, kGravityCenter, row, 100);
  EXPECT_EQ(h[0], (RECT{0, 5, 30, 15}));
  // A child that fills the height takes all 20 px, so its end gravity has no room to move it; the
  // first child, 10 px high, is centred at 5 by the box's gravity.
  EXPECT_EQ(h[1], (RECT{30, 0, 50, 20}));
  EXPECT_EQ(ParseGravity(u"Center"), kGravityCenter);
  EXPECT_EQ(ParseGravity(u"middle"), -1);
}

}  // namespace
}  // namespace SOUI
