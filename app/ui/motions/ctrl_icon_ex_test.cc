#include "app/ui/motions/ctrl_icon_ex.h"

#include <gtest/gtest.h>

#include "app/ui/motions/testing/motions_fixture.h"
#include "kit/control/icon_handle.h"
#include "kit/testing/test_pixels.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::AlphaOf;
using testing::MotionsApp;

class IconEx : public ::testing::Test {
 protected:
  // A new icon of w × h opaque blue pixels, the caller's.
  HICON BlueIcon(int w, int h) {
    CAutoRefPtr<IBitmap> bmp = app_.render()->CreateBitmap();
    std::vector<uint32_t> px(static_cast<size_t>(w * h), 0xFF0000FF);
    bmp->Init(w, h, px.data());
    return CreateIconFromBitmap(bmp.get());
  }
  MotionsApp app_;
};

TEST_F(IconEx, LogoLoadsAtTheEdgeForEachScaleAndReloadsWhenTheScaleChanges) {
  const int live = pw::LiveIconCount();
  struct Case {
    int scale, edge;
  };
  for (const Case c : {Case{150, 45}, Case{125, 38}, Case{200, 60}, Case{100, 30}}) {
    SCOPED_TRACE(c.scale);
    app_.Host("<root><iconex name=\"logo\" pos=\"0,0,@80,@80\" src2=\"ICON_LOGO:30\"/></root>", 80, 80, c.scale);
    auto* icon = app_.Find<SCtrlIConEx>(u"logo");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetBaseSize(), 30);
    EXPECT_EQ(icon->GetIconSource(), u"ICON_LOGO");
    EXPECT_EQ(icon->GetIconBitmapInfo().bmWidth, c.edge);
    EXPECT_EQ(icon->GetIconBitmapInfo().bmHeight, c.edge);
  }
  auto* icon = app_.Find<SCtrlIConEx>(u"logo");
  for (const Case c : {Case{125, 38}, Case{300, 90}, Case{150, 45}}) {
    app_.host().GetRoot()->SetScale(c.scale);
    EXPECT_EQ(icon->GetIconBitmapInfo().bmWidth, c.edge) << c.scale;
    EXPECT_EQ(pw::LiveIconCount(), live + 1) << "the replaced icon is destroyed";
  }
  // Without a size: the kit's default edge, kept as the size at 100 %.
  icon->SetAttribute(u"src2", u"ICON_LOGO");
  EXPECT_EQ(icon->GetIconBitmapInfo().bmWidth, kDefaultIconSize);
  app_.host().GetRoot()->SetScale(200);
  EXPECT_EQ(icon->GetIconBitmapInfo().bmWidth, 2 * kDefaultIconSize);
  // A name that does not load leaves no icon and draws nothing.
  icon->SetAttribute(u"src2", u"NO_SUCH_ICON:16");
  EXPECT_EQ(icon->GetIcon(), nullptr);
  EXPECT_FALSE(icon->UpdateIconInfo());
  EXPECT_EQ(icon->GetIconBitmapInfo().bmWidth, 0);
  kit::test::Snapshot(app_.host());
  EXPECT_EQ(AlphaOf(app_.Px(40, 40)), 0);
  EXPECT_EQ(pw::LiveIconCount(), live);
}

TEST_F(IconEx, IconsKeepTheirAspectCentredAndTheCallersIconStaysTheCallers) {
  const int live = pw::LiveIconCount();
  SHostWnd& host = app_.Host(
      "<root><iconex name=\"i\" pos=\"0,0,@30,@60\" src2=\"ICON_LOGO:30\"/>"
      "<iconex name=\"tall\" pos=\"40,0,@30,@30\"/><iconex name=\"none\" pos=\"80,0,@0,@0\"/></root>",
      120, 60);
  auto* i = app_.Find<SCtrlIConEx>(u"i");
  HICON square = BlueIcon(45, 45);
  i->SetIcon(square);
  EXPECT_EQ(pw::LiveIconCount(), live + 1) << "the logo from src2 was destroyed";
  EXPECT_TRUE(i->GetIconSource().empty());
  EXPECT_EQ(i->GetIconBitmapInfo().bmWidth, 45);
  kit::test::Snapshot(host);
  // 45 × 45 in 30 × 60: 30 × 30 at y 15.
  EXPECT_EQ(AlphaOf(app_.Px(15, 14)), 0);
  EXPECT_EQ(AlphaOf(app_.Px(0, 15)), 255);
  EXPECT_EQ(AlphaOf(app_.Px(29, 44)), 255);
  EXPECT_EQ(AlphaOf(app_.Px(15, 45)), 0);

  // The same handle again changes nothing and asks for no paint.
  const int paints = host.PaintCount();
  i->SetIcon(square);
  kit::test::RunUntilIdle();
  host.UpdateNow();
  EXPECT_EQ(host.PaintCount(), paints);
  // A scale change reloads nothing: the caller's icon stays shown and alive.
  host.GetRoot()->SetScale(200);
  EXPECT_EQ(i->GetIcon(), square);
  EXPECT_EQ(i->GetIconBitmapInfo().bmWidth, 45);

  // An upright icon is limited by the height only: 20 × 40 in 30 × 30 draws 15 × 30.
  host.GetRoot()->SetScale(100);
  HICON upright = BlueIcon(20, 40);
  auto* tall = app_.Find<SCtrlIConEx>(u"tall");
  tall->SetIcon(upright);
  kit::test::Snapshot(host);
  EXPECT_EQ(AlphaOf(app_.Px(40 + 6, 15)), 0);
  EXPECT_EQ(AlphaOf(app_.Px(40 + 7, 15)), 255);
  EXPECT_EQ(AlphaOf(app_.Px(40 + 21, 15)), 255);
  EXPECT_EQ(AlphaOf(app_.Px(40 + 22, 15)), 0);
  app_.Find<SCtrlIConEx>(u"none")->SetIcon(upright);  // a zero-sized area: nothing, no fault
  kit::test::Snapshot(host);

  app_.Host("<root/>", 10, 10);  // the controls are gone; the caller's icons are not
  EXPECT_TRUE(pw::DestroyIcon(square));
  EXPECT_TRUE(pw::DestroyIcon(upright));
  EXPECT_EQ(pw::LiveIconCount(), live);
}

}  // namespace
}  // namespace SOUI
