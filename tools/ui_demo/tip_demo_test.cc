// `ui_demo tip` and `ui_demo toast` on a real X server: the tip dialog answers Enter, n and
// Esc with 1, 2 and 8; the toast is an override-redirect window that leaves the focus where it
// was and goes away after its lifetime.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "kit/testing/x11_driving.h"

namespace {

using namespace std::chrono_literals;
using kit::test::DemoProcess;
using kit::test::Num;
using kit::test::ScreenRect;
using kit::test::Xdo;

// Skips two words, then reads four edges: "rect tip 10 20 340 200" gives l 10, t 20, r 340, b 200,
// so a width of 330.
ScreenRect RectIn(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word >> word;  // "rect NAME"
  ScreenRect r;
  in >> r.l >> r.t >> r.r >> r.b;
  return r;
}

class UiDemoTip : public kit::test::X11Screen {
 protected:
  void SetUp() override {
    X11Screen::SetUp();
    // A fatal failure here, in SetUp, keeps the test body from running, so the tests need no check
    // of their own.
    kit::test::RequireTools({"xdotool"});
  }
  ::Window Focus() {
    ::Window w = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &w, &revert);
    return w;
  }
};

TEST_F(UiDemoTip, EnterNAndEscEndTheDialogWithOneTwoAndEight) {
  struct Case {
    const char* key;
    int code;
  } cases[] = {{"Return", 1}, {"n", 2}, {"Escape", 8}};
  bool shot = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The answer is the process's exit code, so each key needs a fresh demo.
    DemoProcess demo({"tip", "--title", "Stop the scan?", "--line", "The scan has not finished yet.", "--line",
                      "Files found so far stay in the report."});
    const ScreenRect tip = RectIn(demo.WaitFor("rect tip ", 20s));
    ASSERT_TRUE(demo.Saw("ready", 20s)) << demo.Transcript();
    EXPECT_GE(tip.r - tip.l, 320);
    ::Window w = 0;
    // The question mark is escaped because the name is a pattern: bare, it would only make the "n"
    // optional and the title would not match.
    ASSERT_TRUE(Eventually([&] { return (w = WindowNamed("^Stop the scan\\?$")) != 0; }, 10s));
    ASSERT_TRUE(Eventually([&] { return Attributes(w).map_state == IsViewable; }, 10s));
    if (!shot) {
      Screenshot("ui_demo_tip.png");
      shot = true;
    }
    // The key goes to whichever window has the focus, so the dialog must have it first. X refuses
    // the focus to a window that is not viewable, hence the wait above.
    Xdo("windowfocus --sync " + Num(static_cast<long>(w)));
    Xdo("key " + std::string(c.key));
    EXPECT_EQ(demo.Exit(20s), c.code) << demo.Transcript();
  }
}

TEST_F(UiDemoTip, TheQevDialogShowsItsWarningIcon) {
  DemoProcess demo({"tip", "--theme", "qev", "--title", "Close Brevalo?", "--line", "A scan is still running."});
  const ScreenRect tip = RectIn(demo.WaitFor("rect tip ", 20s));
  ASSERT_TRUE(demo.Saw("ready", 20s)) << demo.Transcript();
  ::Window w = 0;
  ASSERT_TRUE(Eventually([&] { return (w = WindowNamed("^Close Brevalo\\?$")) != 0; }, 10s));
  // The amber disc: 7 px shadow ring, icon at 24,24 of the caption, 24 px wide.
  ASSERT_TRUE(Eventually([&] {
    // Samples tip.l + 35, tip.t + 43: 4 px inside the icon's left edge and halfway down its 24 px.
    const uint32_t px = ScreenPixel(tip.l + 7 + 24 + 4, tip.t + 7 + 24 + 12);
    // High red with low blue: 0xFFB000 passes, while white fails on its blue of 0xFF.
    return ((px >> 16) & 0xFF) > 0xE0 && (px & 0xFF) < 0x40;
  }));
  Screenshot("ui_demo_tip_qev.png");
  Xdo("windowfocus --sync " + Num(static_cast<long>(w)));
  Xdo("key Escape");
  EXPECT_EQ(demo.Exit(20s), 8) << demo.Transcript();
}

class UiDemoToast : public UiDemoTip {};

TEST_F(UiDemoToast, ShowsWithoutTakingTheFocusAndGoesAway) {
  DemoProcess demo({"toast"});
  const ScreenRect main = RectIn(demo.WaitFor("rect main ", 20s));
  ::Window host = 0;
  ASSERT_TRUE(Eventually([&] { return (host = WindowNamed("^Brevalo toast demo$")) != 0; }, 10s));
  // The toast comes about a second after the main window's line, so the focus has to be placed and
  // noted before then.
  Xdo("windowfocus --sync " + Num(static_cast<long>(host)));
  const ::Window focus = Focus();
  const ScreenRect toast = RectIn(demo.WaitFor("rect toast ", 20s));
  ASSERT_TRUE(demo.Saw("ready", 20s)) << demo.Transcript();
  EXPECT_EQ(Focus(), focus) << "showing took no focus";
  std::vector<std::pair<::Window, ScreenRect>> popups;
  ASSERT_TRUE(Eventually([&] { return (popups = Popups()).size() == 1; }, 5s)) << demo.Transcript();
  EXPECT_EQ(popups[0].second.l, toast.l);
  EXPECT_EQ(popups[0].second.t, toast.t);
  // One pixel of slack covers the rounding when a width is halved.
  EXPECT_NEAR(toast.cx(), main.cx(), 1) << "centred over the window";
  Screenshot("ui_demo_toast.png");
  ASSERT_TRUE(demo.Saw("hidden", 20s)) << demo.Transcript();
  EXPECT_TRUE(Eventually([&] { return Popups().empty(); }));
  // The demo stays up three seconds after "hidden", so its window still exists to hold the focus
  // here.
  EXPECT_EQ(Focus(), focus) << "the focus stayed";
  EXPECT_EQ(demo.Exit(20s), 0);
}

}  // namespace
