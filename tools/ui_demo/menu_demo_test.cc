// `ui_demo menu` on a real X server, driven with xdotool: the caption menu opens as an
// override-redirect window, its language sub-menu answers a click, and the menu ends with 0 on
// a click on the demo's second window and with 0xFFFF when another program takes the focus.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/testing/x11_driving.h"

namespace {

using namespace std::chrono_literals;
using kit::test::DemoProcess;
using kit::test::Num;
using kit::test::ScreenRect;
using kit::test::Xdo;

// The rectangle at the end of a "WORD ... l t r b" line.
ScreenRect RectIn(const std::string& line, int skip_words) {
  std::istringstream in(line);
  std::string word;
  for (int i = 0; i < skip_words; ++i) in >> word;
  ScreenRect r;
  in >> r.l >> r.t >> r.r >> r.b;
  return r;
}

class UiDemoMenu : public kit::test::X11Screen {
 protected:
  void SetUp() override {
    X11Screen::SetUp();
    kit::test::RequireTools({"xdotool"});
  }
  // Starts the demo, right-clicks its main window and waits for the menu's first level.
  void OpenMenu(DemoProcess& demo) {
    main_ = RectIn(demo.WaitFor("rect main ", 20s), 2);
    second_ = RectIn(demo.WaitFor("rect second ", 20s), 2);
    ASSERT_EQ(demo.WaitFor("ready", 20s), "ready");
    std::this_thread::sleep_for(300ms);
    Xdo("mousemove " + Num(main_.cx()) + " " + Num(main_.cy()) + " click 3");
    ASSERT_FALSE(demo.WaitFor("level 0 ", 20s).empty()) << demo.Transcript();
    std::vector<std::pair<::Window, ScreenRect>> popups;
    ASSERT_TRUE(Eventually([&] { return (popups = MenuPopups()).size() == 1; })) << "an override-redirect menu";
    const ScreenRect level = RectIn(demo.WaitFor("level 0 ", 1s), 2);
    EXPECT_EQ(popups[0].second.l, level.l);
    EXPECT_EQ(popups[0].second.t, level.t);
    EXPECT_EQ(level.l, main_.cx()) << "at the pointer";
  }
  // Override-redirect windows but the demo's second window (never activated, so one too).
  std::vector<std::pair<::Window, ScreenRect>> MenuPopups() {
    std::vector<std::pair<::Window, ScreenRect>> out;
    for (const auto& p : Popups())
      if (p.second.l != second_.l || p.second.t != second_.t) out.push_back(p);
    return out;
  }
  ScreenRect main_, second_;
};

TEST_F(UiDemoMenu, ListPrintsTheIdsOfBothLevels) {
  DemoProcess demo({"menu", "--list"});
  EXPECT_EQ(demo.Exit(20s), 0);
  const std::vector<std::string> lines = demo.Lines();
  ASSERT_EQ(lines.size(), 24u) << demo.Transcript();
  EXPECT_EQ(lines[0], "id 1");
  EXPECT_EQ(lines[3], "id 50");
  EXPECT_EQ(lines[4], "id 2052");
}

TEST_F(UiDemoMenu, TheLanguageSubMenuAnswersAClickOnItsThirdItem) {
  DemoProcess demo({"menu"});
  OpenMenu(demo);
  const ScreenRect language = RectIn(demo.WaitFor("item 50 ", 5s), 2);
  Xdo("mousemove " + Num(language.cx()) + " " + Num(language.cy()) + " click 1");
  ASSERT_FALSE(demo.WaitFor("level 50 ", 20s).empty()) << demo.Transcript();
  ASSERT_TRUE(Eventually([&] { return MenuPopups().size() == 2; })) << "the sub-menu shows";
  // The sub-menu's items follow its level line.
  std::string third;
  ASSERT_TRUE(Eventually(
      [&] {
        const std::vector<std::string> lines = demo.Lines();
        for (size_t i = 0; i < lines.size(); ++i)
          if (lines[i].rfind("level 50 ", 0) == 0 && i + 3 < lines.size()) third = lines[i + 3];
        return !third.empty();
      },
      5s));
  EXPECT_EQ(third.rfind("item 1033 ", 0), 0u) << third;
  Screenshot("ui_demo_menu_language.png");
  const ScreenRect item = RectIn(third, 2);
  Xdo("mousemove " + Num(item.cx()) + " " + Num(item.cy()) + " click 1");
  EXPECT_EQ(demo.WaitFor("command ", 20s), "command 1033") << demo.Transcript();
  EXPECT_EQ(demo.Exit(20s), 0);
}

TEST_F(UiDemoMenu, AClickOnTheSecondWindowEndsWithZeroAndThenReachesIt) {
  DemoProcess demo({"menu"});
  OpenMenu(demo);
  Xdo("mousemove " + Num(second_.cx()) + " " + Num(second_.cy()) + " click 1");
  ASSERT_EQ(demo.WaitFor("second click", 20s), "second click") << demo.Transcript();
  const std::vector<std::string> lines = demo.Lines();
  size_t command = lines.size(), click = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("command ", 0) == 0 && command == lines.size()) command = i;
    if (lines[i] == "second click" && click == lines.size()) click = i;
  }
  ASSERT_LT(command, lines.size()) << demo.Transcript();
  EXPECT_EQ(lines[command], "command 0");
  EXPECT_LT(command, click) << "the menu ends before the click reaches its window";
  EXPECT_TRUE(Eventually([&] { return MenuPopups().empty(); }));
}

TEST_F(UiDemoMenu, AnotherProgramTakingTheFocusEndsWith0xFFFF) {
  DemoProcess demo({"menu"});
  OpenMenu(demo);
  const ::Window other = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 700, 400, 200, 150, 0, 0, 0x808080);
  XStoreName(dpy_, other, "another program");
  XMapWindow(dpy_, other);
  XFlush(dpy_);
  ASSERT_TRUE(Eventually([&] { return Attributes(other).map_state == IsViewable; }));
  Xdo("windowfocus --sync " + Num(static_cast<long>(other)));
  EXPECT_EQ(demo.WaitFor("command ", 20s), "command 65535") << demo.Transcript();
  EXPECT_TRUE(Eventually([&] { return MenuPopups().empty(); }));
  XDestroyWindow(dpy_, other);
  XFlush(dpy_);
}

}  // namespace
