/*
 * Drives real host windows through the platform layer and checks what comes out: pixels, presents,
 * bubbled events, timer ticks, cursors and tips. Messages sent with SendMessageW act at once,
 * while layout and paint wait for the loop, so tests run it idle before they look at counters or
 * rectangles. What reached the screen is read from the headless backend's record for the window.
 * Tests about time hold a fake clock and advance it by hand. The fixture sets up the application
 * and the default unit that the layouts are measured in.
 */
#include "kit/host/shostwnd.h"

#include <gtest/gtest.h>

#include "kit/host/host_backend.h"
#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "kit/testing/test_pixels.h"
#include "kit/testing/test_widgets.h"
#include "platform/win/cursor.h"
#include "platform/win/gdi.h"
#include "platform/win/input_state.h"
#include "platform/win/monitor.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::TestApp;
using testing::TestList;

// Members are built in declaration order, so the application exists before the old unit is read,
// and it outlives the destructor's body.
class Hosts : public ::testing::Test {
 protected:
  // The default unit is global state: it is saved here and put back by the destructor so that
  // later tests are not affected.
  Hosts() : old_unit_(GetDefaultUnit()) {
    SetDefaultUnit(LayoutUnit::dp);
    app.app().TplRegisterFactory<TestList>();
  }
  // Messages still queued are run here, while the application member is alive; members go only
  // after this body.
  ~Hosts() override {
    kit::test::RunUntilIdle();
    SetDefaultUnit(old_unit_);
  }
  // The scale is set before Create so that the window is sized by it: at 150 the 1000 x 620 layout
  // opens at 1500 x 930. Running the loop idle serves the first layout and paint before a test
  // takes its baselines.
  std::unique_ptr<SHostWnd> Main(int scale = 100) {
    auto host = std::make_unique<SHostWnd>(u"LAYOUT:host_main");
    host->SetScale(scale);
    EXPECT_NE(host->Create(), nullptr);
    pw::ShowWindow(host->GetHwnd(), pw::SW_SHOW);
    kit::test::RunUntilIdle();
    return host;
  }
  TestApp app;
  LayoutUnit old_unit_;
};

TEST_F(Hosts, ReadsItsSouiElement) {
  auto host = Main(150);
  EXPECT_TRUE(host->IsTranslucent());
  EXPECT_TRUE(pw::GetWindowLongPtrW(host->GetHwnd(), pw::GWL_EXSTYLE) & pw::WS_EX_LAYERED);
  EXPECT_EQ(pw::GetWindowTitle(host->GetHwnd()), u"提示");
  RECT rc{};
  pw::GetClientRect(host->GetHwnd(), &rc);
  // 1000 and 620 dp at 150 %: 1000 * 1.5 = 1500 and 620 * 1.5 = 930.
  EXPECT_EQ(rc, (RECT{0, 0, 1500, 930}));
  pw::MINMAXINFO info{};
  pw::SendMessageW(host->GetHwnd(), pw::WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 1500);
  EXPECT_EQ(info.ptMinTrackSize.y, 930);
  // An explicit scale overrides the host's current 150, so the unscaled 1000 comes back instead of
  // 1500.
  EXPECT_EQ(host->GetMinSize(100).cx, 1000);
  EXPECT_EQ(host->GetRoot()->FindChildByName(u"nav_junk")->GetWindowText(), u"提示");
  EXPECT_EQ(host->GetTranslatorContext(), u"text");

  // The constructor merely takes the name; the failed load shows up as a null handle from Create.
  SHostWnd missing(u"LAYOUT:no_such_layout");
  EXPECT_EQ(missing.Create(), nullptr);
}

TEST_F(Hosts, FitsItsContentWhenSizedMinusOne) {
  SHostWnd host(u"LAYOUT:host_fit");
  ASSERT_NE(host.Create(), nullptr);
  RECT rc{};
  pw::GetClientRect(host.GetHwnd(), &rc);
  // Neither number is passed to Create: the client size comes from measuring the content.
  EXPECT_EQ(rc, (RECT{0, 0, 120, 80}));
  EXPECT_EQ(host.GetAlpha(), 200);
}

