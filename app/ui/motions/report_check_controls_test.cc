/*
 * Tests the report row controls by hosting small XML layouts and reading back pixels, events and
 * computed geometry. Pixel positions are chosen so that a wrong state, skin or direction changes
 * the colour or alpha found there. Tests that change a control take a new snapshot before reading
 * its new look. The last test also covers the factories of the motion and icon controls, since the
 * fixture's application has them registered.
 */
#include "app/ui/motions/report_check_controls.h"

#include <gtest/gtest.h>

#include "app/ui/motions/testing/motions_fixture.h"
#include "kit/testing/test_pixels.h"

namespace SOUI {
namespace {

using testing::AlphaOf;
using testing::BlueOf;
using testing::MotionsApp;
using testing::RedOf;

// A blue, opaque pixel of the checked or partial glyph's fill; white inside the unchecked box.
bool IsBlue(uint32_t px) { return AlphaOf(px) == 0xFF && BlueOf(px) > 0xC0 && RedOf(px) < 0x60; }
bool IsWhite(uint32_t px) { return AlphaOf(px) == 0xFF && RedOf(px) > 0xF0 && BlueOf(px) > 0xF0; }

class ReportCheck : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each one hosts its own layout and finds its
  // controls by name in it.
  MotionsApp app_;
};

TEST_F(ReportCheck, StateTextPicksTheProgramSkin) {
  // A missing skin paints nothing, so the skins are checked before any pixel is judged.
  for (int state : {0, 1, 2}) ASSERT_NE(app_.app().GetSkin(SReportCheckGlyph::SkinNameOf(state)), nullptr) << state;
  struct Case {
    const char16_t* text;
    int state;
    const char16_t* skin;
  };
  // The stored state is the parsed number even when it has no look of its own: 3 and -1 are kept
  // as they are and draw unchecked. "abc" has no prefix, so its first letter already ends the
  // number and gives 0.
  const Case cases[] = {
      {u"1", 1, u"skin_report_check_checked"},     {u"2", 2, u"skin_report_check_partial"},
      {u"0", 0, u"skin_report_check_unchecked"},   {u"3", 3, u"skin_report_check_unchecked"},
      {u"-1", -1, u"skin_report_check_unchecked"}, {u"abc", 0, u"skin_report_check_unchecked"},
      {u"0x2", 2, u"skin_report_check_partial"},
  };
  app_.Host("<root><report_check_glyph name=\"g\" pos=\"0,0,@16,@16\"/></root>", 40, 20);
  auto* g = app_.Find<SReportCheckGlyph>(u"g");
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->IsMsgTransparent());
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    // Going back to 0 and painting first makes each case start from the unchecked box, so the blue
    // of an earlier case cannot pass for its own.
    g->SetAttribute(u"state", u"0");
    kit::test::Snapshot(app_.host());
    g->SetAttribute(u"state", c.text);
    EXPECT_EQ(g->GetCheckState(), c.state);
    EXPECT_STREQ(U8(SReportCheckGlyph::SkinNameOf(g->GetCheckState())).c_str(), U8(c.skin).c_str());
    kit::test::Snapshot(app_.host());
    // The box's lower left: white when unchecked, the blue fill otherwise; the partial dash
    // is white where the check mark's right arm leaves blue.
    const uint32_t corner = app_.Px(4, 12), arm = app_.Px(10, 8);
    if (c.state == 1) {
      EXPECT_TRUE(IsBlue(corner));
      EXPECT_TRUE(IsBlue(arm));
    } else if (c.state == 2) {
      EXPECT_TRUE(IsBlue(corner));
      EXPECT_TRUE(IsWhite(arm));
    } else {
      EXPECT_TRUE(IsWhite(corner));
    }
  }
}

TEST_F(ReportCheck, DisabledGlyphsDrawHalfTransparentAndMissingSkinsOrEmptyAreasNothing) {
  app_.Host(
      "<root><report_check_glyph name=\"on\" pos=\"0,0,@16,@16\" state=\"1\"/>"
      "<report_check_glyph name=\"off\" pos=\"20,0,@16,@16\" state=\"1\" enable=\"0\"/>"
      "<window name=\"row\" pos=\"40,0,@20,@20\" enable=\"0\">"
      "<report_check_glyph name=\"inner\" pos=\"0,0,@16,@16\" state=\"2\"/></window>"
      "<report_check_glyph name=\"empty\" pos=\"64,0,@0,@0\" state=\"1\"/></root>",
      100, 20);
  // Each probe is the point (4, 12) inside a glyph, shifted by its left edge: 4, 24 and 44 for
  // glyphs at 0, 20 and 40. The fill is opaque there, so the alpha read is the one the glyph was
  // drawn with.
  EXPECT_EQ(AlphaOf(app_.Px(4, 12)), 255);
  EXPECT_NEAR(AlphaOf(app_.Px(24, 12)), 128, 1);
  EXPECT_NEAR(AlphaOf(app_.Px(44, 12)), 128, 1);  // disabled through its row
  EXPECT_EQ(AlphaOf(app_.Px(64, 0)), 0);

  // Without the program's skins the glyphs draw nothing and nothing fails.
  SSkinPoolMgr::Get().PopSkinPool(&app_.skins());
  app_.Host("<root><report_check_glyph name=\"g\" pos=\"0,0,@16,@16\" state=\"1\"/></root>", 20, 20);
  // EXPECT rather than ASSERT keeps the test running after a failure, so the pool popped above is
  // pushed back.
  for (int y : {2, 8, 12}) EXPECT_EQ(AlphaOf(app_.Px(8, y)), 0) << y;
  SSkinPoolMgr::Get().PushSkinPool(&app_.skins());
}

