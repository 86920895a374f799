/*
 * Drives a real host window with two recording parts and checks which stage of its message chain
 * takes each message: the reflected child, the parts in order, the kit, the task dispatcher, the
 * display-change correction or the DPI mixin. The parts write to one shared log, so its contents
 * show both who was asked and in what order. The default unit, the dispatcher's target and the
 * theme names outlive a single test, so tests that change them set them again at the end.
 */
#include "app/ui/dialogs/dlg_base_wnd.h"

#include <algorithm>

#include "app/foundation/desktop/main_thread_task.h"
#include "app/ui/testing/dialogs_fixture.h"
#include "kit/host/default_tooltip.h"
#include "platform/win/message_queue.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::RecordingHandler;

class WindowBase : public testing::DialogsTest {
 protected:
  // The parts are added in the order one, two, which is the order the expected logs rely on. The
  // log is cleared last so that nothing recorded during set-up counts.
  WindowBase() {
    host.Create();
    one = host.FindChildByName2<SCtrlPart>(u"part_one");
    two = host.FindChildByName2<SCtrlPart>(u"part_two");
    first = std::make_unique<RecordingHandler>(&host, one, &log);
    second = std::make_unique<RecordingHandler>(&host, two, &log);
    one->SetPartHandler(first.get());
    two->SetPartHandler(second.get());
    host.AddPart(one);
    host.AddPart(two);
    log.clear();
  }
  LRESULT Send(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) {
    return pw::SendMessageW(host.GetHwnd(), msg, wparam, lparam);
  }

  SDlgBaseWnd host{u"LAYOUT:host_parts"};
  SCtrlPart* one = nullptr;
  SCtrlPart* two = nullptr;
  std::vector<std::string> log;
  // Declared after the log they write to, so they are destroyed before it.
  std::unique_ptr<RecordingHandler> first, second;
};

TEST_F(WindowBase, ForwardedMessagesGoToThePartsInOrderUntilOneHandlesThem) {
  struct Case {
    const char* what;
    UINT msg;
    WPARAM wparam;
    bool first_handles, second_handles;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"command nobody takes",
       pw::WM_COMMAND,
       pw::MAKEWPARAM(7, 3),
       false,
       false,
       {"part_one command 7/3", "part_two command 7/3"}},
      {"command the first takes", pw::WM_COMMAND, pw::MAKEWPARAM(7, 0), true, true, {"part_one command 7/0"}},
      {"command the second takes",
       pw::WM_COMMAND,
       pw::MAKEWPARAM(8, 0),
       false,
       true,
       {"part_one command 8/0", "part_two command 8/0"}},
      {"two timers: only the first sees it", pw::WM_TIMER, 99, true, true, {"part_one timer 99"}},
      {"a timer nobody takes", pw::WM_TIMER, 98, false, false, {"part_one timer 98", "part_two timer 98"}},
      {"user message", pw::WM_USER + 9, 0, false, true, {"part_one user 1033", "part_two user 1033"}},
      {"copy data", pw::WM_COPYDATA, 0, true, false, {"part_one copydata"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    // Sets every kind of handling at once, so a row only says whether a part takes its message,
    // whatever the kind.
    first->handle_command = first->handle_timer = first->handle_user = first->handle_copydata = c.first_handles;
    second->handle_command = second->handle_timer = second->handle_user = second->handle_copydata = c.second_handles;
    // A value no row expects: if a part's answer leaked into the window's result, the check for 0
    // below would fail.
    first->user_result = second->user_result = 77;
    pw::COPYDATASTRUCT data{1, 0, nullptr};
    const LPARAM lparam = c.msg == pw::WM_COPYDATA ? reinterpret_cast<LPARAM>(&data) : 0;
    // Whatever the part's handler answered, the window answers 0.
    EXPECT_EQ(Send(c.msg, c.wparam, lparam), 0);
    EXPECT_EQ(log, c.seen);
  }
}

TEST_F(WindowBase, UserMessagesReachTheKitUnlessAPartHandlesThem) {
  // The kit's own layout request is a user message: it shows whether the kit saw it.
  second->handle_user = true;
  // Leaves a layout pending, so that a UM_HOST_UPDATE which gets through to the kit raises the
  // layout count.
  host.GetRoot()->RequestRelayout();
  const int before = host.LayoutCount();
  Send(UM_HOST_UPDATE);
  EXPECT_EQ(host.LayoutCount(), before);  // taken by the second part
  // With no parts left the same message falls through to the kit. The count rising by exactly one
  // also shows that the request was still pending after the first send.
  host.RemoveAllParts();
  log.clear();
  Send(UM_HOST_UPDATE);
  EXPECT_EQ(host.LayoutCount(), before + 1);
  EXPECT_TRUE(log.empty());
}

// The first part is set to take commands, so an empty log proves that reflection comes before the
// parts. The child's 5 must come back as the window's own result.
TEST_F(WindowBase, ANativeChildsCommandIsReflectedToItAndNeverReachesTheParts) {
  first->handle_command = true;
  pw::testing::TestWindow child(pw::WS_CHILD, 0, host.GetHwnd());
  child.SetHandler([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == pw::WM_COMMAND + kReflectedMessageBase) return 5;
    return std::nullopt;
  });
  EXPECT_EQ(Send(pw::WM_COMMAND, pw::MAKEWPARAM(4, 0), reinterpret_cast<LPARAM>(child.hwnd())), 5);
  EXPECT_EQ(child.Count(pw::WM_COMMAND + kReflectedMessageBase), 1);
  EXPECT_TRUE(log.empty());
  // A colour message the child answers 0 goes on; one it answers is consumed with the answer.
  EXPECT_EQ(Send(pw::WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(child.hwnd())), 0);
  EXPECT_EQ(child.Count(pw::WM_CTLCOLORSTATIC + kReflectedMessageBase), 1);
  // A window that is not a child is not reflected to: the parts get the command.
  pw::testing::TestWindow stranger;
  // The first part still handles commands, so the log ends with it and the second part is not
  // asked.
  Send(pw::WM_COMMAND, pw::MAKEWPARAM(4, 0), reinterpret_cast<LPARAM>(stranger.hwnd()));
  EXPECT_EQ(stranger.Count(pw::WM_COMMAND + kReflectedMessageBase), 0);
  EXPECT_EQ(log, std::vector<std::string>{"part_one command 4/0"});
}

