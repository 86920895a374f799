/*
 * Tests the skins by loading them from XML, drawing them into a small render target and comparing
 * single pixels. The Skins fixture makes an application, fills a pool from a test document and
 * pushes that pool, so that the application's GetSkin finds its skins by name. Tests that need
 * other skins build a pool of their own, some of them to follow when skins are made, what is
 * logged and how long a document is kept. The attribute test sets values on bare skin objects and
 * needs no application.
 */
#include "kit/skin/skins.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/kit_log.h"
#include "kit/res/ui_def.h"
#include "kit/skin/more_skins.h"
#include "kit/testing/test_app.h"
#include "kit/testing/test_pixels.h"

namespace SOUI {
namespace {

using testing::Clean;
using testing::PixelOf;
using testing::TestApp;

using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using testing::kWhite;

// The order of members matters: rt is created through app, so app stands before it. Destruction
// runs the other way, and the render target, pool and document go before the application.
class Skins : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.app().LoadXmlDocment(&doc, u"values:sarnovel_skin"));
    EXPECT_EQ(pool.LoadSkins(doc.doc().child("skin")), 5);
    SSkinPoolMgr::Get().PushSkinPool(&pool);
  }
  // Runs before the members are destroyed, so the manager is not left with a pointer to a pool
  // that is gone.
  void TearDown() override { SSkinPoolMgr::Get().PopSkinPool(&pool); }
  // Uses EXPECT because gtest's ASSERT macros cannot stand in a function that returns a value. A
  // missing skin is reported by name and the null goes back to the caller.
  ISkinObj* Skin(const char16_t* name) {
    ISkinObj* s = app.app().GetSkin(name);
    EXPECT_NE(s, nullptr) << U8(name);
    return s;
  }
  TestApp app;
  SXmlDoc doc;
  SSkinPool pool;
  CAutoRefPtr<IRenderTarget> rt = app.render()->CreateRenderTarget(100, 100);
};

TEST_F(Skins, ImageListDrawsTheAskedState) {
  ISkinObj* s = Skin(u"btn_state");
  EXPECT_EQ(s->GetStates(), 4);
  // The width of one state, not of the whole image.
  EXPECT_EQ(s->GetSkinSize().cx, 2);
  // Each draw gets a column of its own, 20 px wide, so no result can be mistaken for an earlier
  // one.
  s->DrawByState(rt.get(), {0, 0, 20, 20}, 2);
  EXPECT_EQ(PixelOf(rt.get(), 10, 10), kBlue);
  s->DrawByState(rt.get(), {20, 0, 40, 20}, 3);
  EXPECT_EQ(PixelOf(rt.get(), 30, 10), kWhite);
  s->DrawByState(rt.get(), {40, 0, 60, 20}, 9);  // out of range: the first state
  EXPECT_EQ(PixelOf(rt.get(), 50, 10), kRed);
}

TEST_F(Skins, FrameKeepsCornersAndFillsTheMiddle) {
  Skin(u"card")->DrawByState(rt.get(), {10, 10, 90, 60}, 0);
  EXPECT_EQ(PixelOf(rt.get(), 10, 10), kRed);
  // Right and bottom are exclusive, so (89, 59) is the last pixel inside {10, 10, 90, 60}.
  EXPECT_EQ(PixelOf(rt.get(), 89, 59), kRed);
  EXPECT_EQ(PixelOf(rt.get(), 50, 35), kBlue);
  // Halfway along the top edge, between the corners, where the frame's edge piece is stretched.
  EXPECT_EQ(PixelOf(rt.get(), 50, 10), kGreen);
}

TEST_F(Skins, ColourRectangleRoundsItsCorners) {
  Skin(u"pill")->DrawByState(rt.get(), {0, 0, 60, 40}, 0);
  EXPECT_TRUE(Clean(rt.get(), 0, 0));
  EXPECT_TRUE(Clean(rt.get(), 59, 39));
  EXPECT_EQ(PixelOf(rt.get(), 30, 20), 0xFF102030u);         // "@color/accent" rgba(16,32,48,255)
  Skin(u"pill")->DrawByState(rt.get(), {0, 50, 60, 90}, 1);  // no hover colour: normal
  EXPECT_EQ(PixelOf(rt.get(), 30, 70), 0xFF102030u);
}