TEST_F(ReportCheck, AClickOnTheGlyphRaisesTheHitsCommandOnceAndTheHitPaintsOnlyItsChildren) {
  pugi::xml_document doc;
  // The hit below is given this solid skin and a green text, which a plain button would show; the
  // transparent pixels checked later prove that neither is painted.
  doc.load_string(
      "<skin><colorrect name=\"test_red\" normal=\"#ff0000\" hover=\"#ff0000\" pushdown=\"#ff0000\"/></skin>");
  app_.skins().LoadSkins(doc.child("skin"));
  SHostWnd& host = app_.Host(
      "<root><report_check_hit name=\"report_row_check\" pos=\"0,0,@25,@25\" skin=\"test_red\" text=\"X\" "
      "colorText=\"#00ff00\"><report_check_glyph name=\"report_check_icon\" pos=\"|0,|0,@16,@16\" "
      "offset=\"-0.5,-0.5\" state=\"1\"/></report_check_hit></root>",
      40, 40);
  int commands = 0, glyph_commands = 0;
  app_.Find(u"report_row_check")->SubscribeEvent(EVT_CMD, [&](EventArgs* e) {
    // The comparison adds 1 or 0, so the two counters separate commands by the control that raised
    // them.
    commands += e->nameFrom == u"report_row_check";
    glyph_commands += e->nameFrom == u"report_check_icon";
    return true;
  });
  // The click is aimed at the glyph, yet the command has to come from the hit: the glyph is
  // message-transparent and lets the mouse through to its parent.
  ASSERT_TRUE(kit::test::Click(host, u"report_check_icon"));
  EXPECT_EQ(commands, 1);
  EXPECT_EQ(glyph_commands, 0);
  ASSERT_TRUE(kit::test::Click(host, u"report_check_icon"));
  EXPECT_EQ(commands, 2);
  kit::test::Snapshot(host);
  // The glyph is centred in a 25-pixel box, which leaves half a pixel on each side, so its place
  // is read from the layout instead of being assumed.
  const RECT glyph = kit::test::RectOf(host, u"report_check_icon");
  EXPECT_EQ(AlphaOf(app_.Px(1, 1)), 0);   // no skin
  EXPECT_EQ(AlphaOf(app_.Px(12, 2)), 0);  // no text above the glyph
  EXPECT_EQ(AlphaOf(app_.Px(23, 23)), 0);
  EXPECT_TRUE(IsBlue(app_.Px(glyph.left + 4, glyph.top + 12)));  // the child draws
}

TEST_F(ReportCheck, ChevronPointsAndPenFollowTheBox) {
  struct Case {
    RECT box;
    bool expanded;
    std::array<POINT, 3> points;
    int pen;
  };
  // Expected values follow the integer divisions. For the box at (10, 20), 23 pixels wide and
  // high, the left x is 10 + 35 * 23 / 100 = 18 and the tip's y is 20 + 23 / 2 = 31. The 24 by 40
  // box shows that the shorter side sets the pen: 24 / 8 = 3.
  const Case cases[] = {
      {{0, 0, 16, 16}, true, {POINT{5, 6}, POINT{8, 11}, POINT{10, 6}}, 2},
      {{0, 0, 16, 16}, false, {POINT{5, 3}, POINT{10, 8}, POINT{5, 12}}, 2},
      {{0, 0, 32, 32}, true, {POINT{11, 12}, POINT{16, 22}, POINT{20, 12}}, 4},
      {{10, 20, 33, 43}, false, {POINT{18, 24}, POINT{24, 31}, POINT{18, 38}}, 2},  // 23 px: still 2
      {{0, 0, 24, 40}, true, {POINT{8, 16}, POINT{12, 28}, POINT{15, 16}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box.right);
    const auto chevron = SReportTreeToggle::ChevronOf(c.box, c.expanded);
    EXPECT_EQ(chevron.pen_width, c.pen);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(chevron.points[i].x, c.points[i].x) << i;
      EXPECT_EQ(chevron.points[i].y, c.points[i].y) << i;
    }
  }
  // A zero width and a negative height (4 - 5 = -1) both give pen width 0, the value that makes
  // DrawChevron stop.
  EXPECT_EQ(SReportTreeToggle::ChevronOf({0, 0, 0, 16}, true).pen_width, 0);
  EXPECT_EQ(SReportTreeToggle::ChevronOf({5, 5, 20, 4}, false).pen_width, 0);
}