TEST_F(Hosts, PixelsOfTheMainWindowShapeAtTwoScales) {
  for (int scale : {100, 150}) {
    SCOPED_TRACE(scale);
    auto host = Main(scale);
    const RECT marker = kit::test::RectOf(*host, u"nav_junk_marker");
    // At 150 the width is 4.5 px, which ScaleLength rounds to 5, so the expectation uses the same
    // function as the layout instead of a plain product.
    EXPECT_EQ(marker.right - marker.left, ScaleLength(3, scale));
    EXPECT_EQ(kit::test::PixelAt(*host, (marker.left + marker.right) / 2, (marker.top + marker.bottom) / 2),
              0xFF3070FFu);
    const RECT caption = kit::test::RectOf(*host, u"shell_caption_surface");
    EXPECT_EQ(caption.bottom, ScaleLength(34, scale));
    // The bottom edge is exclusive. At 100 the caption ends at 34, so row 33 still has its colour
    // and row 34 is already the white below; at 150 the edge is 51.
    EXPECT_EQ(kit::test::PixelAt(*host, 500, caption.bottom - 1), 0xFF202020u);
    EXPECT_EQ(kit::test::PixelAt(*host, 500, caption.bottom), 0xFFFFFFFFu);
    const RECT footer = kit::test::RectOf(*host, u"shell_report_footer");
    // Both lengths are scaled and rounded separately before the subtraction: 620 - 68 = 552 at
    // 100, and 930 - 102 = 828 at 150.
    EXPECT_EQ(footer.top, ScaleLength(620, scale) - ScaleLength(68, scale));
    EXPECT_EQ(kit::test::PixelAt(*host, footer.left + 5, footer.bottom - 5), 0xFFE0E0E0u);
  }
}

TEST_F(Hosts, OneLayoutAndOnePaintPerLoopTurn) {
  auto host = Main();
  kit::test::Snapshot(*host);
  // Creating and showing the window has already painted and laid out, so the counters are compared
  // with this baseline and not with zero.
  const int paints = host->PaintCount(), layouts = host->LayoutCount();
  SWindow* marker = host->FindChildByName(u"nav_junk_marker");
  // Ten attribute changes with no message handled in between. The colour differs on every pass, so
  // no pass can be dropped as a repeat of the last one.
  for (int i = 0; i < 5; ++i) {
    marker->SetAttribute(u"colorBkgnd", i % 2 ? u"#FF0000" : u"#00FF00");
    marker->SetAttribute(u"pos", u"0,12,@4,@40");
  }
  kit::test::RunUntilIdle();
  EXPECT_EQ(host->PaintCount(), paints + 1);
  EXPECT_EQ(host->LayoutCount(), layouts + 1);
  const auto rec = GetHeadlessBackend()->Get(host->GetHwnd());
  // An assertion, not an expectation: the next line reads element 0, which must exist.
  ASSERT_EQ(rec.last_dirty.size(), 1u);
  EXPECT_LE(rec.last_dirty[0].right, 8);  // only the marker's neighbourhood was repainted
}

TEST_F(Hosts, FadeStepsPresentAgainWithoutPainting) {
  auto host = Main();
  kit::test::Snapshot(*host);
  const int paints = host->PaintCount();
  const int presents = GetHeadlessBackend()->Get(host->GetHwnd()).presents;
  host->SetAlpha(128);
  const auto rec = GetHeadlessBackend()->Get(host->GetHwnd());
  EXPECT_EQ(rec.alpha, 128);
  // The loop has not run since SetAlpha, so the extra present must have happened inside the call
  // itself.
  EXPECT_EQ(rec.presents, presents + 1);
  EXPECT_EQ(host->PaintCount(), paints);
}