// A border lies inside the rectangle's edge over the fill, in every state, rounded with it;
// without a fill only the band is drawn.
TEST_F(Skins, ColourRectangleDrawsItsBorderInsideItsEdge) {
  SXmlDoc xml;
  ASSERT_TRUE(
      xml.Load("<skin><colorrect name=\"framed\" normal=\"#0000FF\" hover=\"#00FF00\" border=\"#FF0000\""
               " borderWidth=\"2\" radius=\"6\"/>"
               "<colorrect name=\"hairline\" normal=\"#0000FF\" border=\"#FF0000\"/>"
               "<colorrect name=\"band\" border=\"#FF0000\" borderWidth=\"3\"/></skin>",
               "test"));
  SSkinPool own;
  ASSERT_EQ(own.LoadSkins(xml.root()), 3);
  own.GetSkin(u"framed")->DrawByState(rt.get(), {0, 0, 40, 30}, 0);
  // With a width of 2 the band covers columns 0, 1, 38 and 39 and rows 0, 1, 28 and 29. The points
  // lie near the middle of each side, away from the rounded corners.
  for (POINT edge : {POINT{0, 15}, POINT{1, 15}, POINT{20, 0}, POINT{20, 1}, POINT{39, 15}, POINT{38, 15},
                     POINT{20, 29}, POINT{20, 28}}) {
    EXPECT_EQ(PixelOf(rt.get(), edge.x, edge.y), kRed) << edge.x << "," << edge.y;
  }
  // The first pixel past the band on each side, then the centre: a border one pixel too wide would
  // turn one of the first four red.
  for (POINT inside : {POINT{2, 15}, POINT{20, 2}, POINT{37, 15}, POINT{20, 27}, POINT{20, 15}}) {
    EXPECT_EQ(PixelOf(rt.get(), inside.x, inside.y), kBlue) << inside.x << "," << inside.y;
  }
  EXPECT_TRUE(Clean(rt.get(), 0, 0)) << "the corner is rounded";
  EXPECT_TRUE(Clean(rt.get(), 39, 29));
  own.GetSkin(u"framed")->DrawByState(rt.get(), {50, 0, 90, 30}, 1);
  EXPECT_EQ(PixelOf(rt.get(), 50, 15), kRed) << "the border of the hover state";
  EXPECT_EQ(PixelOf(rt.get(), 70, 15), kGreen);

  own.GetSkin(u"hairline")->DrawByState(rt.get(), {0, 40, 40, 70}, 0);
  EXPECT_EQ(PixelOf(rt.get(), 0, 40), kRed) << "1 px, square corners";
  EXPECT_EQ(PixelOf(rt.get(), 39, 69), kRed);
  EXPECT_EQ(PixelOf(rt.get(), 1, 41), kBlue);

  own.GetSkin(u"band")->DrawByState(rt.get(), {50, 40, 90, 70}, 0);
  // The band is 3 px wide from column 50, so 52 is its last column and 53 must be untouched, as
  // there is no fill.
  EXPECT_EQ(PixelOf(rt.get(), 52, 55), kRed);
  EXPECT_TRUE(Clean(rt.get(), 53, 55));
  EXPECT_TRUE(Clean(rt.get(), 70, 55));

  SSkinColorRect rect;
  // "1,2" is a well-formed list, but a border width takes exactly one number.
  for (const char16_t* bad : {u"-1", u"1,2", u"x", u""}) EXPECT_EQ(rect.SetAttribute(u"borderWidth", bad), E_FAIL);
  EXPECT_EQ(rect.SetAttribute(u"border", u"not a colour"), E_FAIL);
  // Zero is a legal value, and DrawByState then leaves the border out.
  EXPECT_EQ(rect.SetAttribute(u"borderWidth", u"0"), S_OK);
}

TEST_F(Skins, PlainImageTilesAndABrokenSourceDrawsNothing) {
  Skin(u"plain")->DrawByState(rt.get(), {0, 0, 16, 2}, 0);
  EXPECT_EQ(PixelOf(rt.get(), 0, 0), kRed);
  EXPECT_EQ(PixelOf(rt.get(), 9, 0), kRed);  // the 8-px image again
  // Columns 13 and 15 are columns 5 and 7 of the second copy, which fall in the blue and the white
  // part.
  EXPECT_EQ(PixelOf(rt.get(), 13, 1), kBlue);
  EXPECT_EQ(PixelOf(rt.get(), 15, 1), kWhite);
  ISkinObj* broken = Skin(u"no_image");
  // A source that gives no picture does not keep the skin out of the pool; it only leaves the
  // image null.
  EXPECT_EQ(static_cast<SSkinImgList*>(broken)->GetImage(), nullptr);
  broken->DrawByState(rt.get(), {0, 50, 50, 100}, 0);
  EXPECT_TRUE(Clean(rt.get(), 25, 75));
}

