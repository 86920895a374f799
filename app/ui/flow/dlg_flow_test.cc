// The floating ball on the headless layer: placement on the work area, docking at the desktop's
// outer edges on the fake clock, and its commands.
#include "app/ui/flow/dlg_flow.h"

#include <memory>

#include "app/ui/dialogs/dlg_base_wnd.h"
#include "app/ui/testing/dialogs_fixture.h"
#include "app/ui/testing/fake_shell_services.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

// Makes the main window the first time it is asked for, as the shell does.
class MainOnDemand : public sarnovel::ui::testing::FakeShellServices {
 public:
  // Counts each request and hands out the same window every time, so a test can tell how often a
  // command asked and that only one window was made.
  SDlgBaseWnd* GetMainDlg() override {
    ++asked;
    if (!made) {
      made = std::make_unique<SDlgBaseWnd>(u"LAYOUT:dlg_small");
      made->Create(nullptr, 0, 0, 300, 200);
    }
    return made.get();
  }
  std::unique_ptr<SDlgBaseWnd> made;
  int asked = 0;
};

class Ball : public testing::DialogsTest {
 protected:
  Ball() { pw::ResetInputStateForTesting(); }
  // This body runs before the ball member is destroyed, so the window goes while its object still
  // exists. Monitors and input state outlive a test, so they are put back for the next one.
  ~Ball() override {
    if (ball.GetHwnd()) pw::DestroyWindow(ball.GetHwnd());
    pw::SetMonitors({});
    pw::ResetInputStateForTesting();
  }
  // The monitors must be set first, because the ball reads them only once, when it gets
  // WM_INITDIALOG. The zero size leaves the real one, 178 by 80, to the layout.
  void Start(std::vector<pw::MonitorLayout> monitors) {
    pw::SetMonitors(std::move(monitors));
    ASSERT_NE(ball.CreateEx(nullptr, SDlgFlow::kStyle, SDlgFlow::kExStyle, 0, 0, 0, 0), nullptr);
    pw::SendMessageW(ball.GetHwnd(), pw::WM_INITDIALOG, 0, 0);
    pw::ShowWindow(ball.GetHwnd(), pw::SW_SHOWNOACTIVATE);
  }
  RECT Rect() const {
    RECT rc{};
    pw::GetWindowRect(ball.GetHwnd(), &rc);
    return rc;
  }
  void MoveTo(int left, int top) {
    pw::SetWindowPos(ball.GetHwnd(), nullptr, left, top, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
  }
  // The left edge after each of `ticks` 10 ms ticks.
  std::vector<int> Ticks(int ticks) {
    std::vector<int> lefts;
    for (int i = 0; i < ticks; ++i) {
      // The advance equals kDockElapse, so each turn of the loop fires the dock timer once and
      // records a single step.
      kit::test::Advance(clock, 10);
      lefts.push_back(Rect().left);
    }
    return lefts;
  }
  // Notification code 0 marks a menu command. Running until idle also delivers what the command
  // posted, such as the WM_CLOSE of kCmdExit.
  void Command(int id) {
    pw::SendMessageW(ball.GetHwnd(), pw::WM_COMMAND, pw::MAKEWPARAM(id, 0), 0);
    kit::test::RunUntilIdle();
  }

  SDlgFlow ball;
};

// Both rectangles share the same left and right and differ only in height: the full one is 1080
// high, the work area work_height.
pw::MonitorLayout Monitor(int left, int width, int work_height) {
  return {{left, 0, left + width, 1080}, {left, 0, left + width, work_height}, left == 0};
}

TEST_F(Ball, StartsNearTheTopRightOfTheFirstWorkArea) {
  Start({Monitor(0, 1920, 1040)});
  const RECT rc = Rect();
  // 1920 - 178 - 10, a gap of 10 to the right edge of the work area.
  EXPECT_EQ(rc.left, 1732);
  EXPECT_EQ(rc.top, 60);
  EXPECT_EQ(rc.right - rc.left, 178);
  EXPECT_EQ(rc.bottom - rc.top, 80);
  EXPECT_EQ(ball.left_bound(), 0);
  EXPECT_EQ(ball.right_bound(), 1920);
  EXPECT_NE(pw::GetWindowLongPtrW(ball.GetHwnd(), pw::GWL_EXSTYLE) & pw::WS_EX_TOOLWINDOW, 0);
}

// Left 15 is inside the 20 pixel zone. Away from the pointer the ball goes 5 left per tick, so
// out[i] is 10 - 5 * i until the target 10 - 178 = -168 is passed.
TEST_F(Ball, TucksAwayAtTheLeftEdgeAndComesBackUnderThePointer) {
  Start({Monitor(0, 1920, 1040)});
  MoveTo(15, 300);
  pw::SetInputCursorPos({900, 900});
  const std::vector<int> out = Ticks(39);
  EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + 4), (std::vector<int>{10, 5, 0, -5}));
  EXPECT_EQ(out[35], -165);
  EXPECT_EQ(out[36], -170);  // one step past the target, then onto it: 10 pixels stay visible
  EXPECT_EQ(out[37], -168);
  EXPECT_EQ(out[38], -168);
  EXPECT_EQ(Rect().top, 300);

  pw::SetInputCursorPos({5, 340});  // over the visible strip
  // From -168 the ball comes back 5 per tick: 33 ticks reach -3, and the next is cut off at the
  // bound 0 instead of going on to 2.
  const std::vector<int> back = Ticks(35);
  EXPECT_EQ(std::vector<int>(back.begin(), back.begin() + 3), (std::vector<int>{-163, -158, -153}));
  EXPECT_EQ(back[32], -3);
  EXPECT_EQ(back[33], 0);
  EXPECT_EQ(back[34], 0);

  // While the button is held nothing moves by itself.
  pw::SetInputCursorPos({900, 900});
  pw::SetInputKeyDown(pw::VK_LBUTTON, true);
  // At left 0 with the pointer away the ball would start to tuck in, so only the held button keeps
  // it there; the first tick after the release moves it to -5.
  EXPECT_EQ(Ticks(5), std::vector<int>(5, 0));
  pw::SetInputKeyDown(pw::VK_LBUTTON, false);
  EXPECT_EQ(Ticks(1), std::vector<int>{-5});
}

