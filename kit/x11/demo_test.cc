// kit_demo on a real X server, driven as a person would: xdotool clicks and keys, xwininfo and
// xprop look at its window, import keeps a screenshot, xclip reads its clipboard, trayer hosts
// its tray icon. The demo prints what it did; the tests read those lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/testing/x11_driving.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

using kit::test::Capture;
using kit::test::Sh;
using kit::test::Xdo;
using Rect = kit::test::ScreenRect;
using Demo = kit::test::DemoProcess;

// Handed to FocusInsDuring as the action when focus notices are to be counted while the test
// itself sends no input.
const auto kNothing = [] {};

class KitDemo : public kit::test::X11Screen {};

// Compared for equality with pixels read off the screen, so it has to be exactly the colour the
// demo paints on the marker of the selected navigation item.
constexpr uint32_t kAccent = 0x3070FF;

TEST_F(KitDemo, NavigationClickMovesTheMarkerOnScreen) {
  Demo demo({"--rows", "40"});
  ASSERT_TRUE(demo.Saw("ready"));
  const Rect large = demo.RectOf("nav_large"), large_marker = demo.RectOf("nav_large_marker"),
             junk_marker = demo.RectOf("nav_junk_marker");
  // Establishes the starting state: the junk item is the selected one. Without this the later
  // check that its marker has gone would prove nothing. It is polled, since the "ready" line and
  // the painted pixels reach the test by separate ways.
  ASSERT_TRUE(Eventually([&] { return ScreenPixel(junk_marker.cx(), junk_marker.cy()) == kAccent; }));
  EXPECT_NE(ScreenPixel(large_marker.cx(), large_marker.cy()), kAccent);
  Xdo("mousemove " + std::to_string(large.cx()) + " " + std::to_string(large.cy()) + " click 1");
  ASSERT_TRUE(demo.Saw("nav nav_large"));
  EXPECT_TRUE(Eventually([&] { return ScreenPixel(large_marker.cx(), large_marker.cy()) == kAccent; }));
  // Read once, without polling, so it counts on the old marker being cleared by the time the new
  // one shows.
  EXPECT_NE(ScreenPixel(junk_marker.cx(), junk_marker.cy()), kAccent) << "the junk marker is gone";
  Screenshot("demo_nav_large.png");
  Xdo("key ctrl+w");
  // The demo's exit status tells how it ended: these tests expect 3 after a close, 0 after a
  // headless snapshot and 2 for a bad argument.
  EXPECT_EQ(demo.Exit(), 3);
}

TEST_F(KitDemo, TheCaptionMovesTheWindowAndItsEdgesSizeIt) {
  Demo demo({});
  ASSERT_TRUE(demo.Saw("ready"));
  ::Window main = 0;
  // The predicate stores the window it finds in main, and the test against 0 comes first, so
  // Attributes is not asked about a window that is not there yet.
  ASSERT_TRUE(Eventually([&] { return (main = MainWindow()) != 0 && Attributes(main).map_state == IsViewable; }));
  CheckCaptionMoveAndEdgeResize(main, 800, 520, "demo");
  Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(), 3);
}

TEST_F(KitDemo, TheCloseQuestionTakesItsFirstClickAndIsModal) {
  Demo demo({"--confirm-close", "--raise-during-question"});
  CheckCloseQuestion(demo, "demo");
}

TEST_F(KitDemo, EndsWithThreeOnCtrlWCloseButtonAndWindowManagerClose) {
  const std::string ways[] = {"ctrl+w", "close button", "WM_DELETE_WINDOW"};
  for (const std::string& way : ways) {
    SCOPED_TRACE(way);
    // Every way of closing ends the process, so each turn starts its own demo. Being local to the
    // loop body, it is destroyed before the next one starts.
    Demo demo({});
    ASSERT_TRUE(demo.Saw("ready"));
    ::Window main = 0;
    ASSERT_TRUE(Eventually([&] { return (main = MainWindow()) != 0 && Attributes(main).map_state == IsViewable; }));
    if (way == "ctrl+w") {
      Xdo("key ctrl+w");
    } else if (way == "close button") {
      const Rect close = demo.RectOf("btn_close");
      Xdo("mousemove " + std::to_string(close.cx()) + " " + std::to_string(close.cy()) + " click 1");
    } else {
      AskToClose(main);
    }
    EXPECT_EQ(demo.Exit(), 3);
  }
}