TEST_F(ReportCheck, ToggleDrawsItsChevronAndAClickExpands) {
  SHostWnd& host = app_.Host(
      "<root><report_tree_toggle name=\"report_tree_expand\" pos=\"0,0,@16,@16\" toggled=\"1\"/>"
      "<report_tree_toggle name=\"big\" pos=\"20,0,@32,@32\"/>"
      "<report_tree_toggle name=\"flat\" pos=\"60,0,@0,@16\"/></root>",
      100, 40);
  auto* t = app_.Find<SReportTreeToggle>(u"report_tree_expand");
  ASSERT_NE(t, nullptr);
  // The threshold ignores faint antialiased edges, so only pixels the stroke covers to a fair part
  // count.
  auto inked = [&](int x, int y) { return AlphaOf(app_.Px(x, y)) > 0x40; };
  // Expanded: the chevron points down through (8, 11); nothing at the collapsed tip's left end.
  EXPECT_TRUE(inked(5, 6));
  EXPECT_TRUE(inked(8, 11));
  EXPECT_TRUE(inked(10, 6));
  // This is where the collapsed chevron's lower arm ends; the same pixel must be inked after the
  // click.
  EXPECT_FALSE(inked(5, 12));
  EXPECT_FALSE(inked(8, 2));
  const uint32_t px = app_.Px(8, 10);
  // Colour is stored multiplied by alpha, so dividing by alpha recovers the pen's red of 0x4B; the
  // lower bound of 1 avoids a division by zero.
  EXPECT_NEAR(RedOf(px) * 255 / std::max(1, AlphaOf(px)), 0x4B, 3);
  int commands = 0;
  t->SubscribeEvent(EVT_CMD, [&](EventArgs*) { return ++commands, true; });
  ASSERT_TRUE(kit::test::Click(host, u"report_tree_expand"));
  EXPECT_EQ(commands, 1);
  // The toggle was loaded expanded, so one click collapses it and the next snapshot shows the
  // chevron pointing right.
  EXPECT_FALSE(t->GetToggle());
  kit::test::Snapshot(host);
  EXPECT_TRUE(inked(5, 3));
  EXPECT_TRUE(inked(10, 8));
  EXPECT_TRUE(inked(5, 12));
  EXPECT_FALSE(inked(12, 8));
  // The 32-px toggle's pen is 4 wide: a horizontal cut through its upper arm crosses five
  // inked pixels or so, where the 16-px one's (pen 2) crosses at most three.
  auto run = [&](int x0, int x1, int y) {
    int n = 0;
    for (int x = x0; x < x1; ++x) n += inked(x, y);
    return n;
  };
  // The big toggle starts at x 20 and is collapsed: its upper arm runs from (31, 6) to (40, 16),
  // so row 10 crosses that arm alone. Row 5 does the same for the small one, between (5, 3) and
  // (10, 8).
  EXPECT_GE(run(20, 40, 10), 4);
  EXPECT_LE(run(0, 12, 5), 3);
  EXPECT_GE(run(0, 12, 5), 2);
  EXPECT_EQ(run(60, 100, 8), 0);  // the zero-width toggle draws nothing
}

TEST_F(ReportCheck, FactoriesNameTheirBaseClasses) {
  const std::pair<const char16_t*, const char16_t*> expected[] = {
      {u"report_check_glyph", u"window"},
      {u"report_check_hit", u"button"},
      {u"report_tree_toggle", u"toggle"},
      {u"scan_motion", u"animateimg"},
      {u"result_motion", u"window"},
      {u"scan_wait", u"window"},
      {u"iconex", u"icon"},
  };
  // The lookup needs both the tag and the object type; the base name is the tag of the class each
  // control derives from.
  for (const auto& [tag, base] : expected) {
    const IObjectFactory* f = app_.app().FindFactory(tag, Window);
    ASSERT_NE(f, nullptr) << U8(tag);
    EXPECT_EQ(f->BaseClassName(), SStringW(base)) << U8(tag);
    EXPECT_EQ(f->GetObjectInfo().type, Window);
  }
  // Registered twice: the first factory stays.
  const size_t count = app_.app().FactoryCount();
  RegisterReportCheckControls(app_.app());
  RegisterMotionControls(app_.app());
  EXPECT_EQ(app_.app().FactoryCount(), count);
}

}  // namespace
}  // namespace SOUI