// Images are read when the skins are made and decoded when first drawn or measured: providers
// removed in between change nothing, and an animation slices by its final "states".
TEST_F(Skins, ImagesAreReadAtCreationAndDecodedOnFirstUse) {
  SXmlDoc xml;
  ASSERT_TRUE(
      xml.Load("<skin><imglist name=\"late\" src=\"PNG:btn4\" states=\"4\"/>"
               "<skinani name=\"ani\" src=\"PNG:btn4\" states=\"4\" delay=\"50\"/></skin>",
               "test"));
  SSkinPool late;
  ASSERT_EQ(late.LoadSkins(xml.root()), 2);
  ISkinObj* ani = late.GetSkin(u"ani");
  // Changed after loading but before the first use of the frames, so the slicing still has to
  // follow it.
  ani->SetAttribute(u"states", u"2");
  // From here on no resource can be read by name, so the pixels below must come from bytes the
  // skins already hold.
  app.app().RemoveAll();
  late.GetSkin(u"late")->DrawByState(rt.get(), {0, 0, 20, 20}, 2);
  EXPECT_EQ(PixelOf(rt.get(), 10, 10), kBlue);
  EXPECT_EQ(ani->GetStates(), 2);
  // The strip is 8 px wide: two frames give 4 each, where slicing at load by the first "states"
  // would have given 2.
  EXPECT_EQ(ani->GetSkinSize().cx, 4);
  EXPECT_EQ(static_cast<SSkinAni*>(ani)->GetFrameDelay(1), 50);
}

TEST_F(Skins, PushedPoolsAnswerBeforeTheUiDefinition) {
  SXmlDoc other;
  ASSERT_TRUE(other.Load("<skin><colorrect name=\"btn_state\" normal=\"#00FF00\"/></skin>", "test"));
  SSkinPool newer;
  newer.LoadSkins(other.root());
  SSkinPoolMgr::Get().PushSkinPool(&newer);
  // Both skins named btn_state answer 4 here, so the state count cannot tell them apart; the class
  // on the next line does.
  EXPECT_EQ(app.app().GetSkin(u"btn_state")->GetStates(), 4);
  EXPECT_TRUE(app.app().GetSkin(u"btn_state")->IsClass(u"colorrect"));
  // newer is a local, so it has to leave the manager before it goes out of scope.
  SSkinPoolMgr::Get().PopSkinPool(&newer);
  EXPECT_TRUE(app.app().GetSkin(u"btn_state")->IsClass(u"imglist"));
}

