/*
 * Checks monitor look-ups against a fixed layout of two screens, and the repair of lists that are
 * empty or name no primary. The fixture installs the layout before each test; results are compared
 * by work area, which differs between the two screens.
 */
#include "platform/win/monitor.h"

#include <gtest/gtest.h>

#include "platform/win/test_window.h"

namespace sarnovel::platform {
namespace {

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A secondary monitor left of the primary one, with a task bar on the primary.
    SetMonitors({{{-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}, false}, {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}});
  }
  // The list is shared by the whole process, so the default screen is put back for later tests.
  void TearDown() override { SetMonitors({}); }

  // The record's cbSize is already set by its default initialiser, which GetMonitorInfoW requires.
  static RECT WorkOf(HMONITOR m) {
    MONITORINFO info;
    EXPECT_TRUE(GetMonitorInfoW(m, &info));
    return info.rcWork;
  }
};

TEST_F(MonitorTest, PointsAndRectanglesFindTheirMonitor) {
  const RECT left_work{-1280, 0, 0, 1024};
  const RECT primary_work{0, 0, 1920, 1040};
  // The second case has 300 units of width on the left monitor and 100 on the primary. For the far
  // left one, the centre x of -4950 is 3670 from the left monitor and 4950 from the primary.
  struct Case {
    const char* name;
    RECT rect;
    DWORD flags;
    const RECT* work;  // null: no monitor
  } cases[] = {
      {"inside the primary", {100, 100, 200, 200}, MONITOR_DEFAULTTONULL, &primary_work},
      {"mostly on the left monitor", {-300, 0, 100, 100}, MONITOR_DEFAULTTONULL, &left_work},
      {"off screen, no default", {5000, 5000, 5100, 5100}, MONITOR_DEFAULTTONULL, nullptr},
      {"off screen, primary", {-5000, 0, -4900, 100}, MONITOR_DEFAULTTOPRIMARY, &primary_work},
      {"off screen, nearest", {-5000, 0, -4900, 100}, MONITOR_DEFAULTTONEAREST, &left_work},
      {"right of the primary, nearest", {1950, 500, 2000, 600}, MONITOR_DEFAULTTONEAREST, &primary_work},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HMONITOR m = MonitorFromRect(&c.rect, c.flags);
    if (c.work == nullptr) {
      EXPECT_EQ(m, nullptr);
    } else {
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(WorkOf(m), *c.work);
    }
  }
  // The edge x = 0 belongs to the primary, so -1 is the left monitor's last column.
  EXPECT_EQ(WorkOf(MonitorFromPoint({-1, 5}, MONITOR_DEFAULTTONULL)), left_work);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
}

TEST_F(MonitorTest, WindowsFindTheMonitorTheyMostlyCover) {
  // Only 200 units of the width lie left of x = 0, so the primary has the larger share.
  testing::TestWindow window(WS_POPUP, 0, nullptr, u"", {-200, 10, 800, 300});
  EXPECT_EQ(WorkOf(MonitorFromWindow(window.hwnd(), MONITOR_DEFAULTTONULL)), (RECT{0, 0, 1920, 1040}));
  MoveWindow(window.hwnd(), 9000, 9000, 10, 10, TRUE);
  EXPECT_EQ(MonitorFromWindow(window.hwnd(), MONITOR_DEFAULTTONULL), nullptr);
  MONITORINFO info;
  // Too small for the record, so the call must fail although the monitor exists.
  info.cbSize = 8;
  EXPECT_FALSE(GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
  EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(99), &info));
}

TEST_F(MonitorTest, AListWithoutPrimaryMakesTheFirstOnePrimary) {
  SetMonitors({{{0, 0, 100, 100}, {0, 0, 100, 90}, false}, {{100, 0, 200, 100}, {100, 0, 200, 100}, false}});
  auto list = GetMonitors();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].primary);
  EXPECT_FALSE(list[1].primary);
  // An empty list brings back the single default screen, 1080 high.
  SetMonitors({});
  EXPECT_EQ(GetMonitors().size(), 1u);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
}

}  // namespace
}  // namespace sarnovel::platform