TEST_F(Hosts, FadeInShowsTheWindowAndStepsToItsAlphaOnTheTimeline) {
  // Fade steps are computed from the layer's clock; with a fake one, 40 ms is the middle of an 80
  // ms fade however slowly the test runs.
  kit::test::FakeClockScope clock;
  auto host = std::make_unique<SHostWnd>(u"LAYOUT:host_main");
  ASSERT_NE(host->Create(), nullptr);
  const HWND hwnd = host->GetHwnd();
  EXPECT_FALSE(host->AnimateHostWindow(80, 0));
  // The flags are compared for equality, so AW_BLEND with another bit added is refused as well. A
  // refusal returns before the window is shown, which is why it is still hidden below.
  EXPECT_FALSE(host->AnimateHostWindow(80, AW_BLEND | 0x00010000));  // no fade-out
  EXPECT_FALSE(pw::IsWindowVisible(hwnd));
  ASSERT_TRUE(host->AnimateHostWindow(80, AW_BLEND));
  EXPECT_TRUE(pw::IsWindowVisible(hwnd));
  EXPECT_TRUE(host->IsFading());
  // Start sets alpha 0 itself, so this holds before the first timeline tick.
  EXPECT_EQ(GetHeadlessBackend()->Get(hwnd).alpha, 0);
  kit::test::Advance(clock, 40);
  const int half = GetHeadlessBackend()->Get(hwnd).alpha;
  // Half way the step is 255 * 40 / 80 = 127. The bounds are wide so that a tick landing somewhat
  // earlier or later still passes.
  EXPECT_GT(half, 60);
  EXPECT_LT(half, 200);
  // Starting over mid-fade begins at 0 again and still ends at the layout's alpha.
  ASSERT_TRUE(host->AnimateHostWindow(80, AW_BLEND));
  EXPECT_EQ(GetHeadlessBackend()->Get(hwnd).alpha, 0);
  kit::test::Advance(clock, 100);
  EXPECT_FALSE(host->IsFading());
  // The restart takes its target from the running fade. Had it taken the current alpha, about 127,
  // the window would have stayed half transparent.
  EXPECT_EQ(GetHeadlessBackend()->Get(hwnd).alpha, 255);
  // The last step unregisters the fade, and with no handler left the host stops its timer.
  EXPECT_FALSE(host->HasTimelineTimer());
  // A host destroyed mid-fade leaves nothing behind on the timeline.
  ASSERT_TRUE(host->AnimateHostWindow(80, AW_BLEND));
  host.reset();
  // The clock moves on after the host is gone: a step still registered would now run on a
  // destroyed object.
  kit::test::Advance(clock, 100);
}

TEST_F(Hosts, MaximiseGivesZoomedAndSizeMaximized) {
  struct Recording : SHostWnd {
    using SHostWnd::SHostWnd;
    std::vector<WPARAM> sizes;
    // Notes the kind of each WM_SIZE, then passes it to the base, which still has to do the host's
    // own work on the size change.
    bool ProcessWindowMessage(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
      if (m == pw::WM_SIZE) sizes.push_back(w);
      return SHostWnd::ProcessWindowMessage(h, m, w, l, r);
    }
  } host(u"LAYOUT:host_main");
  ASSERT_NE(host.Create(), nullptr);
  pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
  pw::SendMessageW(host.GetHwnd(), pw::WM_SYSCOMMAND, pw::SC_MAXIMIZE, 0);
  EXPECT_TRUE(pw::IsZoomed(host.GetHwnd()));
  // Guards back() on the next line, which is undefined on an empty vector.
  ASSERT_FALSE(host.sizes.empty());
  EXPECT_EQ(host.sizes.back(), pw::SIZE_MAXIMIZED);
  // The window is already maximised, but its tree takes the new size only when the pending layout
  // runs.
  kit::test::RunUntilIdle();
  RECT rc{};
  pw::GetClientRect(host.GetHwnd(), &rc);
  EXPECT_EQ(host.GetRoot()->GetWindowRect(), rc);  // the tree follows the new size
  pw::SendMessageW(host.GetHwnd(), pw::WM_SYSCOMMAND, pw::SC_RESTORE, 0);
  EXPECT_FALSE(pw::IsZoomed(host.GetHwnd()));
}

