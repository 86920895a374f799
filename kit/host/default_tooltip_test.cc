/*
 * Drives the default tip through a real host window on a fake clock. Feed passes each mouse
 * message to the loop's filters and then to the window, and the tests move the clock to see when
 * the popup shows, where it lies and what hides it. Showing a tip takes two moves: one that enters
 * the widget and one inside it.
 */
#include "kit/host/default_tooltip.h"

#include <gtest/gtest.h>

#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "platform/win/input_state.h"
#include "platform/win/message_loop.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

// Packs x into the low word and y into the high one, as mouse messages carry them; the 16-bit
// casts keep a negative x out of y's half.
LPARAM At(int x, int y) { return pw::MAKELPARAM(static_cast<uint16_t>(x), static_cast<uint16_t>(y)); }

// The default unit outlives a test, so the old one is saved and put back, after the queue has run
// dry with dp still set.
class ToolTips : public ::testing::Test {
 protected:
  ToolTips() : old_unit_(GetDefaultUnit()) {
    SetDefaultUnit(LayoutUnit::dp);
    pw::ResetInputStateForTesting();
  }
  ~ToolTips() override {
    kit::test::RunUntilIdle();
    SetDefaultUnit(old_unit_);
  }
  // Feeds a message through the host's loop filters (as the application's loop does) and
  // dispatches it.
  void Feed(SHostWnd& host, UINT msg, LPARAM lparam) {
    MSG m{host.GetHwnd(), msg, 0, lparam, 0, {}};
    // The tip listens as a loop filter, so it sees a message before the host does. On the move
    // that enters a widget it has no text yet, which is why the tests send a second one.
    if (pw::MessageLoop* loop = host.GetMsgLoop()) loop->PreTranslateMessage(&m);
    pw::DispatchMessageW(&m);
    kit::test::RunUntilIdle();
  }
  testing::TestApp app;
  LayoutUnit old_unit_;
};

TEST_F(ToolTips, TheDefaultTipShowsAWidgetsTipAfterTheHoverDelay) {
  kit::test::FakeClockScope clock;
  SHostWnd host(u"LAYOUT:host_main");
  ASSERT_NE(host.Create(nullptr, 100, 50), nullptr);
  pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
  kit::test::RunUntilIdle();
  auto* tip = dynamic_cast<SDefaultToolTip*>(host.GetToolTip());
  ASSERT_NE(tip, nullptr) << "the kit's default";
  host.FindChildByName(u"under")->SetToolTipText(u"扫描垃圾文件");

  Feed(host, pw::WM_MOUSEMOVE, At(260, 100));  // enters: the host hands the tip over
  Feed(host, pw::WM_MOUSEMOVE, At(262, 101));  // a move inside starts the delay
  kit::test::Advance(clock, 290);
  EXPECT_FALSE(tip->IsShown()) << "not before the delay";
  // 290 + 10 reaches the 300 ms delay exactly.
  kit::test::Advance(clock, 10);
  ASSERT_TRUE(tip->IsShown());
  EXPECT_EQ(pw::GetForegroundWindow(), host.GetHwnd()) << "showing takes no activation";
  RECT r{};
  pw::GetWindowRect(tip->GetTipHwnd(), &r);
  // The window's origin plus the client point of the second move, not of the entering one; the tip
  // opens 24 pixels below it.
  EXPECT_EQ(r.left, 100 + 262);
  EXPECT_EQ(r.top, 50 + 101 + 24);
  EXPECT_TRUE(pw::GetWindowLongPtrW(tip->GetTipHwnd(), pw::GWL_EXSTYLE) & pw::WS_EX_TOPMOST);

  kit::test::Advance(clock, 5000);
  EXPECT_FALSE(tip->IsShown()) << "hidden after five seconds";

  // A press hides it; leaving the widget hides it and forgets the text.
  Feed(host, pw::WM_MOUSEMOVE, At(700, 100));
  // Going to (700, 100) first made the host forget the tip it had handed over; otherwise coming
  // back to the same tip would send no update.
  Feed(host, pw::WM_MOUSEMOVE, At(260, 100));
  Feed(host, pw::WM_MOUSEMOVE, At(261, 100));
  kit::test::Advance(clock, 300);
  ASSERT_TRUE(tip->IsShown());
  Feed(host, pw::WM_LBUTTONDOWN, At(261, 100));
  EXPECT_FALSE(tip->IsShown());
  Feed(host, pw::WM_LBUTTONUP, At(261, 100));
  Feed(host, pw::WM_MOUSEMOVE, At(700, 100));
  Feed(host, pw::WM_MOUSEMOVE, At(701, 100));
  kit::test::Advance(clock, 1000);
  EXPECT_FALSE(tip->IsShown()) << "a widget without a tip shows nothing";
  EXPECT_TRUE(tip->text().empty());
}

TEST_F(ToolTips, ATipNearTheScreensCornerStaysOnTheMonitor) {
  kit::test::FakeClockScope clock;
  SHostWnd host(u"LAYOUT:host_main");
  ASSERT_NE(host.Create(nullptr, 1920 - 460, 1080 - 110), nullptr);
  pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
  kit::test::RunUntilIdle();
  auto* tip = dynamic_cast<SDefaultToolTip*>(host.GetToolTip());
  ASSERT_NE(tip, nullptr);
  host.FindChildByName(u"under")->SetToolTipText(u"a rather long tip that needs some room");
  // The host's origin is (1460, 970), so the next move, to (441, 101), is at (1901, 1071) on
  // screen: 24 pixels further down would already be past 1080.
  Feed(host, pw::WM_MOUSEMOVE, At(440, 100));
  Feed(host, pw::WM_MOUSEMOVE, At(441, 101));
  kit::test::Advance(clock, 300);
  ASSERT_TRUE(tip->IsShown());
  RECT r{};
  pw::GetWindowRect(tip->GetTipHwnd(), &r);
  EXPECT_LE(r.right, 1920);
  EXPECT_LE(r.bottom, 1080);
  // Rules out a tip that fits only because it was squeezed to almost nothing.
  EXPECT_GT(r.right - r.left, 20);
}

}  // namespace
}  // namespace SOUI
