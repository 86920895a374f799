/*
 * Checks how a host window follows the display's DPI, using a display DPI set by the test instead
 * of a real one. A small host passes the messages its base leaves unhandled to the mixin; the
 * tests send it WM_INITDIALOG or WM_DPICHANGED and then compare its scale and window rectangle.
 * The display DPI and the default unit are shared by the whole process, so the fixture sets the
 * unit before a host exists and puts both back afterwards.
 */
#include "app/ui/theme/dpi_scale.h"

#include <gtest/gtest.h>

#include "app/ui/testing/theme_test_app.h"
#include "kit/testing/kit_test.h"
#include "platform/win/gdi.h"
#include "platform/win/message_queue.h"

const KitResourceBundle* ui_theme_fixture();

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

class DpiHost : public SHostWnd, public SDpiHandler<DpiHost> {
 public:
  DpiHost() : SHostWnd(u"LAYOUT:dpi_host") {}

 protected:
  bool ProcessWindowMessage(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
    const bool handled = SHostWnd::ProcessWindowMessage(h, m, w, l, r);
    // The mixin's result is dropped, so the host reports only what its base class handled.
    if (!handled) ProcessDpiMessage(h, m, w, l, true);
    return handled;
  }
};

class DpiScale : public ::testing::Test {
 protected:
  DpiScale() : old_unit_(GetDefaultUnit()) {
    SetDefaultUnit(LayoutUnit::dp);
    app_.AddBundle(ui_theme_fixture());
  }
  ~DpiScale() override {
    // Pending messages are run while app_ still exists, as members are destroyed after this body.
    kit::test::RunUntilIdle();
    pw::SetDisplayDpiForTesting(96);
    SetDefaultUnit(old_unit_);
  }
  std::unique_ptr<DpiHost> Host(int scale, RECT at) {
    auto host = std::make_unique<DpiHost>();
    // Set before Create, so the window starts at this scale and the messages sent later are
    // measured against it.
    host->SetScale(scale);
    EXPECT_NE(host->Create(nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top), nullptr);
    kit::test::RunUntilIdle();
    return host;
  }
  static RECT RectOf(const DpiHost& host) {
    RECT rc{};
    pw::GetWindowRect(host.GetHwnd(), &rc);
    return rc;
  }
  testing::ThemeTestApp app_;
  LayoutUnit old_unit_;
};

TEST_F(DpiScale, PercentOfTheDisplayDpiAndItsStep) {
  struct Case {
    // 110 DPI falls to step 100 after truncation to 114, and 400 DPI gives 416 but is held at step
    // 300.
    int dpi, percent, step;
  } cases[] = {{96, 100, 100}, {120, 125, 125}, {144, 150, 150}, {110, 114, 100}, {400, 416, 300}};
  auto host = Host(100, {0, 0, 400, 300});
  for (const Case& c : cases) {
    pw::SetDisplayDpiForTesting(c.dpi);
    EXPECT_EQ(GetDpiScalePercent(host->GetHwnd()), c.percent) << c.dpi;
    EXPECT_EQ(NormalizeScale(GetDpiScalePercent(host->GetHwnd())), c.step) << c.dpi;
  }
  // The display is still at 400 DPI here, so 100 can only come from the fallback.
  EXPECT_EQ(GetDpiScalePercent(reinterpret_cast<HWND>(0x7fff0001)), 100) << "no such window";
}

// 144 DPI is 150 percent, so 400 x 300 becomes 600 x 450. Around the old centre (300, 250) that
// puts the corner at (0, 25).
TEST_F(DpiScale, DialogInitialisationGrowsAboutTheCentre) {
  pw::SetDisplayDpiForTesting(144);
  auto host = Host(100, {100, 100, 500, 400});
  pw::SendMessageW(host->GetHwnd(), pw::WM_INITDIALOG, 0, 0);
  const RECT rc = RectOf(*host);
  EXPECT_EQ(host->GetScale(), 150);
  EXPECT_EQ(rc.right - rc.left, 600);
  EXPECT_EQ(rc.bottom - rc.top, 450);
  EXPECT_EQ((rc.left + rc.right) / 2, 300);
  EXPECT_EQ((rc.top + rc.bottom) / 2, 250);
}

// 120 DPI is step 125, which the host already has, so ApplyDpiScale returns before it uses the
// enlarged rectangle.
TEST_F(DpiScale, AnEqualScaleMovesNothing) {
  pw::SetDisplayDpiForTesting(120);
  auto host = Host(125, {100, 100, 500, 400});
  pw::SendMessageW(host->GetHwnd(), pw::WM_INITDIALOG, 0, 0);
  const RECT rc = RectOf(*host);
  EXPECT_EQ(rc.left, 100);
  EXPECT_EQ(rc.top, 100);
  EXPECT_EQ(rc.right, 500);
  EXPECT_EQ(rc.bottom, 400);
}

TEST_F(DpiScale, ShrinkingStopsAtTheMinimumSizeOfTheNewScale) {
  auto host = Host(200, {0, 0, 400, 300});
  // Its 200 x 150 size goes unused, since the window is not maximised; only the corner counts.
  RECT suggested{50, 60, 250, 210};
  pw::SendMessageW(host->GetHwnd(), pw::WM_DPICHANGED, pw::MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  const RECT rc = RectOf(*host);
  EXPECT_EQ(host->GetScale(), 100);
  EXPECT_EQ(rc.left, 50);
  EXPECT_EQ(rc.top, 60);
  EXPECT_EQ(rc.right - rc.left, 300) << "half of 400 is below minsize 300";
  EXPECT_EQ(rc.bottom - rc.top, 250);
}

TEST_F(DpiScale, DpiChangeScalesByTheRatioIntoTheOfferedPlace) {
  auto host = Host(100, {0, 0, 400, 300});
  // With right and bottom at 0 the rectangle has no usable size, so 800 x 600 must come from the
  // ratio of 200 to 100.
  RECT suggested{20, 30, 0, 0};
  pw::SendMessageW(host->GetHwnd(), pw::WM_DPICHANGED, pw::MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  const RECT rc = RectOf(*host);
  EXPECT_EQ(host->GetScale(), 200);
  EXPECT_EQ(rc.left, 20);
  EXPECT_EQ(rc.top, 30);
  EXPECT_EQ(rc.right - rc.left, 800);
  EXPECT_EQ(rc.bottom - rc.top, 600);
}

// The host passes only_in_dp as true, so under px both messages are dropped before any scale is
// worked out.
TEST_F(DpiScale, WithThePixelUnitNothingMoves) {
  SetDefaultUnit(LayoutUnit::px);
  pw::SetDisplayDpiForTesting(144);
  auto host = Host(100, {100, 100, 500, 400});
  pw::SendMessageW(host->GetHwnd(), pw::WM_INITDIALOG, 0, 0);
  RECT suggested{0, 0, 10, 10};
  pw::SendMessageW(host->GetHwnd(), pw::WM_DPICHANGED, pw::MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  const RECT rc = RectOf(*host);
  EXPECT_EQ(host->GetScale(), 100);
  EXPECT_EQ(rc.left, 100);
  EXPECT_EQ(rc.right, 500);
  EXPECT_EQ(rc.bottom, 400);
}

}  // namespace
}  // namespace SOUI