TEST_F(Hosts, ClickRaisesOneCommandThatBubblesToTheHookUnlessStopped) {
  auto host = Main();
  SWindow* nav = host->FindChildByName(u"nav_junk");
  // 0xBEEF is 48879 in decimal, the number the widget's subscriber writes into the log below.
  nav->SetUserData(0xBEEF);
  std::vector<std::string> seen;
  // Returning false leaves the event unhandled, and it goes on to the host's hook; the order of
  // the entries proves that the widget's subscribers run first.
  nav->SubscribeEvent(EVT_CMD, [&](EventArgs* e) {
    seen.push_back("widget " + std::to_string(e->sender->GetUserData()));
    return false;
  });
  host->SetEventHook([&](EventArgs* e) {
    if (e->id == EVT_CMD) seen.push_back("hook " + U8(e->nameFrom));
    return true;
  });
  ASSERT_TRUE(kit::test::Click(*host, u"nav_junk"));
  EXPECT_EQ(seen, (std::vector<std::string>{"widget 48879", "hook nav_junk"}));
  seen.clear();
  // The first subscriber stays in place and still logs its line. Clearing bubbleUp is what keeps
  // the event from the hook, so the hook's entry is missing.
  nav->SubscribeEvent(EVT_CMD, [](EventArgs* e) {
    e->bubbleUp = false;
    return true;
  });
  kit::test::Click(*host, u"nav_junk");
  EXPECT_EQ(seen, (std::vector<std::string>{"widget 48879"}));
  // Press inside, release outside: no click.
  seen.clear();
  const RECT r = kit::test::RectOf(*host, u"nav_junk");
  // The 1 is MK_LBUTTON, the button held during the press. The release at 700,500 lies outside the
  // button's rectangle, so the pair is not a click.
  pw::SendMessageW(host->GetHwnd(), pw::WM_LBUTTONDOWN, 1, pw::MAKELPARAM(r.left + 60, r.top + 5));
  pw::SendMessageW(host->GetHwnd(), pw::WM_LBUTTONUP, 0, pw::MAKELPARAM(700, 500));
  EXPECT_TRUE(seen.empty());
}

// A command that replaces the page its button sits on (the button destroyed inside its own
// click) ends the click without touching the button again.
TEST_F(Hosts, AButtonDestroyedByItsOwnCommandEndsTheClickCleanly) {
  auto host = Main();
  int commands = 0;
  host->SetEventHook([&](EventArgs* e) {
    // Returning false for other events leaves them alone; the hook receives every event that
    // bubbles up, not just commands.
    if (e->id != EVT_CMD || e->nameFrom != u"nav_junk") return false;
    ++commands;
    // The sender is gone after this call, so nothing below may use e->sender, and the host must
    // not either while it finishes the click.
    e->sender->GetParent()->DestroyChild(e->sender);
    return true;
  });
  ASSERT_TRUE(kit::test::Click(*host, u"nav_junk"));
  EXPECT_EQ(commands, 1);
  EXPECT_EQ(host->FindChildByName(u"nav_junk"), nullptr);
  // With the button gone there is no widget of that name to click, and the helper reports false.
  EXPECT_FALSE(kit::test::Click(*host, u"nav_junk"));
  kit::test::RunUntilIdle();
}

