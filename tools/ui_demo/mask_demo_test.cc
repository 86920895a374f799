// `ui_demo mask` on a real X server: the modal mask dims the host and nothing else, and the
// dialog's tool tip appears when the pointer rests and goes on a click.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "kit/testing/x11_driving.h"

namespace {

using namespace std::chrono_literals;

class UiDemoMask : public kit::test::X11Screen {};

int Brightness(uint32_t pixel) { return static_cast<int>((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF)); }

TEST_F(UiDemoMask, TheHostIsDimmedInsideItsRectangleOnlyAndTheTipComesAndGoes) {
  kit::test::RequireTools({"xdotool"});
  if (HasFatalFailure()) return;
  const uint32_t outside_before = ScreenPixel(950, 750);
  kit::test::DemoProcess demo({"mask"});
  std::istringstream host_line(demo.WaitFor("host ", 20s));
  std::string word;
  int l = 0, t = 0, r = 0, b = 0;
  host_line >> word >> l >> t >> r >> b;
  EXPECT_EQ(r - l, 800) << demo.Transcript();
  EXPECT_EQ(b - t, 600);
  std::istringstream tip_line(demo.WaitFor("tip ", 20s));
  int tx = 0, ty = 0;
  tip_line >> word >> tx >> ty;
  ASSERT_EQ(demo.WaitFor("ready", 20s), "ready");

  // The host is white; under the mask it is dimmed. The dialog sits in the middle, so a point
  // near the host's corner shows the mask. Outside the host nothing changed.
  EXPECT_TRUE(Eventually([&] { return Brightness(ScreenPixel(l + 20, t + 20)) < 3 * 0xF0; }))
      << std::hex << ScreenPixel(l + 20, t + 20);
  EXPECT_EQ(ScreenPixel(950, 750), outside_before);
  Screenshot("mask");

  kit::test::Xdo("mousemove " + kit::test::Num(tx) + " " + kit::test::Num(ty));
  kit::test::Xdo("mousemove " + kit::test::Num(tx + 2) + " " + kit::test::Num(ty + 1));
  std::this_thread::sleep_for(1s);
  const auto tip_shown = [&] {
    const ::Window w = WindowNamed("^template_stooltipcmn$");
    return w != 0 && Attributes(w).map_state == IsViewable;
  };
  EXPECT_TRUE(Eventually(tip_shown, 3s)) << demo.Transcript();
  Screenshot("mask_tip");
  kit::test::Xdo("click 1");
  EXPECT_TRUE(Eventually([&] { return !tip_shown(); }, 3s));
}

}  // namespace
