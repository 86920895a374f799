/*
 * Drives a host window and its tool tip manager with made-up mouse messages and a clock the tests
 * move by hand, then checks when the common tip shows, where it stands and when it goes. Every
 * pointer move passes through Mouse, which shows the message to the manager before the host
 * handles it. The hover set by one move is therefore seen by the tips only at the next, which is
 * why the tests move twice over a control before they let time pass.
 */
#include "app/ui/mgr_tooltip.h"

#include "app/ui/testing/dialogs_fixture.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

class ToolTips : public testing::DialogsTest {
 protected:
  ToolTips() {
    // The two monitors meet at x = 1000, so a host near that seam tests which monitor's edges
    // count.
    pw::SetMonitors({{{0, 0, 1000, 800}, {0, 0, 1000, 760}, true}, {{1000, 0, 2000, 800}, {1000, 0, 2000, 800}}});
    host = new SDlgBaseWnd(u"LAYOUT:host_tips");
    host->Create(nullptr, 100, 100, 0, 0);
    pw::ShowWindow(host->GetHwnd(), pw::SW_SHOW);
    kit::test::RunUntilIdle();
    host->UpdateNow();
    // Both pointers stay null when a cast fails. Mouse uses manager unchecked, so each test first
    // asserts that common is set.
    manager = dynamic_cast<SMgrTooltip*>(host->GetToolTip());
    if (manager) common = dynamic_cast<STooltipCmn*>(manager->GetTip(0));
  }
  ~ToolTips() override {
    delete host;
    pw::SetMonitors({});
  }

  // What the loop does with a mouse message: the host handles it, the tool tips see it.
  void Mouse(UINT msg, POINT pt) {
    const LPARAM lp = pw::MAKELPARAM(static_cast<uint16_t>(pt.x), static_cast<uint16_t>(pt.y));
    pw::MSG m{};
    m.hwnd = host->GetHwnd();
    m.message = msg;
    m.lParam = lp;
    // The order matters: the manager judges this message by the hover the previous one left, and
    // the host updates the hover afterwards.
    manager->PreTranslateMessage(&m);
    pw::SendMessageW(host->GetHwnd(), msg, 0, lp);
  }
  void MoveTo(std::u16string_view name, int dx = 0) {
    const RECT rc = kit::test::RectOf(*host, name);
    // The point lies 5 pixels inside the control's corner; dx makes a repeated move a real change
    // of position.
    Mouse(pw::WM_MOUSEMOVE, {rc.left + 5 + dx, rc.top + 5});
  }
  bool Shown() const { return common->IsShown(); }
  RECT TipRect() const {
    RECT rc{};
    pw::GetWindowRect(common->GetHwnd(), &rc);
    return rc;
  }

  SDlgBaseWnd* host = nullptr;
  SMgrTooltip* manager = nullptr;
  STooltipCmn* common = nullptr;
};

TEST_F(ToolTips, ShownAfterThePointerRestsAndHiddenFiveSecondsLater) {
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(pw::GetWindowTitle(common->GetHwnd()), kCommonToolTipTitle);
  EXPECT_EQ(common->GetToolTip(), nullptr);  // a tool tip has none of its own
  MoveTo(u"tipped");
  MoveTo(u"tipped", 1);  // the hover may only now carry the text
  kit::test::Advance(clock, 200);
  MoveTo(u"tipped", 2);  // restarts the delay
  // By now 490 ms have passed since the second move but only 290 since the third, so a tip here
  // would mean the delay was not restarted. The next step reaches 310 ms.
  kit::test::Advance(clock, 290);
  EXPECT_FALSE(Shown());
  kit::test::Advance(clock, 20);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(common->GetText(), u"a tip");
  RECT screen = kit::test::RectOf(*host, u"tipped");
  // The host stands at (100, 100) and the last move had dx = 2. The tip's left edge is at the
  // pointer, its top 24 pixels below it.
  EXPECT_EQ(TipRect().left, 100 + screen.left + 5 + 2);
  EXPECT_EQ(TipRect().top, 100 + screen.top + 5 + 24);
  // If the tip came up 300 ms after the last move, it is 4990 ms old after this step and 5020 ms
  // old after the next, on either side of five seconds.
  kit::test::Advance(clock, 4980);
  EXPECT_TRUE(Shown());
  kit::test::Advance(clock, 30);
  EXPECT_FALSE(Shown());
}