TEST_F(Hosts, TransparentWidgetsAndRegionsLetClicksThrough) {
  auto host = Main();
  int covered = 0, overlay = 0, under = 0;
  // The comma expression counts the call and then yields true, marking the command as handled.
  host->FindChildByName(u"covered")->SubscribeEvent(EVT_CMD, [&](EventArgs*) { return ++covered, true; });
  host->FindChildByName(u"part_caption")->SubscribeEvent(EVT_CMD, [&](EventArgs*) { return ++overlay, true; });
  host->FindChildByName(u"under")->SubscribeEvent(EVT_CMD, [&](EventArgs*) { return ++under, true; });
  // The full-client overlay takes input only on its 34-px caption strip.
  auto rgn = app.render()->CreateRegion();
  // RGN_COPY replaces whatever the region held with this one strip, 34 rows high.
  rgn->CombineRect({0, 0, 1000, 34}, RGN_COPY);
  host->FindChildByName(u"part_caption")->SetWindowRgn(rgn.get());
  host->FindChildByName(u"part_caption")->SetVisible(true, true);
  kit::test::ClickAt(*host, {300, 20});
  // Row 20 lies inside the strip and reaches the overlay; row 100 lies below it, so hit testing
  // passes the overlay by and finds the widget underneath.
  kit::test::ClickAt(*host, {300, 100});
  EXPECT_EQ(overlay, 1);
  EXPECT_EQ(under, 1);
  kit::test::ClickAt(*host, {650, 470});  // under the message-transparent glass
  EXPECT_EQ(covered, 1);
}

TEST_F(Hosts, WheelGoesToTheHoveredWidgetNotTheFocus) {
  auto host = Main();
  auto* list = host->FindChildByName2<TestList>(u"list");
  auto* other = host->FindChildByName2<TestList>(u"other_list");
  // Focus and hover are put on different lists on purpose; with both on one list the test could
  // not tell which of them the wheel follows.
  kit::test::ClickAt(*host, {700, 300});  // focus the other list
  EXPECT_EQ(host->GetFocus(), other->GetSwnd());
  pw::SendMessageW(host->GetHwnd(), pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(400, 300));
  EXPECT_EQ(host->GetHover(), list);
  // 120 is one notch of the wheel, and the point is the one the mouse was just moved to.
  kit::test::Wheel(*host, {400, 300}, 120);
  EXPECT_EQ(list->wheels, 1);
  EXPECT_EQ(other->wheels, 0);
}

TEST_F(Hosts, TimelineTimerLivesOnlyWhileAHandlerIsRegistered) {
  kit::test::FakeClockScope clock;
  auto host = Main();
  EXPECT_FALSE(host->HasTimelineTimer());
  EXPECT_FALSE(pw::KillTimer(host->GetHwnd(), kTimelineTimerId));  // an idle host holds none
  struct Frames : ITimelineHandler {
    int frames = 0;
    void OnNextFrame() override { ++frames; }
  } a, b;
  EXPECT_TRUE(host->RegisterTimelineHandler(&a));
  // A handler is listed once: registering it again is refused, so one Unregister is enough to
  // remove it.
  EXPECT_FALSE(host->RegisterTimelineHandler(&a));
  EXPECT_TRUE(host->RegisterTimelineHandler(&b));
  EXPECT_TRUE(host->HasTimelineTimer());
  kit::test::Advance(clock, 30);
  // Three ticks of 10 ms fit into 30 ms; asking for two leaves room for one that falls on the
  // edge.
  EXPECT_GE(a.frames, 2);
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_TRUE(host->UnregisterTimelineHandler(&a));
  EXPECT_TRUE(host->HasTimelineTimer());
  EXPECT_TRUE(host->UnregisterTimelineHandler(&b));
  EXPECT_FALSE(host->HasTimelineTimer());
  // The flag could be wrong on its own, so the platform is asked too: false means that no such
  // timer exists.
  EXPECT_FALSE(pw::KillTimer(host->GetHwnd(), kTimelineTimerId));
  const int frames = b.frames;
  kit::test::Advance(clock, 30);
  EXPECT_EQ(b.frames, frames);
}

TEST_F(Hosts, HandlersRegisteredBeforeTheWindowExistsGetFrames) {
  kit::test::FakeClockScope clock;
  SHostWnd host(u"LAYOUT:host_main");
  struct Frames : ITimelineHandler {
    int frames = 0;
    void OnNextFrame() override { ++frames; }
  } early;
  EXPECT_TRUE(host.RegisterTimelineHandler(&early));
  // A timer needs a window, so until Create the handler is merely kept in the list.
  EXPECT_FALSE(host.HasTimelineTimer());
  ASSERT_NE(host.Create(), nullptr);
  EXPECT_TRUE(host.HasTimelineTimer());
  kit::test::Advance(clock, 30);
  EXPECT_GE(early.frames, 2);
  // The handler lives on the stack and is destroyed before the host, which keeps a raw pointer to
  // it, so it has to be taken out first.
  EXPECT_TRUE(host.UnregisterTimelineHandler(&early));
}

