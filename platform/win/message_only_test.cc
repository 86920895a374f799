/*
 * Checks that a window created under HWND_MESSAGE takes messages, timers and the foreground like
 * others, yet stays out of visibility, lookup, enumeration, the z-order and broadcasts. The
 * fixture swaps in a fake clock, so timers fall due when a test advances it, and PumpPending then
 * delivers what is waiting before the counts are read. Registered message ids are tested here too,
 * since the broadcast test depends on them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/os/win_error.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/registered_message.h"
#include "platform/win/test_window.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace sarnovel::platform {
namespace {

using testing::PumpPending;
using testing::TestWindow;

constexpr UINT kOnlyPing = WM_APP + 7;

class MessageOnlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInputStateForTesting();
    SetLayerClockForTesting(&clock_);
  }
  // The queue belongs to the thread and outlives the test, so leftovers are pumped before the next
  // test starts. The clock pointer is cleared because clock_ dies with the fixture.
  void TearDown() override {
    PumpPending();
    SetLayerClockForTesting(nullptr);
  }
  FakeClock clock_;
};

// Returning TRUE keeps the enumeration going; FALSE would stop it at the first window.
BOOL CollectWindow(HWND hwnd, LPARAM out) {
  reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
  return TRUE;
}

TEST_F(MessageOnlyTest, TakesPostsSendsAndTimersButIsNeverShownOrFound) {
  TestWindow hidden(WS_POPUP | WS_VISIBLE, 0, HWND_MESSAGE, u"hidden-title", {0, 0, 500, 500});
  ASSERT_NE(hidden.hwnd(), nullptr);
  const HWND h = hidden.hwnd();

  EXPECT_TRUE(PostMessageW(h, kOnlyPing, 1, 0));
  // "hidden-title" has 12 characters, the terminator not counted.
  EXPECT_EQ(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0), 12);
  ASSERT_EQ(SetTimer(h, 5, 100, nullptr), 5u);
  // A timer is due once the clock reaches its due time, so advancing by exactly 100 is enough.
  // Fetching it sets the next due time 100 later, which keeps the count at one.
  clock_.Advance(100);
  PumpPending();
  EXPECT_EQ(hidden.Count(kOnlyPing), 1);
  EXPECT_EQ(hidden.Count(WM_TIMER), 1);

  EXPECT_FALSE(IsWindowVisible(h)) << "WS_VISIBLE at creation is ignored";
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_TRUE(SetWindowPos(h, HWND_TOP, 0, 0, 300, 300, SWP_SHOWWINDOW));
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(hidden.Count(WM_SHOWWINDOW), 0);

  EXPECT_EQ(FindWindowW(testing::kTestWindowClass, u"hidden-title"), nullptr);
  EXPECT_EQ(FindWindowW(nullptr, u"hidden-title"), nullptr);
  std::vector<HWND> all;
  EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&all));
  EXPECT_EQ(std::count(all.begin(), all.end(), h), 0);
  // The point lies inside the window's rectangle at both its first size and the later 300 by 300,
  // so size is not what keeps it from being hit.
  EXPECT_EQ(WindowFromPoint({10, 10}), nullptr);
  EXPECT_NE(GetTopWindow(nullptr), h);
  EXPECT_EQ(GetParent(h), nullptr);
}

TEST_F(MessageOnlyTest, ForegroundMovesToItWithoutTouchingTheZOrder) {
  TestWindow back(WS_POPUP | WS_VISIBLE, 0, nullptr, u"back");
  TestWindow front(WS_POPUP | WS_VISIBLE, 0, nullptr, u"front");
  TestWindow hidden(WS_POPUP, 0, HWND_MESSAGE);
  ASSERT_EQ(GetForegroundWindow(), front.hwnd());
  // Drops the activation messages from creation, so that the count below covers the switch to the
  // hidden window alone.
  front.ClearLog();

  ASSERT_TRUE(SetForegroundWindow(hidden.hwnd()));
  EXPECT_EQ(GetForegroundWindow(), hidden.hwnd());
  EXPECT_EQ(GetActiveWindow(), hidden.hwnd());
  EXPECT_EQ(GetTopWindow(nullptr), front.hwnd());
  EXPECT_EQ(GetWindow(front.hwnd(), GW_HWNDNEXT), back.hwnd());
  ASSERT_EQ(front.Count(WM_ACTIVATE), 1);
  for (const auto& m : front.Log()) {
    if (m.msg == WM_ACTIVATE) {
      // For a window losing activation, the low word of wparam is WA_INACTIVE and lparam names the
      // window that takes over.
      EXPECT_EQ(LOWORD(m.wparam), WA_INACTIVE);
      EXPECT_EQ(m.lparam, reinterpret_cast<LPARAM>(hidden.hwnd()));
    }
  }
  EXPECT_EQ(hidden.Count(WM_ACTIVATE), 1);
  EXPECT_FALSE(IsWindowVisible(hidden.hwnd()));

  // The foreground moving on is what a menu owned by it watches for.
  ASSERT_TRUE(SetForegroundWindow(back.hwnd()));
  EXPECT_EQ(GetForegroundWindow(), back.hwnd());
  // Unlike the message-only window, an ordinary one is raised when it becomes the foreground
  // window.
  EXPECT_EQ(GetTopWindow(nullptr), back.hwnd());

  // Destroying it while foreground leaves no window behind as foreground.
  SetForegroundWindow(hidden.hwnd());
  DestroyWindow(hidden.hwnd());
  EXPECT_NE(GetForegroundWindow(), hidden.hwnd());
}

TEST_F(MessageOnlyTest, RegisteredMessagesAreOneIdPerNameWithoutCase) {
  const UINT taskbar = RegisterWindowMessageW(u"TaskbarCreated");
  // Registered messages take ids from 0xC000 to 0xFFFF, above the WM_APP range that the tests use
  // for their own messages.
  EXPECT_GE(taskbar, 0xC000u);
  EXPECT_LE(taskbar, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageW(u"TaskbarCreated"), taskbar);
  EXPECT_EQ(RegisterWindowMessageW(u"TASKBARCREATED"), taskbar);
  const UINT other = RegisterWindowMessageW(u"BrevaloSomethingElse");
  EXPECT_GE(other, 0xC000u);
  EXPECT_NE(other, taskbar);

  // Clears the error left by earlier calls, so the code read below comes from the null name.
  SetLastError(0);
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST_F(MessageOnlyTest, BroadcastsReachTopLevelWindowsOnly) {
  const UINT taskbar = RegisterWindowMessageW(u"TaskbarCreated");
  TestWindow shown(WS_POPUP | WS_VISIBLE);
  TestWindow hidden_top(WS_POPUP | WS_DISABLED);
  TestWindow owned(WS_POPUP, 0, shown.hwnd());
  TestWindow child(WS_CHILD | WS_VISIBLE, 0, shown.hwnd());
  TestWindow message_only(WS_POPUP, 0, HWND_MESSAGE);

  EXPECT_TRUE(PostMessageW(HWND_BROADCAST, taskbar, 3, 4));
  PumpPending();
  SendMessageW(HWND_BROADCAST, taskbar, 5, 6);

  // One posted and one sent broadcast make two. Being invisible, disabled or owned does not
  // exclude a window; being a child or message-only does.
  for (TestWindow* w : {&shown, &hidden_top, &owned}) {
    EXPECT_EQ(w->Count(taskbar), 2);
  }
  EXPECT_EQ(child.Count(taskbar), 0);
  EXPECT_EQ(message_only.Count(taskbar), 0);
}

}  // namespace
}  // namespace sarnovel::platform