// Task 1 is posted with no target and held back; task 2 is posted to another window, which records
// the message without running it. That recorded message is then sent to the host twice: while the
// other window is the target nothing runs, and once the host is the target it runs task 2. The
// final order is therefore 1, 2.
TEST_F(WindowBase, UiThreadTasksRunOnlyThroughTheTargetWindow) {
  auto& dispatcher = sarnovel::MainThreadDispatcher::Instance();
  dispatcher.SetTargetWindow(nullptr);
  sarnovel::CMgrMainThreadTask owner;
  std::vector<int> ran;
  owner.PostFunction([&](int32_t value, uintptr_t, uintptr_t) { ran.push_back(value); }, 1, 0, 0, false);
  EXPECT_TRUE(ran.empty());  // no target yet: held back

  // A task message for another window: consumed, nothing runs, no part sees it.
  first->handle_user = second->handle_user = true;
  const auto parts_saw_task = [&] {
    return std::count(log.begin(), log.end(), "part_one user 31027") +
           std::count(log.begin(), log.end(), "part_two user 31027");
  };
  pw::testing::TestWindow other;
  dispatcher.SetTargetWindow(other.hwnd());
  owner.PostFunction([&](int32_t value, uintptr_t, uintptr_t) { ran.push_back(value); }, 2, 0, 0, false);
  kit::test::RunUntilIdle();
  ASSERT_EQ(other.Count(sarnovel::WM_MAIN_THREAD_TASK), 1);
  // Copied, because the same message is sent again below to the host.
  const pw::testing::RecordedMessage task = other.Log().back();
  EXPECT_EQ(Send(task.msg, task.wparam, task.lparam), 0);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(parts_saw_task(), 0);

  // This window as the target: WM_INITDIALOG delivers what was held back.
  dispatcher.SetTargetWindow(host.GetHwnd());
  Send(pw::WM_INITDIALOG);
  kit::test::RunUntilIdle();
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_EQ(Send(task.msg, task.wparam, task.lparam), 0);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(parts_saw_task(), 0);
  // The dispatcher is a shared instance, so it must not keep a handle to this fixture's window.
  dispatcher.SetTargetWindow(nullptr);
}