TEST_F(Hosts, WidgetTimersArriveAsTimerMessages) {
  kit::test::FakeClockScope clock;
  auto host = Main();
  auto* list = host->FindChildByName2<TestList>(u"list");
  struct Ticks : SWindow {
    std::vector<WPARAM> ids;
    // The tick is recorded with the id the widget chose, 5, and not the platform id that the
    // host's timer map translates from.
    bool ProcessSwndMessage(UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
      if (m == pw::WM_TIMER) {
        ids.push_back(w);
        return true;
      }
      return SWindow::ProcessSwndMessage(m, w, l, r);
    }
  };
  auto* ticks = new Ticks();
  list->InsertChild(ticks);
  EXPECT_TRUE(ticks->SetTimer(5, 20));
  // 25 ms covers the tick at 20 and stops short of the one at 40, hence exactly one id.
  kit::test::Advance(clock, 25);
  EXPECT_EQ(ticks->ids, std::vector<WPARAM>{5});
  EXPECT_TRUE(ticks->KillTimer(5));
  // The first call already removed the timer, so there is nothing left to stop.
  EXPECT_FALSE(ticks->KillTimer(5));
  EXPECT_TRUE(ticks->SetTimer(6, 20));
  list->DestroyChild(ticks);  // a destroyed widget's timers stop
  // Two ticks would fall into these 50 ms, at 20 and 40; a timer that outlived its widget would
  // deliver them to freed memory.
  kit::test::Advance(clock, 50);
}

TEST_F(Hosts, ToolTipComesFromTheFactoryWhichMayMakeNone) {
  {
    auto host = Main();
    // Null when the host has no tip or one of another type, so the next line also checks which
    // kind was made.
    auto* tip = dynamic_cast<SRecordingToolTip*>(host->GetToolTip());
    ASSERT_NE(tip, nullptr);
    host->FindChildByName(u"under")->SetToolTipText(u"提示");
    pw::SendMessageW(host->GetHwnd(), pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(260, 100));
    EXPECT_EQ(tip->text(), u"提示");
    pw::SendMessageW(host->GetHwnd(), pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(260, 300));
    EXPECT_EQ(tip->text(), u"");
    // Gives the loop a message to pass through its filters before it ends. WM_QUIT is handed out
    // after the posted messages, so Run returns once this one is done.
    pw::PostMessageW(host->GetHwnd(), pw::WM_NULL, 0, 0);
    pw::PostQuitMessage(0);
    app.app().Run(host->GetHwnd());
    EXPECT_GT(tip->relayed(), 0);  // the loop's filter fed it
  }
  // The factory is global and is asked while the host is being created, so it is replaced just
  // around Main and reset afterwards.
  SetToolTipFactory([](HWND) { return std::unique_ptr<IToolTip>(); });
  auto bare = Main();
  EXPECT_EQ(bare->GetToolTip(), nullptr);
  SetToolTipFactory(nullptr);
  // A window may put its own tip in place; the loop then feeds only that one.
  auto own = std::make_unique<SRecordingToolTip>();
  // Ownership moves into the host below; the raw pointer stays valid until SetToolTip(nullptr)
  // destroys the tip and must not be used after that.
  SRecordingToolTip* mine = own.get();
  bare->SetToolTip(std::move(own));
  pw::PostMessageW(bare->GetHwnd(), pw::WM_NULL, 0, 0);
  pw::PostQuitMessage(0);
  app.app().Run(bare->GetHwnd());
  EXPECT_GT(mine->relayed(), 0);
  bare->SetToolTip(nullptr);
  EXPECT_EQ(bare->GetToolTip(), nullptr);
}

