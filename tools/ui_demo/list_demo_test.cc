// `ui_demo list` on a real X server, driven with xdotool as a person would: a rubber band over
// five rows, then a drag of the selection to another place. The demo prints what happened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "kit/testing/x11_driving.h"

namespace {

using namespace std::chrono_literals;

TEST(UiDemoList, ABandOverFiveRowsThenADragOfThemPrintSelectionAndDropIndex) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  kit::test::RequireTools({"xdotool"});
  if (HasFatalFailure()) return;
  kit::test::DemoProcess demo({"list", "--rows", "100000"});
  std::istringstream rows(demo.WaitFor("rows ", 20s));
  std::string word;
  int l = 0, t = 0, r = 0, b = 0;
  rows >> word >> l >> t >> r >> b;
  ASSERT_GT(b, t);
  std::istringstream pitch_line(demo.WaitFor("pitch ", 20s));
  int pitch = 0;
  pitch_line >> word >> pitch;
  ASSERT_GT(pitch, 0);
  ASSERT_EQ(demo.WaitFor("ready", 20s), "ready");
  std::this_thread::sleep_for(300ms);
  auto row_y = [&](int row, int offset) { return std::to_string(t + row * pitch + offset); };
  const std::string x = std::to_string(l + 30);

  // A band from row 2 to row 6.
  kit::test::Xdo("mousemove " + x + " " + row_y(2, pitch / 2));
  kit::test::Xdo("mousedown 1");
  for (int step = 3; step <= 6; ++step) kit::test::Xdo("mousemove " + x + " " + row_y(step, pitch / 2));
  kit::test::Xdo("mouseup 1");
  EXPECT_EQ(demo.WaitFor("selection ", 20s), "selection 2-6") << demo.Transcript();
  const size_t seen = demo.LineCount();

  // Press on a selected row, hold past the drag delay, drop over the lower half of row 10.
  kit::test::Xdo("mousemove " + x + " " + row_y(4, pitch / 2));
  kit::test::Xdo("mousedown 1");
  std::this_thread::sleep_for(250ms);
  kit::test::Xdo("mousemove " + x + " " + row_y(7, pitch / 2));
  kit::test::Xdo("mousemove " + x + " " + row_y(10, pitch - 4));
  kit::test::Xdo("mouseup 1");
  EXPECT_EQ(demo.WaitFor("drop ", 20s, seen), "drop 11") << demo.Transcript();
}

}  // namespace
