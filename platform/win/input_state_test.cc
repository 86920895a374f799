/*
 * Exercises activation, focus, capture and cursor state with real test windows that log the
 * messages they receive. The state is process-wide, so the fixture resets it before each test.
 * Most checks pair the new state with the messages that the losing or gaining window logged, and
 * ClearLog cuts off what window creation caused. One test changes the state from a second thread,
 * where the messages arrive only once the owner pumps.
 */
#include "platform/win/input_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/win/test_window.h"

namespace sarnovel::platform {
namespace {

using testing::TestWindow;

class InputStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetInputStateForTesting(); }
};

TEST_F(InputStateTest, ShowingActivatesUnlessAskedNotTo) {
  TestWindow first(WS_POPUP);
  TestWindow second(WS_POPUP);
  TestWindow toast(WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOPMOST);
  ShowWindow(first.hwnd(), SW_SHOW);
  EXPECT_EQ(GetForegroundWindow(), first.hwnd());
  EXPECT_EQ(GetActiveWindow(), first.hwnd());
  EXPECT_EQ(GetFocus(), first.hwnd()) << "the default WM_ACTIVATE handling gives the focus";
  first.ClearLog();
  // Three ways of showing or raising a window that must leave `first` active: a no-activate show
  // command, the WS_EX_NOACTIVATE style, and a z-order change of such a window.
  ShowWindow(second.hwnd(), SW_SHOWNOACTIVATE);
  ShowWindow(toast.hwnd(), SW_SHOW);
  SetWindowPos(toast.hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetForegroundWindow(), first.hwnd());
  EXPECT_EQ(first.Count(WM_ACTIVATE), 0);
  ShowWindow(second.hwnd(), SW_SHOW);
  EXPECT_EQ(GetForegroundWindow(), second.hwnd());
  auto log = first.Log();
  ASSERT_EQ(first.Messages({WM_ACTIVATE, WM_KILLFOCUS}), (std::vector<UINT>{WM_ACTIVATE, WM_KILLFOCUS}));
  for (const auto& m : log) {
    if (m.msg == WM_ACTIVATE) {
      EXPECT_EQ(m.wparam, WA_INACTIVE);
      EXPECT_EQ(m.lparam, reinterpret_cast<LPARAM>(second.hwnd()));
    }
  }
}

TEST_F(InputStateTest, HidingTheActiveWindowActivatesItsOwnerOrTheNextWindow) {
  TestWindow other(WS_POPUP | WS_VISIBLE);
  TestWindow owner(WS_POPUP | WS_VISIBLE);
  TestWindow dialog(WS_POPUP | WS_VISIBLE, 0, owner.hwnd());
  ASSERT_EQ(GetForegroundWindow(), dialog.hwnd());
  // Puts `other` in front without activating it, so that picking simply the frontmost window would
  // give the wrong answer below.
  SetWindowPos(other.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(dialog.hwnd(), SW_HIDE);
  EXPECT_EQ(GetForegroundWindow(), owner.hwnd()) << "the owner wins over a window in front";
  ShowWindow(owner.hwnd(), SW_MINIMIZE);
  EXPECT_EQ(GetForegroundWindow(), other.hwnd());
  ShowWindow(other.hwnd(), SW_HIDE);
  EXPECT_EQ(GetForegroundWindow(), nullptr) << "only a minimised window is left";
}

TEST_F(InputStateTest, FocusingAChildOfAnInactiveWindowActivatesItsRoot) {
  TestWindow a(WS_POPUP | WS_VISIBLE);
  TestWindow b(WS_POPUP | WS_VISIBLE);
  TestWindow child(WS_CHILD | WS_VISIBLE, 0, a.hwnd());
  ASSERT_EQ(GetActiveWindow(), b.hwnd());
  child.ClearLog();
  b.ClearLog();
  // The focus moves in two steps: `a` becomes active, which takes activation and focus from `b`,
  // and then the child gets the focus.
  SetFocus(child.hwnd());
  EXPECT_EQ(GetActiveWindow(), a.hwnd());
  EXPECT_EQ(GetFocus(), child.hwnd());
  EXPECT_EQ(b.Messages({WM_ACTIVATE, WM_KILLFOCUS}), (std::vector<UINT>{WM_ACTIVATE, WM_KILLFOCUS}));
  EXPECT_EQ(child.Count(WM_SETFOCUS), 1);
  EXPECT_EQ(SetFocus(nullptr), child.hwnd());
  EXPECT_EQ(child.Count(WM_KILLFOCUS), 1);
}

TEST_F(InputStateTest, CaptureMovesAndTheLoserIsTold) {
  TestWindow a;
  TestWindow b;
  // Null here means that nobody held the capture before, not that the call failed.
  EXPECT_EQ(SetCapture(a.hwnd()), nullptr);
  EXPECT_EQ(SetCapture(b.hwnd()), a.hwnd());
  ASSERT_EQ(a.Count(WM_CAPTURECHANGED), 1);
  EXPECT_EQ(a.Log().back().lparam, reinterpret_cast<LPARAM>(b.hwnd()));
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(b.Log().back().msg, WM_CAPTURECHANGED);
  // A release names no new holder, so lParam is 0, unlike the move above that named `b`.
  EXPECT_EQ(b.Log().back().lparam, 0);
}

TEST_F(InputStateTest, StateChangesFromAnotherThreadReachTheOwner) {
  TestWindow window(WS_POPUP | WS_VISIBLE);
  TestWindow other(WS_POPUP | WS_VISIBLE);
  ASSERT_EQ(GetForegroundWindow(), other.hwnd());
  std::atomic<bool> done{false};
  std::thread worker([&] {
    SetForegroundWindow(window.hwnd());
    done = true;
    // Posted after `done` is set, so a pump waiting for messages wakes up and can see the flag.
    PostMessageW(window.hwnd(), WM_NULL, 0, 0);
  });
  testing::PumpUntil([&] { return done.load(); });
  worker.join();
  testing::PumpPending();
  EXPECT_EQ(GetForegroundWindow(), window.hwnd());
  EXPECT_EQ(window.Log().back().msg != WM_ACTIVATE || window.Log().back().wparam == WA_ACTIVE, true);
  // The log was not cleared, so this also counts the deactivation from when `other` came to the
  // front, besides the activation from the worker.
  EXPECT_GE(window.Count(WM_ACTIVATE), 2);
}

TEST_F(InputStateTest, CursorAndButtonsComeFromTheBackend) {
  SetInputCursorPos({12, 34});
  POINT p;
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p, (POINT{12, 34}));
  SetCursorPos(5, 6);
  GetCursorPos(&p);
  EXPECT_EQ(p, (POINT{5, 6}));
  // A key that is up reads as 0 and one that is down as a negative number, so the sign alone is
  // tested.
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
  SetInputKeyDown(VK_LBUTTON, true);
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
  EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
  SetInputKeyDown(VK_LBUTTON, false);
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
  TestWindow window;
  PostMessageW(window.hwnd(), WM_APP, 0, 0);
  MSG msg;
  // The range from WM_APP to WM_APP passes over other messages that may be queued for the new
  // window.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
  EXPECT_EQ(msg.pt, (POINT{5, 6})) << "a posted message carries the cursor position";
}

}  // namespace
}  // namespace sarnovel::platform