// Answers a tip of its own for each half and names the hand cursor over its left half only.
class HalvesWidget : public SWindow {
 public:
  SwndToolTip ToolTipAt(POINT pt) const override {
    const RECT r = GetWindowRect();
    // With the widget at 600 to 800 the middle is 700: a point at 650 gets the left text and one
    // at 750 the right.
    const bool left = pt.x < (r.left + r.right) / 2;
    return {GetSwnd(), r, left ? SStringW(u"left") : SStringW(u"right")};
  }

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == pw::WM_SETCURSOR) {
      const RECT r = GetWindowRect();
      // The host puts the point into lParam, unlike the system's own WM_SETCURSOR, which carries a
      // hit-test code there. False on the right half lets the host go on asking the parents.
      if (pw::GET_X_LPARAM(lparam) >= (r.left + r.right) / 2) return false;
      pw::SetCursor(pw::LoadCursorW(nullptr, pw::IDC_HAND));
      return true;
    }
    return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
  }
};

TEST_F(Hosts, TheWidgetUnderTheMouseNamesTheCursorAndItsTipByPoint) {
  auto host = Main();
  auto* tip = dynamic_cast<SRecordingToolTip*>(host->GetToolTip());
  ASSERT_NE(tip, nullptr);
  auto* halves = new HalvesWidget();
  host->GetRoot()->InsertChild(halves);
  // Fixes the rectangle by hand, so that the points used below fall on known halves.
  halves->Move(RECT{600, 400, 800, 460});
  const auto move = [&](int x, int y) { pw::SendMessageW(host->GetHwnd(), pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(x, y)); };
  const auto cursor = [] { return pw::CursorId(pw::GetCursor()); };
  move(650, 430);
  EXPECT_EQ(tip->text(), u"left");
  EXPECT_EQ(cursor(), pw::kIdcHand);
  move(750, 430);  // the same widget: its tip changes with the point
  EXPECT_EQ(tip->text(), u"right");
  EXPECT_EQ(cursor(), pw::kIdcArrow) << "nobody named a cursor: the arrow";
  move(650, 430);
  EXPECT_EQ(cursor(), pw::kIdcHand);
  // Leaving the widget must clear both: the tip becomes empty and the cursor returns to the arrow.
  move(260, 300);  // a widget without a tip or a cursor of its own
  EXPECT_EQ(tip->text(), u"");
  EXPECT_EQ(cursor(), pw::kIdcArrow);
}

TEST_F(Hosts, DropTargetsRegisterAndRevoke) {
  auto host = Main();
  struct Target : IDropTarget {
  } target;
  SWindow* list = host->FindChildByName(u"list");
  EXPECT_TRUE(host->RegisterDragDrop(list->GetSwnd(), &target));
  EXPECT_EQ(host->GetDropTarget(list->GetSwnd()), &target);
  EXPECT_TRUE(host->RevokeDragDrop(list->GetSwnd()));
  // The entry went with the first call, so a second one reports false. Widget 0 stands for no
  // widget, and a target cannot be registered for it.
  EXPECT_FALSE(host->RevokeDragDrop(list->GetSwnd()));
  EXPECT_FALSE(host->RegisterDragDrop(0, &target));
}

TEST_F(Hosts, PageSwapLeavesOneChildAndAFailedInitNone) {
  auto host = Main();
  SWindow* content = host->FindChildByName(u"content_host");
  ASSERT_TRUE(content->CreateChildren(u"<page><window name=\"page_junk\" pos=\"0,0,-0,-0\"/></page>"));
  content->DestroyAllChildren();
  ASSERT_TRUE(content->CreateChildren(u"<page><window name=\"page_large\" pos=\"0,0,-0,-0\"/></page>"));
  // One child, not two: the first page must be gone before the second is added, because
  // CreateChildren adds to what is there.
  EXPECT_EQ(content->GetChildrenCount(), 1u);
  // A position of 0,0,-0,-0 measures the last two values from the right and bottom edges, so the
  // page fills the content area.
  EXPECT_EQ(kit::test::RectOf(*host, u"page_large"), content->GetContentRect());
  content->DestroyAllChildren();
  // An element name with no registered class fails the whole call, and no half-built page may
  // remain.
  EXPECT_FALSE(content->CreateChildren(u"<page><nosuch/></page>"));
  EXPECT_EQ(content->GetChildrenCount(), 0u);
}