// A pool given the document its skins stand in keeps it and makes each skin on its first use:
// only a missing name or an unknown class is told at load, the rest when the skin is made.
TEST_F(Skins, PoolWithItsDocumentMakesEachSkinOnFirstUse) {
  std::vector<std::string> log;
  // The sink holds a reference to the local log, so the old sink is put back before the test ends.
  KitLogSink old = SetKitLogSink([&log](const std::string& line) { log.push_back(line); });
  auto doc = std::make_shared<SXmlDoc>();
  ASSERT_TRUE(
      doc->Load("<skin>\n<imglist name=\"lazy\" src=\"PNG:btn4\" states=\"4\"/>\n<imglist src=\"PNG:btn4\"/>\n"
                "<nosuch name=\"odd\"/>\n<colorrect name=\"bad\" normal=\"#00FF00\" bogus=\"1\"/>\n</skin>",
                "SKINS:lazy"));
  SSkinPool pool;
  // Four elements, two skins: the one without a name and the unknown class are dropped. The
  // refused attribute on "bad" is not noticed yet.
  EXPECT_EQ(pool.LoadSkins(doc->root(), doc), 2);
  EXPECT_EQ(pool.Count(), 2u);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("without a name, in SKINS:lazy line 3"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("<nosuch> in SKINS:lazy line 4"), std::string::npos) << log[1];
  // Watches the document without owning it. Once doc is reset, only the pool can be keeping it
  // alive.
  const std::weak_ptr<SXmlDoc> kept = doc;
  doc.reset();
  EXPECT_FALSE(kept.expired());

  ISkinObj* lazy = pool.GetSkin(u"lazy");
  ASSERT_NE(lazy, nullptr);
  EXPECT_EQ(pool.GetSkin(u"lazy"), lazy) << "made once";
  EXPECT_EQ(lazy->GetStates(), 4);
  lazy->DrawByState(rt.get(), {0, 0, 20, 20}, 2);
  EXPECT_EQ(PixelOf(rt.get(), 10, 10), kBlue);
  EXPECT_EQ(pool.GetSkin(u"odd"), nullptr);
  EXPECT_EQ(pool.GetSkin(u"LAZY"), nullptr) << "skin names keep their case";
  // A refused attribute does not stop the skin from being made; it adds the third log line at this
  // moment and not at load.
  ASSERT_NE(pool.GetSkin(u"bad"), nullptr);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[2].find("bogus=\"1\" not accepted by <colorrect> in SKINS:lazy line 5"), std::string::npos) << log[2];
  SetKitLogSink(old);

  // A later document's skin of the same name replaces it, made or not.
  auto later = std::make_shared<SXmlDoc>();
  ASSERT_TRUE(later->Load("<skin><colorrect name=\"lazy\" normal=\"#FF0000\"/><imgframe name=\"bad\"/></skin>", "x"));
  EXPECT_EQ(pool.LoadSkins(later->root(), later), 2);
  EXPECT_TRUE(pool.GetSkin(u"lazy")->IsClass(u"colorrect"));
  EXPECT_TRUE(pool.GetSkin(u"bad")->IsClass(u"imgframe"));
  // Has to let go of the documents as well as the skins, or kept would not expire.
  pool.RemoveAll();
  EXPECT_TRUE(kept.expired());
  EXPECT_EQ(pool.GetSkin(u"lazy"), nullptr);
}

// Threads that draw may be the first to ask for a skin: all of them get the one skin made.
TEST_F(Skins, FirstUsesFromSeveralThreadsShareOneSkin) {
  auto doc = std::make_shared<SXmlDoc>();
  ASSERT_TRUE(doc->Load("<skin><imglist name=\"shared\" src=\"PNG:btn4\" states=\"4\"/></skin>", "x"));
  SSkinPool pool;
  ASSERT_EQ(pool.LoadSkins(doc->root(), doc), 1);
  // Sized before the threads start, so the references to its elements stay valid. Each thread
  // writes its own element, and they are read only after the joins.
  std::vector<ISkinObj*> got(4, nullptr);
  std::vector<std::thread> threads;
  for (ISkinObj*& slot : got) threads.emplace_back([&pool, &slot] { slot = pool.GetSkin(u"shared"); });
  for (std::thread& t : threads) t.join();
  // Four nulls would also be equal to each other, so null is ruled out first.
  ASSERT_NE(got[0], nullptr);
  for (ISkinObj* s : got) EXPECT_EQ(s, got[0]);
  EXPECT_EQ(got[0]->GetStates(), 4);
}

// A margin takes two or four numbers and a radius one or two, so "4" suits only the radius and
// "1,2,3,4" only the margin. Spaces around a number are accepted.
TEST(SkinAttributes, MarginsAndRadiiTakeTheirCountsOfNonNegativeIntegers) {
  struct Row {
    const char16_t* value;
    HRESULT margin;
    HRESULT radius;
  } rows[] = {
      {u"4", E_FAIL, S_OK},       {u"4,6", S_OK, S_OK},           {u" 3 , 4 ", S_OK, S_OK}, {u"1,2,3", E_FAIL, E_FAIL},
      {u"1,2,3,4", S_OK, E_FAIL}, {u"1,2,3,4,5", E_FAIL, E_FAIL}, {u"", E_FAIL, E_FAIL},    {u"4,", E_FAIL, E_FAIL},
      {u",4", E_FAIL, E_FAIL},    {u"-1,2", E_FAIL, E_FAIL},      {u"1,x", E_FAIL, E_FAIL}, {u"1,,2,3", E_FAIL, E_FAIL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.value));
    // New objects for each row, so no result depends on the values set before.
    SSkinImgFrame frame;
    EXPECT_EQ(frame.SetAttribute(u"margin", row.value), row.margin);
    SSkinColorRect rect;
    EXPECT_EQ(rect.SetAttribute(u"radius", row.value), row.radius);
  }
}

}  // namespace
}  // namespace SOUI