TEST_F(KitDemo, CaptionButtonsAndDoubleClickMaximiseRestoreAndMinimise) {
  Demo demo({});
  ASSERT_TRUE(demo.Saw("ready"));
  ::Window main = 0;
  ASSERT_TRUE(Eventually([&] { return (main = MainWindow()) != 0 && Attributes(main).map_state == IsViewable; }));
  // A decimal id; xprop and xwininfo accept that as well as hexadecimal.
  const std::string id = std::to_string(main);

  const std::string props = Capture("xprop -id " + id + " _MOTIF_WM_HINTS WM_NORMAL_HINTS _NET_WM_ICON");
  EXPECT_NE(props.find("Icon (32 x 32)"), std::string::npos) << props;
  // In the Motif hints a first field of 2 says that the decorations field counts, and the 0 in
  // that third field asks the window manager for no frame.
  EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << props;
  EXPECT_NE(props.find("minimum size: 800 by 520"), std::string::npos) << props;

  // Runs xwininfo afresh on each call, so it can be polled. The offsets 7 and 8 are the lengths of
  // "Width: " and "Height: ". A label that is not found leaves its side at 0, which matches none
  // of the expected sizes.
  auto size = [&] {
    const std::string info = Capture("xwininfo -id " + id);
    int w = 0, h = 0;
    if (auto p = info.find("Width: "); p != std::string::npos) w = std::atoi(info.c_str() + p + 7);
    if (auto p = info.find("Height: "); p != std::string::npos) h = std::atoi(info.c_str() + p + 8);
    return std::make_pair(w, h);
  };
  EXPECT_EQ(size(), std::make_pair(1000, 620));

  const Rect max = demo.RectOf("btn_max");
  Xdo("mousemove " + std::to_string(max.cx()) + " " + std::to_string(max.cy()) + " click 1");
  EXPECT_TRUE(Eventually([&] { return size() == std::make_pair(1280, 800); })) << "the screen's size";
  // Maximised at 0,0: the restore button sits 70 px from the right edge, as in the layout.
  Xdo("mousemove " + std::to_string(1280 - 55) + " 17 click 1");
  EXPECT_TRUE(Eventually([&] { return size() == std::make_pair(1000, 620); })) << "restored";
  // Restoring has to bring back the window's place, not just its size.
  EXPECT_EQ(Attributes(main).x, 60);

  const Rect title = demo.RectOf("caption");
  // Two clicks of button 1, 80 ms apart, have to count as one double click. The point is 300 px in
  // from the caption's left edge.
  Xdo("mousemove " + std::to_string(title.l + 300) + " " + std::to_string(title.cy()) +
      " click --repeat 2 --delay 80 1");
  EXPECT_TRUE(Eventually([&] { return size() == std::make_pair(1280, 800); })) << "a double click on the caption";
  // The maximised window starts at 0,0, so a point in the window is the same point on the screen
  // and the old caption rectangle is not needed.
  Xdo("mousemove 600 17 click --repeat 2 --delay 80 1");
  EXPECT_TRUE(Eventually([&] { return size() == std::make_pair(1000, 620); }));

  // Minimising comes last, because an unmapped window takes no further clicks.
  const Rect min = demo.RectOf("btn_min");
  Xdo("mousemove " + std::to_string(min.cx()) + " " + std::to_string(min.cy()) + " click 1");
  EXPECT_TRUE(Eventually([&] { return Attributes(main).map_state == IsUnmapped; })) << "minimised";
}