// The pointer stays clear of the ball in all rows, so any docked ball slides out. At the seam it
// is far from both outer bounds and must rest; with a gap of 9 at the far right, just under the
// zone's 10, it moves 5 per tick.
TEST_F(Ball, DocksOnlyAtTheOuterEdgesOfTwoMonitors) {
  Start({Monitor(0, 1920, 1040), Monitor(1920, 1920, 1080)});
  EXPECT_EQ(ball.left_bound(), 0);
  EXPECT_EQ(ball.right_bound(), 3840);
  EXPECT_EQ(Rect().left, 1732);  // the first monitor's work area
  pw::SetInputCursorPos({10, 1000});
  const struct {
    const char* name;
    int left;
    std::vector<int> lefts;
  } rows[] = {
      {"right edge at the seam", 1920 - 178 + 5, std::vector<int>(3, 1920 - 178 + 5)},
      {"left edge at the seam", 1921, std::vector<int>(3, 1921)},
      {"right zone of the desktop", 3840 - 178 - 9, {3840 - 178 - 4, 3840 - 178 + 1, 3840 - 178 + 6}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MoveTo(row.left, 500);
    EXPECT_EQ(Ticks(3), row.lefts);
  }
  // The last row left it at 3668; 33 steps overshoot to 3833 and one more sets 3840 - 10 = 3830,
  // well within 40 ticks.
  EXPECT_EQ(Ticks(40).back(), 3830);
  pw::SetInputCursorPos({3835, 520});
  // The pointer is over the visible strip now, so the ball returns until its right edge meets the
  // bound.
  EXPECT_EQ(Ticks(40).back(), 3840 - 178);
}

TEST_F(Ball, MenuCommandsAskForTheMainWindow) {
  Start({Monitor(0, 1920, 1040)});
  // Without a main window no command acts.
  Command(SDlgFlow::kCmdHide);
  EXPECT_TRUE(pw::IsWindowVisible(ball.GetHwnd()));

  MainOnDemand shell;
  Command(SDlgFlow::kCmdShowMain);  // made on demand, then brought to the top
  ASSERT_NE(shell.made, nullptr);
  const HWND main = shell.made->GetHwnd();
  EXPECT_TRUE(pw::IsWindowVisible(main));
  EXPECT_EQ(pw::GetForegroundWindow(), main);

  // Code 1 is swallowed before the shell is asked, so this message does not add to the count
  // checked at the end.
  pw::SendMessageW(ball.GetHwnd(), pw::WM_COMMAND, pw::MAKEWPARAM(SDlgFlow::kCmdHide, 1), 0);  // not a menu command
  EXPECT_TRUE(pw::IsWindowVisible(ball.GetHwnd()));
  Command(SDlgFlow::kCmdHide);
  EXPECT_FALSE(pw::IsWindowVisible(ball.GetHwnd()));
  EXPECT_TRUE(pw::IsWindow(ball.GetHwnd()));

  Command(SDlgFlow::kCmdExit);  // WM_CLOSE posted: the main window goes
  EXPECT_FALSE(pw::IsWindow(main));
  // Showing, hiding and exiting asked once each; the first hide came before this shell existed.
  EXPECT_EQ(shell.asked, 3);
}

// The ball handles both messages itself: the double click must not maximize it, and SC_CLOSE must
// leave the window alive but hidden.
TEST_F(Ball, CloseHidesAndADoubleClickDoesNothing) {
  Start({Monitor(0, 1920, 1040)});
  const RECT before = Rect();
  pw::SendMessageW(ball.GetHwnd(), pw::WM_LBUTTONDBLCLK, 1, pw::MAKELPARAM(50, 40));
  kit::test::RunUntilIdle();
  EXPECT_FALSE(pw::IsZoomed(ball.GetHwnd()));
  const RECT after = Rect();
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.right, before.right);

  pw::SendMessageW(ball.GetHwnd(), pw::WM_SYSCOMMAND, pw::SC_CLOSE, 0);
  kit::test::RunUntilIdle();
  EXPECT_TRUE(pw::IsWindow(ball.GetHwnd()));
  EXPECT_FALSE(pw::IsWindowVisible(ball.GetHwnd()));
}

}  // namespace
}  // namespace SOUI
