/*
 * Checks the toast's timing, content, placement and window behaviour on a fake clock, so a
 * lifetime of a second passes without real waiting. The fixture creates the toast's window up
 * front; the tests then show texts, advance the clock and read back visibility, alpha, rows and
 * rectangles. The placement test runs inside a dialog's modal loop. The shared instance is tested
 * beside the fixture's toast and has its own window.
 */
#include "app/ui/tip/dlg_toast.h"

#include "app/ui/tip/dlg_tip.h"
#include "app/ui/tip/testing/tip_fixture.h"
#include "kit/testing/test_widgets.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::LoopDriver;
using TestWindow = pw::testing::TestWindow;

using pw::testing::WindowRect;

// The toast is a member of the derived class, so it is destroyed before the base destructor
// releases the global resources.
class Toast : public testing::TipTest {
 protected:
  Toast() { EXPECT_TRUE(toast.EnsureCreated()); }
  // Advances one 10 ms tick at a time, calling `each` with the elapsed time after each.
  template <class F>
  void Ticks(int count, F each) {
    for (int i = 0; i < count; ++i) {
      kit::test::Advance(clock, 10);
      each();
    }
  }
  SDlgToast toast;
};

TEST_F(Toast, ItStaysASecondFadingOutOverItsLastFifth) {
  toast.ShowText(u"Copied", u"");
  kit::test::RunUntilIdle();
  ASSERT_TRUE(pw::IsWindowVisible(toast.GetHwnd()));
  std::vector<int> alphas;  // after each tick while visible
  int hidden_at = 0;
  // The bound lies past the expected 100 ticks, so a toast that fails to hide ends the loop with
  // hidden_at still 0 instead of hanging the test.
  for (int tick = 1; tick <= 110 && !hidden_at; ++tick) {
    kit::test::Advance(clock, 10);
    if (!pw::IsWindowVisible(toast.GetHwnd()))
      hidden_at = tick;
    else
      alphas.push_back(toast.GetAlpha());
  }
  EXPECT_EQ(hidden_at, 100);
  ASSERT_EQ(alphas.size(), 99u);
  // Index i holds the alpha after (i + 1) * 10 ms. The fade covers the last 200 of 1000 ms: 255 *
  // 190 / 200 is 242.25, read as 242, and 255 * 10 / 200 is 12.75, read as 12.
  EXPECT_EQ(alphas[79], 255) << "remaining 200";
  EXPECT_EQ(alphas[80], 242) << "remaining 190";
  EXPECT_EQ(alphas[98], 12) << "remaining 10";
  EXPECT_EQ(toast.remaining(), toast.lifetime()) << "reset once hidden";

  // The next toast starts opaque again.
  toast.ShowText(u"Again", u"");
  EXPECT_EQ(toast.GetAlpha(), 255);
}

TEST_F(Toast, ASecondShowHalfwayKeepsItUpForASecondFromThen) {
  toast.ShowText(u"one", u"");
  kit::test::Advance(clock, 500);
  toast.ShowText(u"two", u"");
  // The second show restarts the full 1000 ms: 990 ms later the toast is still up, and the next 20
  // ms cross its end at 1,500.
  kit::test::Advance(clock, 990);
  EXPECT_TRUE(pw::IsWindowVisible(toast.GetHwnd())) << "at 1,490 ms";
  kit::test::Advance(clock, 20);
  EXPECT_FALSE(pw::IsWindowVisible(toast.GetHwnd())) << "at 1,510 ms";
}

TEST_F(Toast, AShorterLifetimeStartsTheFadeAtItsFifth) {
  toast.SetLifetime(500);
  toast.ShowText(u"short", u"");
  std::vector<int> alphas;
  Ticks(41, [&] { alphas.push_back(toast.GetAlpha()); });
  // A lifetime of 500 fades over its last 100 ms, so after 41 ticks 90 ms remain and 255 * 90 /
  // 100 gives 229. Nine more ticks reach 500 and hide it.
  EXPECT_EQ(alphas[39], 255) << "remaining 100";
  EXPECT_EQ(alphas[40], 229) << "remaining 90";
  Ticks(9, [] {});
  EXPECT_FALSE(pw::IsWindowVisible(toast.GetHwnd()));
}