TEST_F(KitDemo, WheelScrollsTheListAndTheComboDropsDownAsAPopup) {
  Demo demo({"--rows", "200"});
  ASSERT_TRUE(demo.Saw("ready"));
  // The report of row 0 must be there before the wheel turns: it becomes the first entry of
  // first_rows, the one the later rows are compared with.
  ASSERT_FALSE(demo.WaitFor("rows 0 ").empty());
  const Rect list = demo.RectOf("list");
  // Each notch scrolls on: the first shown row grows with each report, down and back up.
  auto first_rows = [&] {
    std::vector<int> firsts;
    for (const std::string& line : demo.Lines()) {
      // rfind with position 0 is a prefix test. The number starts after the 5 characters of "rows
      // ", and atoi stops at the first character that is not a digit.
      if (line.rfind("rows ", 0) == 0) firsts.push_back(std::atoi(line.c_str() + 5));
    }
    return firsts;
  };
  // X reports the wheel as buttons: 5 is a notch down, 4 a notch up. The pointer stays over the
  // list, so the later notches need no move.
  Xdo("mousemove " + std::to_string(list.cx()) + " " + std::to_string(list.cy()) + " click 5");
  ASSERT_TRUE(Eventually([&] { return first_rows().size() >= 2; })) << "a wheel notch moves the list";
  Xdo("click 5");
  ASSERT_TRUE(Eventually([&] { return first_rows().size() >= 3; }));
  // Copied before scrolling back, so that back() is still a row reached on the way down. The waits
  // above guarantee at least three entries, which makes down[1] valid and back() a later report
  // than it.
  const std::vector<int> down = first_rows();
  EXPECT_EQ(down[0], 0);
  EXPECT_GT(down[1], down[0]);
  EXPECT_GT(down.back(), down[1]);
  Xdo("click 4 click 4");
  EXPECT_TRUE(Eventually([&] { return first_rows().back() == 0; })) << "and back up";

  const Rect combo = demo.RectOf("combo");
  // With no popup open before the click, the single one found afterwards must be the combo's.
  ASSERT_TRUE(Popups().empty());
  Xdo("mousemove " + std::to_string(combo.cx()) + " " + std::to_string(combo.cy()) + " click 1");
  std::vector<std::pair<::Window, Rect>> popups;
  ASSERT_TRUE(Eventually([&] { return (popups = Popups()).size() == 1; })) << "an override-redirect drop-down";
  const Rect drop = popups[0].second;
  // The list may overlap the combo's bottom edge by one pixel, but not cover more of it.
  EXPECT_GE(drop.t, combo.b - 1);
  Screenshot("demo_combo.png");
  // Items are 24 px high: the third is "by date".
  Xdo("mousemove " + std::to_string(drop.cx()) + " " + std::to_string(drop.t + 24 * 2 + 12) + " click 1");
  // The click landed 24 * 2 + 12 = 60 px below the popup's top, the middle of the third item,
  // which runs from 48 to 72.
  EXPECT_TRUE(demo.Saw("combo by date"));
  EXPECT_TRUE(Eventually([&] { return Popups().empty(); }));
  Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(), 3);
}