TEST_F(Hosts, CentresOverAVisibleParentElseInItsWorkArea) {
  auto main = Main();
  // SWP_NOSIZE ignores the two zeros, so the window moves but keeps its 1000 x 620.
  pw::SetWindowPos(main->GetHwnd(), nullptr, 100, 50, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
  SHostWnd fit(u"LAYOUT:host_fit");
  ASSERT_NE(fit.Create(main->GetHwnd()), nullptr);
  fit.CenterWindow(main->GetHwnd());
  RECT r{};
  pw::GetWindowRect(fit.GetHwnd(), &r);
  // Half of the free space is added to the parent's corner: 100 + 440 = 540 across and 50 + 270 =
  // 320 down.
  EXPECT_EQ(r.left, 100 + (1000 - 120) / 2);
  EXPECT_EQ(r.top, 50 + (620 - 80) / 2);
  // A minimised parent no longer counts, so the same call now centres in the monitor's work area.
  pw::ShowWindow(main->GetHwnd(), pw::SW_MINIMIZE);
  fit.CenterWindow(main->GetHwnd());
  pw::GetWindowRect(fit.GetHwnd(), &r);
  pw::MONITORINFO info{};
  pw::GetMonitorInfoW(pw::MonitorFromWindow(fit.GetHwnd(), pw::MONITOR_DEFAULTTONEAREST), &info);
  EXPECT_EQ(r.left, info.rcWork.left + (info.rcWork.right - info.rcWork.left - 120) / 2);
}

TEST_F(Hosts, PopupsAreTopmostAndNeverTakeActivation) {
  auto main = Main();
  // Makes the main window active first; otherwise the check that the popup left activation alone
  // would prove nothing.
  pw::SetActiveWindow(main->GetHwnd());
  SHostWnd popup(u"LAYOUT:host_fit");
  // The rectangle has no width or height, so it gives just the corner. The size is the layout's
  // 120 x 80, which puts the far corner at 160,130.
  ASSERT_NE(popup.CreatePopup(main->GetHwnd(), {40, 50, 40, 50}), nullptr);
  EXPECT_TRUE(pw::IsWindowVisible(popup.GetHwnd()));
  EXPECT_EQ(pw::GetActiveWindow(), main->GetHwnd());
  const auto ex = pw::GetWindowLongPtrW(popup.GetHwnd(), pw::GWL_EXSTYLE);
  EXPECT_TRUE(ex & pw::WS_EX_TOPMOST);
  EXPECT_TRUE(ex & pw::WS_EX_NOACTIVATE);
  RECT r{};
  pw::GetWindowRect(popup.GetHwnd(), &r);
  EXPECT_EQ(r, (RECT{40, 50, 160, 130}));
  EXPECT_EQ(pw::GetTopWindow(nullptr), popup.GetHwnd());
}

TEST_F(Hosts, ScaleChangeHookRelaysOut) {
  struct Scaled : SHostWnd {
    using SHostWnd::SHostWnd;
    std::vector<int> seen;
    // The base call does the relayout; without it the marker below would keep its old width.
    void OnScaleChanged(int s) override {
      seen.push_back(s);
      SHostWnd::OnScaleChanged(s);
    }
  } host(u"LAYOUT:host_main");
  ASSERT_NE(host.Create(), nullptr);
  host.SetScale(160);
  // 160 was asked for but 150 is what the tree settles on, and the hook receives the scale in
  // effect.
  EXPECT_EQ(host.seen, std::vector<int>{150});
  EXPECT_EQ(kit::test::RectOf(host, u"nav_junk_marker").right, 5);  // 3 dp at 150
  // 150 is already in effect, so this changes nothing and the hook stays silent.
  host.SetScale(150);
  EXPECT_EQ(host.seen.size(), 1u);
}

}  // namespace
}  // namespace SOUI