TEST_F(ToolTips, AnyClickHidesItButADoubleClickDoesNot) {
  ASSERT_NE(common, nullptr);
  const UINT clicks[] = {pw::WM_LBUTTONDOWN, pw::WM_LBUTTONUP,   pw::WM_RBUTTONDOWN,
                         pw::WM_RBUTTONUP,   pw::WM_MBUTTONDOWN, pw::WM_MBUTTONUP};
  for (UINT click : clicks) {
    SCOPED_TRACE(click);
    MoveTo(u"tipped");
    MoveTo(u"tipped", 1);
    kit::test::Advance(clock, 310);
    ASSERT_TRUE(Shown());
    pw::MSG dbl{};
    dbl.hwnd = host->GetHwnd();
    dbl.message = pw::WM_LBUTTONDBLCLK;
    // RelayEvent is called directly, so the host never handles these clicks and only the manager's
    // reaction is tested. The double click goes first, while there is still a tip to keep.
    manager->RelayEvent(&dbl);
    EXPECT_TRUE(Shown());
    pw::MSG m{};
    m.hwnd = host->GetHwnd();
    m.message = click;
    manager->RelayEvent(&m);
    EXPECT_FALSE(Shown());
    EXPECT_TRUE(common->GetText().empty());
    Mouse(pw::WM_MOUSEMOVE, {390, 290});  // off every control, so the next hover starts afresh
  }
}

TEST_F(ToolTips, LeavingTheControlHidesItAndAnEmptyTextNeverShows) {
  ASSERT_NE(common, nullptr);
  MoveTo(u"tipped");
  MoveTo(u"tipped", 1);
  kit::test::Advance(clock, 310);
  ASSERT_TRUE(Shown());
  MoveTo(u"silent");
  EXPECT_FALSE(Shown());
  MoveTo(u"silent", 1);
  // Far beyond the roughly 300 ms delay, so the tip is absent for its empty text and not because
  // it is still waiting.
  kit::test::Advance(clock, 1000);
  EXPECT_FALSE(Shown());
}

TEST_F(ToolTips, KeptInsideTheRightAndBottomEdgesOfItsMonitorOnly) {
  ASSERT_NE(common, nullptr);
  struct Case {
    const char* what;
    POINT host_at;
    bool moved_left, moved_up;
  } cases[] = {
      {"right and bottom edges of the second monitor", {1970, 760}, true, true},
      {"left and top edges of the second monitor", {990, -40}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the position changes; the zero width and height are ignored because of SWP_NOSIZE.
    pw::SetWindowPos(host->GetHwnd(), nullptr, c.host_at.x, c.host_at.y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    MoveTo(u"tipped");
    MoveTo(u"tipped", 1);
    kit::test::Advance(clock, 310);
    ASSERT_TRUE(Shown());
    const RECT tip = TipRect();
    const RECT at = kit::test::RectOf(*host, u"tipped");
    // The 6 is MoveTo's 5 plus the dx of 1, and 24 is the drop below the pointer. These values are
    // compared only in a direction where the tip is expected to stay put.
    const LONG want_left = c.host_at.x + at.left + 6, want_top = c.host_at.y + at.top + 5 + 24;
    if (c.moved_left) {
      EXPECT_EQ(tip.right, 2000);
    } else {
      EXPECT_EQ(tip.left, want_left);
    }
    if (c.moved_up) {
      EXPECT_EQ(tip.bottom, 800);  // the monitor, not its work area
    } else {
      EXPECT_EQ(tip.top, want_top);
    }
    // The click hides the tip and the move leaves the control, so the next case begins without a
    // tip or a hover.
    Mouse(pw::WM_LBUTTONDOWN, {0, 0});
    Mouse(pw::WM_LBUTTONUP, {0, 0});
    Mouse(pw::WM_MOUSEMOVE, {390, 290});
  }
}

TEST_F(ToolTips, AControlRegisteredForItsOwnToolTipGoesThere) {
  ASSERT_NE(common, nullptr);
  SRecordingToolTip special;
  EXPECT_EQ(manager->SetTipForWindow(host->FindChildByName(u"other"), &special), nullptr);
  MoveTo(u"other");
  MoveTo(u"other", 1);
  EXPECT_EQ(special.text(), u"other tip");
  EXPECT_TRUE(common->GetText().empty());
  MoveTo(u"tipped");
  MoveTo(u"tipped", 1);
  EXPECT_EQ(common->GetText(), u"a tip");
  EXPECT_GT(special.relayed(), 0);  // it sees the loop's messages too
  // The manager outlives this test body while special is a local, so the registration has to go
  // before special does.
  manager->RemoveTip(host->FindChildByName(u"other")->GetSwnd());
}

TEST_F(ToolTips, CloseDoesNotCloseItAndDestroyingTheHostFreesBoth) {
  ASSERT_NE(common, nullptr);
  // The handle is copied because common must not be used once the host window is destroyed; the
  // handle can still be asked about.
  const HWND tip = common->GetHwnd();
  pw::SendMessageW(tip, pw::WM_CLOSE, 0, 0);
  kit::test::RunUntilIdle();
  EXPECT_TRUE(pw::IsWindow(tip));
  pw::DestroyWindow(host->GetHwnd());
  EXPECT_EQ(host->GetToolTip(), nullptr);
  EXPECT_FALSE(pw::IsWindow(tip));  // and the object with it: ASan reports a leak otherwise
}

}  // namespace
}  // namespace SOUI
