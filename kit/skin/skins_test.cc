#include "kit/skin/skins.h"

#include <gtest/gtest.h>

#include "kit/res/ui_def.h"
#include "kit/skin/more_skins.h"
#include "kit/testing/test_app.h"
#include "kit/testing/test_pixels.h"

namespace SOUI {
namespace {

using testing::Clean;
using testing::PixelOf;
using testing::TestApp;

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

class Skins : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.app().LoadXmlDocment(&doc, u"values:sarnovel_skin"));
    EXPECT_EQ(pool.LoadSkins(doc.doc().child("skin")), 5);
    SSkinPoolMgr::Get().PushSkinPool(&pool);
  }
  void TearDown() override { SSkinPoolMgr::Get().PopSkinPool(&pool); }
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
  EXPECT_EQ(s->GetSkinSize().cx, 2);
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
  EXPECT_EQ(PixelOf(rt.get(), 89, 59), kRed);
  EXPECT_EQ(PixelOf(rt.get(), 50, 35), kBlue);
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

TEST_F(Skins, PlainImageTilesAndABrokenSourceDrawsNothing) {
  Skin(u"plain")->DrawByState(rt.get(), {0, 0, 16, 2}, 0);
  EXPECT_EQ(PixelOf(rt.get(), 0, 0), kRed);
  EXPECT_EQ(PixelOf(rt.get(), 9, 0), kRed);  // the 8-px image again
  EXPECT_EQ(PixelOf(rt.get(), 13, 1), kBlue);
  EXPECT_EQ(PixelOf(rt.get(), 15, 1), kWhite);
  ISkinObj* broken = Skin(u"no_image");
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
  ani->SetAttribute(u"states", u"2");
  app.app().RemoveAll();
  late.GetSkin(u"late")->DrawByState(rt.get(), {0, 0, 20, 20}, 2);
  EXPECT_EQ(PixelOf(rt.get(), 10, 10), kBlue);
  EXPECT_EQ(ani->GetStates(), 2);
  EXPECT_EQ(ani->GetSkinSize().cx, 4);
  EXPECT_EQ(static_cast<SSkinAni*>(ani)->GetFrameDelay(1), 50);
}

TEST_F(Skins, PushedPoolsAnswerBeforeTheUiDefinition) {
  SXmlDoc other;
  ASSERT_TRUE(other.Load("<skin><colorrect name=\"btn_state\" normal=\"#00FF00\"/></skin>", "test"));
  SSkinPool newer;
  newer.LoadSkins(other.root());
  SSkinPoolMgr::Get().PushSkinPool(&newer);
  EXPECT_EQ(app.app().GetSkin(u"btn_state")->GetStates(), 4);
  EXPECT_TRUE(app.app().GetSkin(u"btn_state")->IsClass(u"colorrect"));
  SSkinPoolMgr::Get().PopSkinPool(&newer);
  EXPECT_TRUE(app.app().GetSkin(u"btn_state")->IsClass(u"imglist"));
}

}  // namespace
}  // namespace SOUI
