#include "platform/win/gdi.h"

#include <gtest/gtest.h>

#include "platform/testing/scoped_high_contrast.h"
#include "platform/win/test_window.h"

namespace sarnovel::platform {
namespace {

TEST(Gdi, DeviceCapsReportTheDisplayDpi) {
  testing::TestWindow w;
  HDC dc = GetDC(w.hwnd());
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  SetDisplayDpiForTesting(144);
  // 144 * 100 / 96 = 150, the scale in percent; the screen's context sees the new DPI as well.
  EXPECT_EQ(GetDeviceCaps(GetDC(nullptr), LOGPIXELSX) * 100 / 96, 150);
  SetDisplayDpiForTesting(96);
  EXPECT_EQ(GetDeviceCaps(dc, 12345), 0);
  EXPECT_EQ(ReleaseDC(w.hwnd(), dc), 1);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x7777)), nullptr);
}

TEST(Gdi, MulDivRoundsHalfAwayFromZero) {
  struct Row {
    int a, b, c, want;
  };
  // 34 * 125 / 100 is 42.5 and goes to 43; 7 * -3 / 2 is -10.5 and goes to -11. Doubling the
  // largest int does not fit and gives -1.
  for (Row r : {Row{34, 150, 100, 51}, Row{34, 125, 100, 43}, Row{1, 1, 2, 1}, Row{-1, 1, 2, -1}, Row{5, 3, 0, -1},
                Row{7, -3, 2, -11}, Row{0x7FFFFFFF, 2, 1, -1}})
    EXPECT_EQ(MulDiv(r.a, r.b, r.c), r.want) << r.a << "*" << r.b << "/" << r.c;
}

TEST(Gdi, FrameCallsAreAnsweredOrRecorded) {
  testing::TestWindow w;
  RECT r{0, 0, 100, 50};
  EXPECT_TRUE(AdjustWindowRectEx(&r, WS_POPUP, FALSE, 0));
  EXPECT_EQ(r, (RECT{0, 0, 100, 50}));
  HIGHCONTRASTW hc;
  // Set beforehand, so finding it clear proves that the call wrote the field.
  hc.dwFlags = HCF_HIGHCONTRASTON;
  EXPECT_TRUE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0));
  EXPECT_EQ(hc.dwFlags & HCF_HIGHCONTRASTON, 0u);
  EXPECT_FALSE(SystemParametersInfoW(0x1234, 0, &hc, 0));
  HRGN fake = reinterpret_cast<HRGN>(0x10);
  EXPECT_EQ(SetWindowRgn(w.hwnd(), fake, TRUE), 1);
  EXPECT_EQ(GetRecordedWindowRgn(w.hwnd()), fake);
  const BOOL on = TRUE;
  EXPECT_EQ(DwmSetWindowAttribute(w.hwnd(), DWMWA_TRANSITIONS_FORCEDISABLED, &on, sizeof on), 0);
  EXPECT_EQ(GetRecordedDwmAttributeCalls(w.hwnd()), 1);
  EXPECT_NE(DwmSetWindowAttribute(reinterpret_cast<HWND>(0x7777), 3, &on, sizeof on), 0);
}

TEST(Gdi, ScopedHighContrastRestoresTheValueBeforeIt) {
  using testing::ScopedHighContrast;
  ASSERT_FALSE(ScopedHighContrast::IsOn());
  {
    ScopedHighContrast outer(true);
    {
      ScopedHighContrast inner(false);
      EXPECT_FALSE(ScopedHighContrast::IsOn());
      inner.Set(true);
      EXPECT_TRUE(ScopedHighContrast::IsOn());
      // Leaves the value off, so the true seen after this scope must come from inner's destructor
      // restoring what it found.
      inner.Set(false);
    }
    EXPECT_TRUE(ScopedHighContrast::IsOn());
  }
  EXPECT_FALSE(ScopedHighContrast::IsOn());
}

}  // namespace
}  // namespace sarnovel::platform