TEST_F(Toast, TextsAddWithAndWithoutClearingAndEmptyOnesAddNothing) {
  // True clears the earlier rows before adding and false appends.
  toast.AddText(u"first", true).AddText(u"second", false).AddText(u"", false);
  toast.Show();
  ASSERT_EQ(toast.rows().size(), 2u);
  EXPECT_EQ(toast.rows()[1]->GetWindowText(), u"second");
  EXPECT_TRUE(toast.rows()[0]->IsClass(u"edit"));
  const RECT two = WindowRect(toast.GetHwnd());

  toast.ShowTexts(u"only", u"", u"");
  ASSERT_EQ(toast.rows().size(), 1u);
  EXPECT_EQ(toast.FindChildByName(u"wnd_tip")->GetChildrenCount(), 1u) << "earlier rows destroyed";
  EXPECT_EQ(toast.rows()[0]->GetWindowText(), u"only");
  const RECT one = WindowRect(toast.GetHwnd());
  EXPECT_LT(one.bottom - one.top, two.bottom - two.top) << "sized to its content";

  toast.AddText(u"", true).Show();
  EXPECT_TRUE(toast.rows().empty());
  EXPECT_TRUE(pw::IsWindowVisible(toast.GetHwnd())) << "only the frame";
}

TEST_F(Toast, ShowingTakesNeitherForegroundNorFocusAndStaysOnTop) {
  TestWindow work(pw::WS_POPUP | pw::WS_VISIBLE, 0, nullptr, u"", {100, 100, 500, 400});
  pw::SetForegroundWindow(work.hwnd());
  pw::SetFocus(work.hwnd());
  ASSERT_EQ(pw::GetFocus(), work.hwnd());
  toast.ShowText(u"Saved", u"");
  kit::test::RunUntilIdle();
  EXPECT_EQ(pw::GetForegroundWindow(), work.hwnd());
  EXPECT_EQ(pw::GetFocus(), work.hwnd());
  const auto ex = static_cast<DWORD>(pw::GetWindowLongPtrW(toast.GetHwnd(), pw::GWL_EXSTYLE));
  EXPECT_NE(ex & pw::WS_EX_NOACTIVATE, 0u);
  EXPECT_NE(ex & pw::WS_EX_TOPMOST, 0u);
  EXPECT_NE(ex & pw::WS_EX_TOOLWINDOW, 0u);
}

TEST_F(Toast, ItIsCentredOverTheNewestOpenModalDialog) {
  TestWindow host(pw::WS_POPUP | pw::WS_VISIBLE, 0, nullptr, u"", {0, 0, 1000, 700});
  sarnovel::ParentWindowRegistry::Instance().AddWindow(host.hwnd());
  LoopDriver driver;
  SDlgTipChina dlg(u"t", u"OK", u"");
  driver.Then([&] {
    // With its left edge at 600 the dialog cannot share the host's centre at x = 500, so the check
    // tells the two apart. The step is queued first because DoModal blocks until EndDialog.
    pw::SetWindowPos(dlg.GetHwnd(), nullptr, 600, 300, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    toast.ShowText(u"Over the dialog", u"");
    const RECT d = WindowRect(dlg.GetHwnd()), t = WindowRect(toast.GetHwnd());
    EXPECT_NEAR((t.left + t.right) / 2, (d.left + d.right) / 2, 1);
    EXPECT_NEAR((t.top + t.bottom) / 2, (d.top + d.bottom) / 2, 1);
    dlg.EndDialog(1);
  });
  dlg.DoModal(host.hwnd());
}

TEST_F(Toast, TheFadeNeitherLaysOutNorPaints) {
  toast.ShowText(u"Fading", u"");
  kit::test::Advance(clock, 100);
  const int layouts = toast.LayoutCount(), paints = toast.PaintCount();
  // Some painting must have happened already, or the equal paint counts below would hold
  // trivially.
  EXPECT_GT(paints, 0);
  kit::test::Advance(clock, 890);
  EXPECT_LT(toast.GetAlpha(), 255) << "fading";
  EXPECT_EQ(toast.LayoutCount(), layouts);
  EXPECT_EQ(toast.PaintCount(), paints);
}

TEST_F(Toast, TheSharedInstanceIsOneObject) {
  SDlgToast& a = SDlgToast::Instance();
  EXPECT_EQ(&a, &SDlgToast::Instance());
  EXPECT_EQ(a.GetHwnd(), nullptr) << "no window before EnsureCreated";
  a.Show();  // before the window: nothing happens
  ASSERT_TRUE(a.EnsureCreated());
  EXPECT_FALSE(pw::IsWindowVisible(a.GetHwnd()));
  a.ShowText(u"shared", u"");
  EXPECT_TRUE(pw::IsWindowVisible(a.GetHwnd()));
  SDlgToast::ResetInstance();
}

}  // namespace
}  // namespace SOUI
