/*
 * Exercises the layer's timers against a hand-driven clock: each fixture test sets a timer, moves
 * the clock forward and looks at which WM_TIMER messages the calling thread's queue then yields.
 * Nothing waits for real time except the blocked-loop test, which sleeps briefly on a second
 * thread, and the last test, which leaves the real clock in place. SetTimer and the message reads
 * must share a thread, since timers belong to the thread that owns them.
 */
#include "platform/win/timer.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/os/win_error.h"
#include "platform/win/test_window.h"

namespace sarnovel::platform {
namespace {

using testing::TestWindow;

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::PumpPending();  // nothing left over from earlier tests in this process
    // The layer holds this pointer until TearDown clears it, which happens before clock_ is
    // destroyed.
    SetLayerClockForTesting(&clock_);
  }
  void TearDown() override { SetLayerClockForTesting(nullptr); }

  // The next WM_TIMER waiting, or 0.
  UINT_PTR TakeTimer(HWND hwnd = nullptr) {
    MSG msg;
    // The WM_TIMER to WM_TIMER filter skips other messages. Returning 0 for "none" works because
    // the tests that call this use nonzero timer ids.
    if (!PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE)) return 0;
    return msg.wParam;
  }

  FakeClock clock_;
};

TEST_F(TimerTest, FiresWhenTheClockReachesItAndNeverInABurst) {
  TestWindow window;
  EXPECT_EQ(SetTimer(window.hwnd(), 7, 100, nullptr), 7u);
  clock_.Advance(99);
  EXPECT_EQ(TakeTimer(), 0u);
  clock_.Advance(1);
  EXPECT_EQ(TakeTimer(), 7u);
  EXPECT_EQ(TakeTimer(), 0u) << "taking it moves the next due time";
  // The clock goes from 100 to 450, past the due times 200, 300 and 400.
  clock_.Advance(350);  // three periods late: still one WM_TIMER
  EXPECT_EQ(TakeTimer(), 7u);
  EXPECT_EQ(TakeTimer(), 0u);
  // At 550 it fires again, so catching up left the next due time no later than one period after
  // the late take.
  clock_.Advance(100);
  EXPECT_EQ(TakeTimer(), 7u);
}

TEST_F(TimerTest, PostedMessagesComeBeforeDueTimers) {
  TestWindow window;
  SetTimer(window.hwnd(), 1, 10, nullptr);
  // The timer is due before the post is made, so arrival order alone would put WM_TIMER first.
  clock_.Advance(10);
  PostMessageW(window.hwnd(), WM_APP, 0, 0);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_APP);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
}

// A TIMERPROC is a plain function pointer and cannot capture, so the count is global and the test
// resets it.
int g_proc_calls = 0;
void GlobalCountingProc(HWND, UINT, UINT_PTR, DWORD) { ++g_proc_calls; }

TEST_F(TimerTest, ThreadTimersGetTheirOwnIdsAndCallTheirProcedure) {
  g_proc_calls = 0;
  UINT_PTR a = SetTimer(nullptr, 0, 50, &GlobalCountingProc);
  UINT_PTR b = SetTimer(nullptr, 0, 50, &GlobalCountingProc);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  // Setting it again moves its due time from 50 to 80, so only b is due at 50.
  EXPECT_EQ(SetTimer(nullptr, a, 80, &GlobalCountingProc), a) << "an existing id is replaced";
  clock_.Advance(50);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, b);
  // With no window to receive the message, dispatching it is what calls the timer procedure.
  DispatchMessageW(&msg);
  EXPECT_EQ(g_proc_calls, 1);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(KillTimer(nullptr, a));
  EXPECT_TRUE(KillTimer(nullptr, b));
  EXPECT_FALSE(KillTimer(nullptr, b));
}

TEST_F(TimerTest, KillingOrDestroyingTheWindowStopsIt) {
  auto window = std::make_unique<TestWindow>();
  HWND hwnd = window->hwnd();
  SetTimer(hwnd, 1, 10, nullptr);
  SetTimer(hwnd, 2, 10, nullptr);
  EXPECT_TRUE(KillTimer(hwnd, 1));
  clock_.Advance(10);
  EXPECT_EQ(TakeTimer(), 2u);
  // Timer 2 would be due again at 20; destroying its window must take the timer along.
  window.reset();
  clock_.Advance(10);
  EXPECT_EQ(TakeTimer(), 0u);
}

TEST_F(TimerTest, ElapseBelowTheMinimumIsRaisedToIt) {
  TestWindow window;
  SetTimer(window.hwnd(), 1, 0, nullptr);
  clock_.Advance(USER_TIMER_MINIMUM - 1);
  EXPECT_EQ(TakeTimer(), 0u);
  clock_.Advance(1);
  EXPECT_EQ(TakeTimer(), 1u);
}

TEST_F(TimerTest, OnlyTheOwningThreadSetsTimersOnAWindow) {
  TestWindow window;
  std::thread([&] {
    EXPECT_EQ(SetTimer(window.hwnd(), 1, 10, nullptr), 0u);
    // Read on the thread that made the failing call.
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  }).join();
}

TEST_F(TimerTest, ABlockedLoopWakesWhenTheClockPassesTheDueTime) {
  TestWindow window;
  SetTimer(window.hwnd(), 3, 1000, nullptr);
  std::thread mover([&] {
    // Gives the main thread time to block in GetMessageW. If the clock moves first, the timer is
    // simply due already and the test still holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock_.Advance(1000);
  });
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 3u);
  mover.join();
}

// TEST rather than TEST_F, so no fake clock is installed.
TEST(RealClockTimerTest, FiresOnTheMonotonicClock) {
  TestWindow window;
  // Read before setting: a thread preempted between the two calls would otherwise start late.
  const uint64_t start = LayerTickCountMs();
  SetTimer(window.hwnd(), 4, 20, nullptr);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  // Allows one millisecond less than the 20 asked for.
  EXPECT_GE(LayerTickCountMs() - start, 19u);
}

}  // namespace
}  // namespace sarnovel::platform