TEST_F(WindowBase, ADisplayChangeGrowsAWindowLowerThanItsMinimum) {
  // The layout's minimum is 300 by 250.
  struct Case {
    const char* what;
    SIZE before;
    SIZE screen;
    SIZE after;
  };
  // Height alone triggers the correction: 200 by 300 stays too narrow because 300 is above 250,
  // while 200 by 200 is corrected on both axes. The screen caps the result, so on 280 by 220 the
  // minimum of 300 by 250 becomes 280 by 220.
  const Case cases[] = {
      {"too low", {400, 200}, {1280, 800}, {400, 250}},
      {"too low and too narrow", {200, 200}, {1280, 800}, {300, 250}},
      {"within a small screen", {200, 200}, {280, 220}, {280, 220}},
      {"only too narrow", {200, 300}, {1280, 800}, {200, 300}},
      {"a screen of 0 keeps the size", {200, 200}, {0, 0}, {200, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pw::MoveWindow(host.GetHwnd(), 30, 40, c.before.cx, c.before.cy, FALSE);
    // WM_DISPLAYCHANGE carries the new screen size in lparam, width in the low word and height in
    // the high word.
    EXPECT_EQ(Send(pw::WM_DISPLAYCHANGE, 32,
                   pw::MAKELPARAM(static_cast<uint16_t>(c.screen.cx), static_cast<uint16_t>(c.screen.cy))),
              0);
    RECT rc{};
    pw::GetWindowRect(host.GetHwnd(), &rc);
    EXPECT_EQ(rc.left, 30);
    EXPECT_EQ(rc.top, 40);
    EXPECT_EQ(rc.right - rc.left, c.after.cx);
    EXPECT_EQ(rc.bottom - rc.top, c.after.cy);
  }
  // Without a minimum size a window is never resized.
  SDlgBaseWnd plain(u"LAYOUT:dlg_small");
  plain.Create(nullptr, 0, 0, 100, 50);
  pw::SendMessageW(plain.GetHwnd(), pw::WM_DISPLAYCHANGE, 32, pw::MAKELPARAM(1280, 800));
  RECT rc{};
  pw::GetWindowRect(plain.GetHwnd(), &rc);
  EXPECT_EQ(rc.bottom - rc.top, 50);
}

TEST_F(WindowBase, TheDpiMixinActsOnlyWhileTheDefaultUnitIsDp) {
  RECT target{50, 60, 850, 660};
  // 192 dpi against the base of 96 is a scale of 200 %.
  const WPARAM dpi192 = pw::MAKEWPARAM(192, 192);
  Send(pw::WM_DPICHANGED, dpi192, reinterpret_cast<LPARAM>(&target));
  EXPECT_EQ(host.GetScale(), 100);  // px: untouched
  SetDefaultUnit(LayoutUnit::dp);
  Send(pw::WM_DPICHANGED, dpi192, reinterpret_cast<LPARAM>(&target));
  // Put back before the checks, since the default unit is shared by all windows and not reset by
  // the host.
  SetDefaultUnit(LayoutUnit::px);
  EXPECT_EQ(host.GetScale(), 200);
  RECT rc{};
  pw::GetWindowRect(host.GetHwnd(), &rc);
  EXPECT_EQ(rc.left, 50);
  EXPECT_EQ(rc.top, 60);
}

TEST_F(WindowBase, TheToolTipIsTheManagerUnlessTheWindowKeepsTheKits) {
  EXPECT_NE(dynamic_cast<SMgrTooltip*>(host.GetToolTip()), nullptr);
  struct KeepsKits : SDlgBaseWnd {
    // Must happen in the constructor: WM_CREATE reads the flag, so clearing it after Create would
    // be too late.
    KeepsKits() : SDlgBaseWnd(u"LAYOUT:dlg_small") { own_tooltip_ = false; }
  } keeps;
  keeps.Create();
  EXPECT_NE(dynamic_cast<SDefaultToolTip*>(keeps.GetToolTip()), nullptr);
}

// A plain TEST, because the fixture's host member would already construct a window before the body
// could change the theme names.
TEST(WindowBaseTheme, ConstructionBeforeTheSkinThemeIsSetThrowsWithTheSetupHint) {
  testing::ThemeTestApp app(false);
  __SetThemeNameV2(u"", u"");
  try {
    SDlgBaseWnd wnd(u"LAYOUT:dlg_small");
    // Reached only if the constructor returned instead of throwing.
    ADD_FAILURE() << "constructed";
  } catch (const ThemeNameNotSet& e) {
    EXPECT_STREQ(e.what(),
                 "没有设置马甲主题，必须在主函数调用 SOUI::__SetThemeNameV2，默认可以设置 "
                 "GetCompanyStringByCode(PRODUCT_COMPANY_CODE)");
  }
  // Later tests construct windows, which need the theme name to be set.
  __SetThemeNameV2(u"web", u"morvessa");
}

}  // namespace
}  // namespace SOUI