TEST_F(KitDemo, TrayIconNeedsATrayAndItsMenuReachesTheDemo) {
  {
    // This run has to come before StartTrayer. With no tray the add fails, yet the demo must go on
    // running and close in the usual way.
    Demo demo({"--tray"});
    EXPECT_TRUE(demo.Saw("tray add failed"));
    Xdo("key ctrl+w");
    EXPECT_EQ(demo.Exit(), 3);
  }
  StartTrayer();
  Demo demo({"--tray"});
  ASSERT_TRUE(demo.Saw("tray added"));
  const ::Window icon_window = DockedTrayIcon();
  ASSERT_NE(icon_window, 0u) << "the icon window is embedded in trayer";
  const std::string tree = Capture("xwininfo -tree -id " + std::to_string(icon_window));
  const size_t parent_at = tree.find("Parent window id: ");
  ASSERT_NE(parent_at, std::string::npos) << tree;
  // Cut down to the parent's own line, because xwininfo also writes "(the root window)" on the
  // line about the root, and a search of the whole text would find that one.
  const std::string parent_line = tree.substr(parent_at, tree.find('\n', parent_at) - parent_at);
  EXPECT_EQ(parent_line.find("(the root window)"), std::string::npos) << parent_line;

  int x = 0, y = 0;
  ::Window child;
  // The icon sits inside the tray's window, so its own coordinates say nothing about the screen.
  // This turns the point 8,8 within the icon into the root coordinates xdotool needs.
  XTranslateCoordinates(dpy_, icon_window, DefaultRootWindow(dpy_), 8, 8, &x, &y, &child);
  Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3");
  std::vector<std::pair<::Window, Rect>> popups;
  ASSERT_TRUE(Eventually([&] { return (popups = Popups()).size() == 1; })) << "the tray menu";
  Screenshot("demo_tray_menu.png");
  // Two items of 30 px: the second is "退出程序" (43).
  const Rect menu = popups[0].second;
  // The second item runs from 30 to 60 px below the menu's top, so 45 is its middle.
  Xdo("mousemove " + std::to_string(menu.cx()) + " " + std::to_string(menu.t + 45) + " click 1");
  EXPECT_TRUE(demo.Saw("tray 43"));
  // No ctrl+w is sent here: choosing the menu item must end the demo by itself.
  EXPECT_EQ(demo.Exit(), 3);
}

TEST_F(KitDemo, CopiedTextReachesOtherProgramsAndXftDpiSetsTheScale) {
  {
    Demo demo({"--copy", "清理 1.2 GB"});
    ASSERT_TRUE(demo.Saw("copied"));
    // The demo takes the selection on its next turn of the message loop, which on a loaded
    // machine may come after the line: read until it is served.
    std::string pasted;
    EXPECT_TRUE(Eventually([&] {
      // Assigned within the comparison, so a failure shows the last text read. Errors from xclip
      // are dropped, as it complains for as long as nobody owns the selection.
      return (pasted = Capture("xclip -o -selection clipboard 2>/dev/null")) == "清理 1.2 GB";
    })) << pasted;
    // Closed only after the paste, because an X selection is served by the program that owns it
    // and not stored by the server.
    Xdo("key ctrl+w");
    EXPECT_EQ(demo.Exit(), 3);
  }
  // The resources belong to the X server and outlive the demo, so they are saved first and loaded
  // back once the demo has read them.
  const std::string saved = std::string(KIT_X11_SHOTS) + "/demo_resources.saved";
  ASSERT_EQ(Sh("xrdb -query > " + saved), 0);
  ASSERT_EQ(Sh("echo 'Xft.dpi: 144' | xrdb -merge"), 0);
  Demo demo({});
  const std::string display = demo.WaitFor("display ");
  // Put back as soon as the scale has been reported, before an ASSERT could leave the test early
  // with 144 still set for the demos that follow.
  EXPECT_EQ(Sh("xrdb -load " + saved), 0);
  // 144 * 100 / 96 = 150.
  EXPECT_EQ(display, "display x11 scale 150");
  ASSERT_TRUE(demo.Saw("ready"));
  const Rect caption = demo.RectOf("caption");
  // 34 * 150 / 100 = 51.
  EXPECT_EQ(caption.b - caption.t, 51) << "34 dp at 150";
  Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(), 3);
}

