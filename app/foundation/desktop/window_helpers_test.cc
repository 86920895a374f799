/*
 * Runs the window helpers against the platform layer's test windows and a made-up monitor. The
 * fixture resets the input state and sets the monitor before each test, so foreground and centring
 * results do not depend on test order. Cases that need a second thread keep its window alive with
 * a promise or a flag until the checks on it are done. The timing checks use the steady clock,
 * while the helpers measure with the tick count.
 */
#include "app/foundation/desktop/window_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/win/input_state.h"
#include "platform/win/monitor.h"
#include "platform/win/test_window.h"

namespace sarnovel {
namespace {

namespace pw = platform;
using pw::testing::PumpUntil;
using pw::testing::TestWindow;

class WindowHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pw::ResetInputStateForTesting();
    // The work area is 40 shorter than the monitor, so centring on the wrong rectangle would show
    // up as a different y.
    pw::SetMonitors({{{0, 0, 1000, 800}, {0, 0, 1000, 760}, true}});
  }
  void TearDown() override { pw::SetMonitors({}); }
};

TEST_F(WindowHelpersTest, FindingHonoursEmptyNamesAndTheTimeLimit) {
  TestWindow window(pw::WS_POPUP, 0, nullptr, u"Brevalo");
  EXPECT_EQ(FindWindowByNames(u"", u"Brevalo"), window.hwnd());
  // The title matches and the class does not, so this shows that both given names must match.
  EXPECT_EQ(FindWindowByNames(u"NoClass", u"Brevalo"), nullptr);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FindWindowWithTimeout(u"", u"Missing", 0), nullptr);
  // The bound lies under the 100 ms poll interval, so a single sleep would break it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90)) << "a limit of 0 never sleeps";
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(FindWindowWithTimeout(u"", u"Missing", 250), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

TEST_F(WindowHelpersTest, FindingWaitsForAWindowThatAppearsLater) {
  std::promise<void> made;
  std::promise<void> release;
  std::thread maker([&] {
    // The delay makes the first searches miss, so the window has to be found by a later poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    TestWindow late(pw::WS_POPUP, 0, nullptr, u"Late");
    made.set_value();
    // The window belongs to this thread's scope and is destroyed when the lambda ends, so the
    // thread waits here until the search is over.
    release.get_future().wait();
  });
  pw::HWND found = FindWindowWithTimeout(u"", u"Late", 5000);
  // An EXPECT lets the test go on after a miss, so that the thread is still released and joined;
  // destroying a joinable std::thread would end the process.
  EXPECT_NE(found, nullptr);
  release.set_value();
  maker.join();
}

TEST_F(WindowHelpersTest, BringingToFrontRestoresAndActivates) {
  TestWindow back(pw::WS_POPUP | pw::WS_VISIBLE);
  TestWindow front(pw::WS_POPUP | pw::WS_VISIBLE);
  // Minimising this window sends BringWindowToFront through its SC_RESTORE branch, and the other
  // window holds the foreground beforehand.
  pw::ShowWindow(back.hwnd(), pw::SW_MINIMIZE);
  ASSERT_EQ(pw::GetForegroundWindow(), front.hwnd());
  BringWindowToFront(back.hwnd());
  EXPECT_FALSE(pw::IsIconic(back.hwnd()));
  EXPECT_EQ(pw::GetForegroundWindow(), back.hwnd());
  EXPECT_EQ(pw::GetTopWindow(nullptr), back.hwnd());
  EXPECT_TRUE(ActivateWindowAndWait(front.hwnd(), pw::HWND_TOP, 100, nullptr));
  EXPECT_EQ(pw::GetForegroundWindow(), front.hwnd());
  // The number is an invented handle that names no window, so the call returns before touching
  // anything.
  EXPECT_TRUE(ForceForegroundWindow(reinterpret_cast<pw::HWND>(0x12345670)));
}

TEST_F(WindowHelpersTest, BringingToFrontFromAnotherThread) {
  TestWindow mine(pw::WS_POPUP | pw::WS_VISIBLE);
  std::promise<pw::HWND> made;
  std::promise<void> release;
  std::atomic<bool> stop{false};
  std::thread other([&] {
    TestWindow theirs(pw::WS_POPUP | pw::WS_VISIBLE);
    made.set_value(theirs.hwnd());
    // The thread stays in this call until stop is set, which keeps its window in existence
    // throughout the foreground switch.
    PumpUntil([&] { return stop.load(); });
  });
  pw::HWND theirs = made.get_future().get();
  // The foreground window must belong to the other thread here, otherwise TakeForeground would
  // skip attaching the two input queues.
  ASSERT_EQ(pw::GetForegroundWindow(), theirs);
  BringWindowToFront(mine.hwnd());
  EXPECT_EQ(pw::GetForegroundWindow(), mine.hwnd());
  stop = true;
  other.join();
}

TEST_F(WindowHelpersTest, CentringArithmeticAndTheForceFlag) {
  TestWindow window(pw::WS_POPUP, 0, nullptr, u"", {0, 0, 301, 100});
  EXPECT_TRUE(CenterWindowInRect(window.hwnd(), {0, 0, 1000, 500}, false, false));
  pw::RECT r;
  pw::GetWindowRect(window.hwnd(), &r);
  // x = 500 - 301 / 2 = 500 - 150 = 350 and y = 250 - 50 = 200; the right and bottom edges follow
  // from the kept size of 301 by 100.
  EXPECT_EQ(r, (pw::RECT{350, 200, 651, 300}));
  window.ClearLog();
  // The window already sits at the computed place, so without force the call answers false and no
  // WM_MOVE is logged.
  EXPECT_FALSE(CenterWindowInRect(window.hwnd(), {0, 0, 1000, 500}, false, false));
  EXPECT_EQ(window.Count(pw::WM_MOVE), 0);
  EXPECT_TRUE(CenterWindowInRect(window.hwnd(), {0, 0, 1000, 500}, true, true));
  EXPECT_TRUE(CenterWindowOnWorkArea(window.hwnd(), false, false));
  pw::GetWindowRect(window.hwnd(), &r);
  // y comes from the work area: 760 / 2 - 50 = 330, where the full monitor height would give 350.
  EXPECT_EQ(r, (pw::RECT{350, 330, 651, 430}));
  TestWindow reference(pw::WS_POPUP, 0, nullptr, u"", {100, 100, 301, 300});
  EXPECT_TRUE(CenterWindowOnWindow(window.hwnd(), reference.hwnd(), false, false));
  pw::GetWindowRect(window.hwnd(), &r);
  // The reference is 201 wide, so its half is cut to 100, and the window's own half of 150 is
  // taken off: the result is 50.
  EXPECT_EQ(r.left, 100 + 100 - 150);
  // This puts the window far outside the one 1000 by 800 monitor.
  pw::MoveWindow(window.hwnd(), 5000, 5000, 301, 100, pw::TRUE);
  EXPECT_FALSE(CenterWindowOnWorkArea(window.hwnd(), false, false)) << "on no monitor";
}

TEST_F(WindowHelpersTest, ClampRectInside) {
  const pw::RECT bounds{0, 0, 100, 100};
  struct Case {
    const char* name;
    pw::RECT in;
    bool ok;
    // The bottom case is 40 high, so its bottom moves to 100 and its top to 60. The oversized case
    // expects the rectangle back untouched.
    pw::RECT out;
  } cases[] = {
      {"inside stays", {10, 10, 20, 20}, true, {10, 10, 20, 20}},
      {"overhang right shifts left by the overhang", {95, 10, 115, 20}, true, {80, 10, 100, 20}},
      {"left and top edges", {-5, -7, 5, 3}, true, {0, 0, 10, 10}},
      {"bottom", {0, 90, 10, 130}, true, {0, 60, 10, 100}},
      {"wider than the bounds", {0, 0, 101, 10}, false, {0, 0, 101, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pw::RECT r = c.in;
    EXPECT_EQ(ClampRectInside(&r, &bounds), c.ok);
    EXPECT_EQ(r, c.out);
  }
  EXPECT_FALSE(ClampRectInside(nullptr, &bounds));
}

TEST_F(WindowHelpersTest, ScalePercentRoundsHalfUp) {
  struct Case {
    int32_t value, percent, expected;
  } cases[] = {{3, 50, 2}, {-3, 50, -1}, {200, 150, 300}, {1, 0, 0}, {10, 125, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + "*" + std::to_string(c.percent));
    EXPECT_EQ(ScalePercent(c.value, c.percent), c.expected);
  }
}

TEST_F(WindowHelpersTest, OemTexts) {
  const struct {
    std::u16string title;
    std::string oem;
  } cases[] = {
      {u"Brevalo", "Brevalo"}, {u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"} /* CP936 */, {u"\U0001F600", "?"}, {u"", ""}};
  for (const auto& c : cases) {
    TestWindow window(pw::WS_POPUP, 0, nullptr, c.title.c_str());
    EXPECT_EQ(GetWindowTextOfA(window.hwnd()), c.oem);
    EXPECT_EQ(GetClassNameOfA(window.hwnd()), "BrevaloTestWindow");
  }
  EXPECT_EQ(GetWindowTextOfA(nullptr), "");
  EXPECT_EQ(GetClassNameOfA(nullptr), "");
}

TEST_F(WindowHelpersTest, CopyDataRecordsCarryTheirFixedSize) {
  TestWindow window;
  std::vector<pw::COPYDATASTRUCT> seen;
  std::vector<pw::WPARAM> wparams;
  pw::LRESULT answer = 1;
  window.SetHandler([&](pw::HWND, pw::UINT msg, pw::WPARAM wparam, pw::LPARAM lparam) -> std::optional<pw::LRESULT> {
    // An empty optional marks a message this handler does not answer, so that only WM_COPYDATA is
    // recorded.
    if (msg != pw::WM_COPYDATA) return std::nullopt;
    // The structure is copied because the sender keeps it on its stack for the length of the call.
    seen.push_back(*reinterpret_cast<const pw::COPYDATASTRUCT*>(lparam));
    wparams.push_back(wparam);
    return answer;
  });
  unsigned char record[kCopyDataRecordBytes] = {7};
  EXPECT_TRUE(SendCopyDataRecord(record, window.hwnd()));
  // The handler holds answer by reference, so this changes its next reply to zero and the sender
  // must report false.
  answer = 0;
  EXPECT_FALSE(SendCopyDataRecord(record, 42, window.hwnd()));
  ASSERT_EQ(seen.size(), 2u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].dwData, 0u);
    EXPECT_EQ(seen[i].cbData, 536u);
    EXPECT_EQ(seen[i].lpData, record);
    EXPECT_EQ(wparams[i], 0u);
  }
  EXPECT_FALSE(SendCopyDataRecord(record, nullptr));
  EXPECT_FALSE(SendCopyDataRecord(record, 42, nullptr));
  // The count is still two, which shows that the null window calls sent nothing.
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(WindowHelpersTest, TextsByTableAndByMessage) {
  TestWindow window(pw::WS_POPUP, 0, nullptr, std::u16string(300, u'x').c_str());
  // 300 units are cut to 259, since the 260-unit buffer also holds the closing NUL.
  EXPECT_EQ(GetWindowTextOf(window.hwnd()).size(), 259u);
  EXPECT_EQ(GetClassNameOf(window.hwnd()), pw::testing::kTestWindowClass);
  EXPECT_EQ(GetWindowTextOf(nullptr), u"");

  pw::testing::BusyThreadWindow hung(nullptr, u"hung");  // never answers while the caller waits
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(GetWindowTextByMessage(hung.hwnd(), 100), u"");
  // The lower bound shows that the empty text came from waiting out the limit and not from an
  // early failure.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  hung.Release();
  EXPECT_EQ(GetWindowTextByMessage(window.hwnd(), 100).size(), 259u) << "the own thread answers directly";
}

}  // namespace
}  // namespace sarnovel
