// `ui_demo ball` on a real X server (1280 by 800), driven with xdotool and looked at with
// xwininfo: the ball starts at the top right, docks at the right edge with 10 pixels left on
// screen once the pointer leaves it, and a right click opens its menu.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "kit/testing/x11_driving.h"

namespace {

using namespace std::chrono_literals;
using kit::test::DemoProcess;
using kit::test::Num;
using kit::test::ScreenRect;
using kit::test::Xdo;

class UiDemoBall : public kit::test::X11Screen {
 protected:
  void SetUp() override {
    X11Screen::SetUp();
    kit::test::RequireTools({"xdotool", "xwininfo"});
  }
  // The demo's visible window of the ball's size.
  ::Window BallWindow() {
    std::istringstream ids(kit::test::Capture("xdotool search --onlyvisible --class UiDemoHost"));
    for (std::string id; std::getline(ids, id);) {
      if (id.empty()) continue;
      const ::Window w = std::stoul(id);
      const ScreenRect r = RectOnScreen(w);
      if (r.r - r.l == 178 && r.b - r.t == 80) return w;
    }
    return 0;
  }
  // The ball's left edge on the screen, as xwininfo reports it.
  int LeftOnScreen(::Window w) {
    std::istringstream out(kit::test::Capture("xwininfo -id " + Num(static_cast<long>(w))));
    for (std::string line; std::getline(out, line);) {
      const std::string key = "Absolute upper-left X:";
      const size_t at = line.find(key);
      if (at != std::string::npos) return std::stoi(line.substr(at + key.size()));
    }
    return -100000;
  }
};

TEST_F(UiDemoBall, DocksAtTheRightEdgeAndOpensItsMenu) {
  const ScreenRect screen = RectOnScreen(DefaultRootWindow(dpy_));
  ASSERT_EQ(screen.r - screen.l, 1280);
  DemoProcess demo({"ball"});
  const std::string placed = demo.WaitFor("rect ball ", 20s);
  ASSERT_EQ(placed, "rect ball 1092 60 1270 140") << demo.Transcript();
  ASSERT_EQ(demo.WaitFor("ready", 20s), "ready");
  ::Window ball = 0;
  ASSERT_TRUE(Eventually([&] { return (ball = BallWindow()) != 0; }, 10s)) << "the ball's window";
  ASSERT_TRUE(Eventually([&] { return LeftOnScreen(ball) == 1092; }, 10s));

  // Dragged 5 pixels to the right: its right edge is in the right zone. Held, it stays put.
  Xdo("mousemove 1180 100 mousedown 1");
  std::this_thread::sleep_for(200ms);
  for (int i = 0; i < 5; ++i) {
    Xdo("mousemove_relative -- 1 0");
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(Eventually([&] { return LeftOnScreen(ball) == 1097; }, 10s)) << LeftOnScreen(ball);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(LeftOnScreen(ball), 1097) << "the held ball does not move by itself";
  Xdo("mouseup 1");
  // Under the pointer it sits flush with the edge; once the pointer leaves, 10 pixels remain.
  EXPECT_TRUE(Eventually([&] { return LeftOnScreen(ball) == 1280 - 178; }, 10s)) << LeftOnScreen(ball);
  Xdo("mousemove 400 400");
  EXPECT_TRUE(Eventually([&] { return LeftOnScreen(ball) == 1270; }, 10s)) << LeftOnScreen(ball);
  Screenshot("ui_demo_ball_docked");

  // Back over the visible strip it slides out; a right click opens the menu at the pointer.
  Xdo("mousemove 1275 100");
  EXPECT_TRUE(Eventually([&] { return LeftOnScreen(ball) == 1280 - 178; }, 10s)) << LeftOnScreen(ball);
  Xdo("mousemove 1200 100 click 3");
  ASSERT_TRUE(Eventually([&] { return !Popups().empty(); }, 10s)) << "the menu shows";
  Screenshot("ui_demo_ball_menu");
  Xdo("key Escape");
  EXPECT_EQ(demo.WaitFor("command 0", 10s), "command 0") << demo.Transcript();
}

}  // namespace