TEST_F(KitDemo, IdleForTenSecondsWakesNothing) {
  Demo demo({"--idle-report", "10"});
  ASSERT_TRUE(demo.Saw("ready"));
  // The report is due after ten seconds, so the wait is given twice that. Input sent meanwhile
  // would wake the loop and spoil the count.
  EXPECT_EQ(demo.WaitFor("idle wakes", 20s), "idle wakes 0");
  // A burst of input afterwards is all handled at once, without any further event.
  const Rect large = demo.RectOf("nav_large"), dup = demo.RectOf("nav_dup"), privacy = demo.RectOf("nav_privacy");
  // One xdotool command carries all three clicks, so they follow each other without a new process
  // starting in between.
  Xdo("mousemove " + std::to_string(large.cx()) + " " + std::to_string(large.cy()) + " click 1 mousemove " +
      std::to_string(dup.cx()) + " " + std::to_string(dup.cy()) + " click 1 mousemove " + std::to_string(privacy.cx()) +
      " " + std::to_string(privacy.cy()) + " click 1");
  EXPECT_TRUE(demo.Saw("nav nav_privacy"));
  // Waits for nothing: clicks are handled in order, so once the last one is reported the two
  // before it must already be in the output.
  EXPECT_TRUE(demo.Saw("nav nav_large", 0ms));
  EXPECT_TRUE(demo.Saw("nav nav_dup", 0ms));
  Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(), 3);
}

// Without a window manager, a tool window shown together with the main one: the X focus stays
// where the last activation put it (the stale FocusIn of the first must not take it back), and
// a click on the other window moves it, and the activation, once.
TEST_F(KitDemo, AToolWindowShownWithTheMainOneLeavesTheFocusBeAndAClickMovesItOnce) {
  Demo demo({"--tool-window"});
  ASSERT_TRUE(demo.Saw("ready"));
  ::Window main = 0, tool = 0;
  ASSERT_TRUE(Eventually([&] { return (main = MainWindow()) != 0 && Attributes(main).map_state == IsViewable; }));
  ASSERT_TRUE(Eventually([&] {
    // The anchors ask for exactly this title, so a window that merely contains it does not match.
    return (tool = WindowNamed("^Brevalo kit demo tool$")) != 0 && Attributes(tool).map_state == IsViewable;
  }));
  ASSERT_TRUE(demo.Saw("tool active"));
  // Counting starts after "tool active", when the start-up activation is over. Any notice within
  // this quiet second would mean the two windows are still passing the focus between them.
  EXPECT_EQ(FocusInsDuring({main, tool}, kNothing, 1s), 0) << demo.Transcript();
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy_, &focus, &revert);
  EXPECT_EQ(focus, tool);

  // Lines up to here belong to the start-up, which has activations of its own; the checks below
  // look only at what the click caused.
  const size_t mark = demo.LineCount();
  const Rect nav = demo.RectOf("nav_large");
  const auto click = [&] {
    Xdo("mousemove " + std::to_string(nav.cx()) + " " + std::to_string(nav.cy()) + " click 1");
  };
  EXPECT_EQ(FocusInsDuring({main, tool}, click, 1s), 1);
  ASSERT_TRUE(demo.Saw("nav nav_large", 10s, mark));
  XGetInputFocus(dpy_, &focus, &revert);
  EXPECT_EQ(focus, main);
  std::vector<std::string> activations;
  const std::vector<std::string> lines = demo.Lines();
  for (size_t i = mark; i < lines.size(); ++i) {
    // "inactive" contains "active", so this one search collects losses and gains alike, in the
    // order printed.
    if (lines[i].find("active") != std::string::npos) activations.push_back(lines[i]);
  }
  // The tool window gives up the activation before the main one takes it, each exactly once.
  EXPECT_EQ(activations, (std::vector<std::string>{"tool inactive", "active"})) << demo.Transcript();
  Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(), 3);
}

TEST_F(KitDemo, HeadlessSnapshotWritesTheFirstPaint) {
  const std::string out = std::string(KIT_X11_SHOTS) + "/demo_headless.png";
  // Removes the picture of an earlier run, which could otherwise pass for this one's.
  std::filesystem::remove(out);
  Demo demo({"--snapshot", out}, /*headless=*/true);
  EXPECT_TRUE(demo.Saw("display headless scale 100"));
  EXPECT_EQ(demo.Exit(), 0);
  EXPECT_GT(std::filesystem::file_size(out), 0u);
  // A row count that is not a number must be refused with status 2.
  Demo bad({"--rows", "many"}, true);
  EXPECT_EQ(bad.Exit(), 2);
}

}  // namespace
