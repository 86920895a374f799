// kit_demo under a real window manager (openbox, started for these tests only and ended with
// them), driven through the manager as a person's desktop would: wmctrl and xdotool ask it to
// move, size, maximize, minimize, activate and close, xprop reads what the window tells it,
// and pixels show what the window drew at each size.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kit/testing/x11_driving.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using kit::test::Capture;
using kit::test::Num;
using kit::test::Sh;
using kit::test::Xdo;
using Rect = kit::test::ScreenRect;
using Demo = kit::test::DemoProcess;

const auto kNoAction = [] {};

constexpr uint32_t kCaption = 0x202020, kCaptionButton = 0x303030, kCard = 0xF4F6F8, kWhite = 0xFFFFFF,
                   kDemoAccent = 0x3070FF, kDialogPanel = 0x2E7D32;

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

class KitDemoUnderOpenbox : public kit::test::X11Screen {
 protected:
  // openbox runs for this suite only: the other X11 tests see a screen without a manager.
  static void SetUpTestSuite() {
    XSetErrorHandler(IgnoreErrors);  // a manager's check window may vanish while it is read
    manager_ = kit::test::StartOpenbox();
  }
  static void TearDownTestSuite() {
    kit::test::StopOpenbox(manager_);
    manager_ = -1;
  }
  void SetUp() override {
    kit::test::X11Screen::SetUp();
    ASSERT_TRUE(kit::test::ManagerRunning(dpy_)) << "openbox did not start";
  }
  void TearDown() override {
    if (other_) XDestroyWindow(dpy_, other_);
    kit::test::X11Screen::TearDown();
  }

  // Starts the demo and waits for its main window to be mapped by the manager.
  ::Window Start(Demo& demo) {
    EXPECT_TRUE(demo.Saw("ready"));
    ::Window main = 0;
    EXPECT_TRUE(Eventually([&] { return (main = MainWindow()) != 0 && Attributes(main).map_state == IsViewable; }));
    return main;
  }
  std::string Props(::Window w, const std::string& names) { return Capture("xprop -id " + Num(w) + " " + names); }
  bool HasState(::Window w, const std::string& state) {
    return Props(w, "_NET_WM_STATE").find(state) != std::string::npos;
  }
  void ClickAt(int x, int y) { Xdo("mousemove " + Num(x) + " " + Num(y) + " click 1"); }
  // The window's rectangle once the server holds `want`.
  bool Becomes(::Window w, const Rect& want) {
    return Eventually([&] {
      const Rect r = RectOnScreen(w);
      return r.l == want.l && r.t == want.t && r.r == want.r && r.b == want.b;
    });
  }
  // The demo's window drawn for a client area of `r`: the caption buttons at its right edge,
  // the card reaching 20 px from the right and bottom edges, the white root around it.
  bool LaidOutFor(const Rect& r) {
    return Eventually([&] {
      return ScreenPixel(r.r - 35 + 3, r.t + 5) == kCaptionButton && ScreenPixel(r.r - 3, r.t + 17) == kCaption &&
             ScreenPixel(r.r - 30, r.cy()) == kCard && ScreenPixel(r.r - 30, r.b - 25) == kCard &&
             ScreenPixel(r.r - 10, r.cy()) == kWhite && ScreenPixel(r.r - 3, r.b - 3) == kWhite;
    });
  }
  // Another program's top-level window, mapped through the manager.
  ::Window OpenOtherWindow() {
    other_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 700, 300, 300, 200, 0, 0, 0x808080);
    XStoreName(dpy_, other_, "another program");
    XMapWindow(dpy_, other_);
    XFlush(dpy_);
    EXPECT_TRUE(Eventually([&] { return Attributes(other_).map_state == IsViewable; }));
    return other_;
  }

  static inline pid_t manager_ = -1;
  ::Window other_ = 0;
};

TEST_F(KitDemoUnderOpenbox, MapsWhereAskedUndecoratedWithItsHintsAndTheManagerKeepsItsMinimumSize) {
  Demo demo({});
  const ::Window main = Start(demo);
  ASSERT_NE(main, 0u);
  EXPECT_TRUE(Becomes(main, {60, 40, 1060, 660}));
  const std::string props = Props(main, "_MOTIF_WM_HINTS _NET_WM_NAME WM_CLASS WM_NORMAL_HINTS _NET_FRAME_EXTENTS");
  EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"Brevalo kit demo\""), std::string::npos) << props;
  EXPECT_NE(props.find("WM_CLASS(STRING) = \"brevalo\", \"KitDemoHost\""), std::string::npos) << props;
  EXPECT_NE(props.find("minimum size: 800 by 520"), std::string::npos) << props;
  // Managed (inside the manager's frame) and undecorated: the frame adds nothing around it.
  EXPECT_NE(props.find("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0"), std::string::npos) << props;
  ::Window root, parent, *children = nullptr;
  unsigned int count = 0;
  XQueryTree(dpy_, main, &root, &parent, &children, &count);
  if (children) XFree(children);
  EXPECT_NE(parent, root) << "reparented into the manager's frame";
  EXPECT_TRUE(LaidOutFor({60, 40, 1060, 660}));

  const size_t mark = demo.LineCount();
  ASSERT_EQ(Sh("wmctrl -i -r " + Num(main) + " -e 0,60,40,600,400"), 0);
  EXPECT_TRUE(demo.Saw("size 800 520 restored", 10s, mark)) << "the manager keeps the minimum size";
  EXPECT_TRUE(Becomes(main, {60, 40, 860, 560}));
  EXPECT_TRUE(LaidOutFor({60, 40, 860, 560}));
  Screenshot("wm_minimum_size.png");
  Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(), 3) << demo.Transcript();
}

TEST_F(KitDemoUnderOpenbox, ResizedSmallerLargerAndSmallerAgainLaysOutEverySize) {
  Demo demo({});
  const ::Window main = Start(demo);
  ASSERT_NE(main, 0u);
  const struct { int width, height; } sizes[] = {{900, 560}, {1100, 700}, {850, 540}};
  for (const auto& size : sizes) {
    const std::string name = Num(size.width) + "x" + Num(size.height);
    SCOPED_TRACE(name);
    const size_t mark = demo.LineCount();
    ASSERT_EQ(Sh("wmctrl -i -r " + Num(main) + " -e 0,60,40," + Num(size.width) + "," + Num(size.height)), 0);
    EXPECT_TRUE(demo.Saw("size " + Num(size.width) + " " + Num(size.height) + " restored", 10s, mark));
    const Rect want{60, 40, 60 + size.width, 40 + size.height};
    EXPECT_TRUE(Becomes(main, want));
    EXPECT_TRUE(LaidOutFor(want)) << "caption buttons at the right edge, the card filling the client area";
    Screenshot("wm_resize_" + name + ".png");
  }
  Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(), 3);
}

TEST_F(KitDemoUnderOpenbox, MaximizesAndRestoresThroughTheCaptionAndThroughTheManager) {
  Demo demo({});
  const ::Window main = Start(demo);
  ASSERT_NE(main, 0u);
  const Rect normal{60, 40, 1060, 660}, screen{0, 0, 1280, 800};
  const std::string id = Num(main);
  struct Step {
    const char* how;
    bool maximize;
  };
  const Step steps[] = {{"caption", true},  {"caption", false}, {"manager", true},
                        {"manager", false}, {"manager", true},  {"caption", false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.how) + (step.maximize ? " maximizes" : " restores"));
    const size_t mark = demo.LineCount();
    if (std::string(step.how) == "caption") {
      // The caption's fourth button from the right: maximize, or restore in its place.
      const Rect at = step.maximize ? normal : screen;
      ClickAt(at.r - 55, at.t + 17);
    } else {
      ASSERT_EQ(
          Sh("wmctrl -i -r " + id + " -b " + (step.maximize ? "add" : "remove") + ",maximized_vert,maximized_horz"), 0);
    }
    const Rect want = step.maximize ? screen : normal;
    EXPECT_TRUE(Becomes(main, want));
    EXPECT_TRUE(Eventually([&] {
      return HasState(main, "_NET_WM_STATE_MAXIMIZED_VERT") == step.maximize &&
             HasState(main, "_NET_WM_STATE_MAXIMIZED_HORZ") == step.maximize;
    })) << Props(main, "_NET_WM_STATE");
    // The caption shows the state the manager reports.
    EXPECT_TRUE(demo.Saw(step.maximize ? "caption btn_restore" : "caption btn_max", 10s, mark));
    EXPECT_TRUE(demo.Saw(
        "size " + Num(want.r - want.l) + " " + Num(want.b - want.t) + " " + (step.maximize ? "maximized" : "restored"),
        10s, mark));
    EXPECT_TRUE(LaidOutFor(want));
    if (std::string(step.how) == "manager") {
      Screenshot(std::string("wm_") + (step.maximize ? "maximized" : "restored") + "_by_manager.png");
    }
  }
  Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(), 3);
}

TEST_F(KitDemoUnderOpenbox, MinimizedThroughTheCaptionOrTheManagerComesBackWithWmctrlActivate) {
  Demo demo({});
  const ::Window main = Start(demo);
  ASSERT_NE(main, 0u);
  const std::string id = Num(main);
  const Rect junk_marker = demo.RectOf("nav_junk_marker"), large = demo.RectOf("nav_large");
  for (const std::string how : {"caption", "manager"}) {
    SCOPED_TRACE(how);
    size_t mark = demo.LineCount();
    if (how == "caption") {
      const Rect min = demo.RectOf("btn_min");
      ClickAt(min.cx(), min.cy());
    } else {
      Xdo("windowminimize " + id);
    }
    EXPECT_TRUE(demo.Saw("size 0 0 minimized", 10s, mark)) << "the host is told";
    EXPECT_TRUE(Eventually([&] { return Attributes(main).map_state == IsUnmapped; }));
    EXPECT_TRUE(Eventually([&] { return HasState(main, "_NET_WM_STATE_HIDDEN"); }));

    mark = demo.LineCount();
    ASSERT_EQ(Sh("wmctrl -i -a " + id), 0);
    EXPECT_TRUE(Eventually([&] { return Attributes(main).map_state == IsViewable; }));
    EXPECT_TRUE(demo.Saw("size 1000 620 restored", 10s, mark));
    EXPECT_FALSE(HasState(main, "_NET_WM_STATE_HIDDEN"));
    EXPECT_TRUE(Becomes(main, {60, 40, 1060, 660}));
    EXPECT_TRUE(LaidOutFor({60, 40, 1060, 660})) << "repainted";
    EXPECT_TRUE(Eventually([&] { return ScreenPixel(junk_marker.cx(), junk_marker.cy()) == kDemoAccent; }));
    Screenshot("wm_restored_after_" + how + "_minimize.png");
  }
  ClickAt(large.cx(), large.cy());
  EXPECT_TRUE(demo.Saw("nav nav_large")) << "takes input again";
  Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(), 3);
}

TEST_F(KitDemoUnderOpenbox, ClosingThroughTheManagerRunsTheProgramsClosePath) {
  Demo demo({});
  const ::Window main = Start(demo);
  ASSERT_NE(main, 0u);
  ASSERT_EQ(Sh("wmctrl -i -c " + Num(main)), 0);  // the manager sends WM_DELETE_WINDOW
  EXPECT_EQ(demo.Exit(), 3);
}

TEST_F(KitDemoUnderOpenbox, AnotherWindowTakingTheFocusEndsTheMenuWhichWasWhereTheKitPutIt) {
  Demo demo({});
  const ::Window main = Start(demo);
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(demo.Saw("active"));
  const Rect button = demo.RectOf("btn_menu");
  size_t mark = demo.LineCount();
  ClickAt(button.cx(), button.cy());
  std::vector<std::pair<::Window, Rect>> popups;
  ASSERT_TRUE(Eventually([&] { return (popups = Popups()).size() == 1; })) << "an override-redirect menu";
  // Below the button, as the kit placed it: the manager leaves it be.
  EXPECT_EQ(popups[0].second.l, button.l);
  EXPECT_EQ(popups[0].second.t, button.b);
  Screenshot("wm_caption_menu.png");

  const ::Window other = OpenOtherWindow();
  ASSERT_EQ(Sh("wmctrl -i -a " + Num(other)), 0);
  EXPECT_TRUE(demo.Saw("inactive", 10s, mark)) << "the kit sees the focus go";
  EXPECT_FALSE(demo.WaitFor("menu ", 10s, mark).empty()) << "and the menu ends";
  EXPECT_TRUE(Eventually([&] { return Popups().empty(); }));
  Screenshot("wm_focus_elsewhere.png");

  mark = demo.LineCount();
  ASSERT_EQ(Sh("wmctrl -i -a " + Num(main)), 0);
  EXPECT_TRUE(demo.Saw("active", 10s, mark)) << "and come back";
  Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(), 3);
}

// The caption's drag under the manager is its move: x11_window_move_test.cc follows it.
TEST_F(KitDemoUnderOpenbox, ItsEdgesSizeItAndADoubleClickOnTheCaptionMaximisesIt) {
  Demo demo({});
  const ::Window main = Start(demo);
  ASSERT_NE(main, 0u);
  CheckCaptionMoveAndEdgeResize(main, 800, 520, "wm", /*caption_moves=*/false);
  Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(), 3);
}

TEST_F(KitDemoUnderOpenbox, TheCloseQuestionTakesItsFirstClickGetsTheKeyboardAndIsModal) {
  Demo demo({"--confirm-close", "--raise-during-question"});
  ASSERT_NE(Start(demo), 0u);
  // Mapped, the question asks the manager for the keyboard as an application does, naming the
  // click that opened it, and the manager makes it the active window. Requests sent to the root
  // reach every client that selects SubstructureNotify there.
  Display* watch = XOpenDisplay(nullptr);
  ASSERT_NE(watch, nullptr);
  const Atom net_active = XInternAtom(watch, "_NET_ACTIVE_WINDOW", False);
  XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
  XSync(watch, False);
  const size_t from = demo.LineCount();
  const Rect close = demo.RectOf("btn_close");
  ClickAt(close.cx(), close.cy());
  ::Window question = 0;
  ASSERT_TRUE(Eventually([&] {
    return (question = WindowNamed("^Brevalo kit demo question$")) != 0 && Attributes(question).map_state == IsViewable;
  })) << demo.Transcript();
  XClientMessageEvent request{};
  EXPECT_TRUE(Eventually([&] {
    while (XPending(watch) > 0) {
      XEvent e;
      XNextEvent(watch, &e);
      if (e.type == ClientMessage && e.xclient.message_type == net_active && e.xclient.window == question)
        request = e.xclient;
    }
    return request.window != 0;
  })) << "no _NET_ACTIVE_WINDOW request for the question";
  XCloseDisplay(watch);
  EXPECT_EQ(request.data.l[0], 1) << "the source is an application";
  EXPECT_NE(request.data.l[1], 0) << "the time of the click that opened it";
  EXPECT_TRUE(Eventually([&] {
    const std::string active = Capture("xprop -root _NET_ACTIVE_WINDOW");  // "...: window id # 0x..."
    const size_t at = active.rfind("# ");
    return at != std::string::npos && std::strtoul(active.c_str() + at + 2, nullptr, 16) == question;
  })) << Capture("xprop -root _NET_ACTIVE_WINDOW");
  // Answered by its "Stay" button: a press elsewhere, so the next press on the close button is
  // no double click.
  const std::string stay_line = demo.WaitFor("rect question_no ", std::chrono::seconds(30), from);
  Rect stay;
  std::istringstream(stay_line.substr(std::string("rect question_no ").size())) >> stay.l >> stay.t >> stay.r >> stay.b;
  ASSERT_GT(stay.r, stay.l) << demo.Transcript();
  ClickAt(stay.cx(), stay.cy());
  ASSERT_TRUE(demo.Saw("question 2", std::chrono::seconds(30), from)) << demo.Transcript();
  CheckCloseQuestion(demo, "wm");
}

TEST_F(KitDemoUnderOpenbox, ADialogIsTransientForItsOwnerAndStaysAboveIt) {
  Demo demo({"--dialog"});
  const ::Window main = Start(demo);
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(demo.Saw("dialog opening"));
  ::Window dialog = 0;
  ASSERT_TRUE(Eventually([&] {
    return (dialog = WindowNamed("^Brevalo kit demo dialog$")) != 0 && Attributes(dialog).map_state == IsViewable;
  }));
  ::Window owner = 0;
  EXPECT_TRUE(XGetTransientForHint(dpy_, dialog, &owner));
  EXPECT_EQ(owner, main);
  const Rect r = RectOnScreen(dialog);
  EXPECT_EQ(r.r - r.l, 360);
  EXPECT_EQ(r.b - r.t, 160);
  EXPECT_NEAR(r.cx(), 560, 1) << "centred over its owner";
  EXPECT_NEAR(r.cy(), 350, 1);

  // The owner brought to the front keeps its dialog above it.
  ASSERT_EQ(Sh("wmctrl -i -a " + Num(main)), 0);
  auto above_owner = [&] {
    const std::string stacking = Capture("xprop -root _NET_CLIENT_LIST_STACKING");
    std::stringstream hex_main, hex_dialog;
    hex_main << "0x" << std::hex << main;
    hex_dialog << "0x" << std::hex << dialog;
    const size_t m = stacking.find(hex_main.str()), d = stacking.find(hex_dialog.str());
    return m != std::string::npos && d != std::string::npos && d > m;
  };
  EXPECT_TRUE(Eventually(above_owner)) << Capture("xprop -root _NET_CLIENT_LIST_STACKING");
  EXPECT_TRUE(Eventually([&] { return ScreenPixel(r.l + 20, r.t + 20) == kDialogPanel; }));
  Screenshot("wm_dialog_above_owner.png");

  ClickAt(r.r - 60, r.b - 29);  // its OK button
  EXPECT_TRUE(demo.Saw("dialog 1"));
  EXPECT_TRUE(Eventually([&] { return WindowNamed("^Brevalo kit demo dialog$") == 0; }));
  Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(), 3);
}

// A tool window shown together with the main one, the manager focusing each as it maps it: the
// focus settles, and a click on the other window moves it, and the activation, once.
TEST_F(KitDemoUnderOpenbox, AToolWindowShownWithTheMainOneSettlesAndAClickMovesTheFocusOnce) {
  Demo demo({"--tool-window"});
  const ::Window main = Start(demo);
  ASSERT_NE(main, 0u);
  ::Window tool = 0;
  ASSERT_TRUE(Eventually([&] {
    return (tool = WindowNamed("^Brevalo kit demo tool$")) != 0 && Attributes(tool).map_state == IsViewable;
  }));
  FocusInsDuring({main, tool}, kNoAction, 1s);  // the manager's own focusing of each new window
  EXPECT_EQ(FocusInsDuring({main, tool}, kNoAction, 1s), 0) << demo.Transcript();
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy_, &focus, &revert);
  ASSERT_TRUE(focus == main || focus == tool) << focus;

  // A click on the one without the focus.
  const size_t mark = demo.LineCount();
  const Rect at = focus == main ? demo.RectOf("tool") : demo.RectOf("nav_large");
  const auto click = [&] { ClickAt(at.cx(), at.cy()); };
  EXPECT_EQ(FocusInsDuring({main, tool}, click, 1s), 1);
  const ::Window clicked = focus == main ? tool : main;
  XGetInputFocus(dpy_, &focus, &revert);
  EXPECT_EQ(focus, clicked);
  std::vector<std::string> activations;
  const std::vector<std::string> lines = demo.Lines();
  for (size_t i = mark; i < lines.size(); ++i) {
    if (lines[i].find("active") != std::string::npos) activations.push_back(lines[i]);
  }
  const std::vector<std::string> expected = clicked == main ? std::vector<std::string>{"tool inactive", "active"}
                                                            : std::vector<std::string>{"inactive", "tool active"};
  EXPECT_EQ(activations, expected) << demo.Transcript();
  Xdo("key ctrl+w");
  EXPECT_EQ(demo.Exit(), 3);
}

TEST_F(KitDemoUnderOpenbox, TrayIconDocksInTrayerWithTheManagerRunning) {
  StartTrayer();
  Demo demo({"--tray"});
  ASSERT_TRUE(demo.Saw("tray added"));
  const ::Window icon_window = DockedTrayIcon();
  ASSERT_NE(icon_window, 0u) << "the icon window is embedded in trayer";
  const Rect icon = RectOnScreen(icon_window);
  EXPECT_GT(icon.r - icon.l, 0);
  Screenshot("wm_tray_docked.png");
  Xdo("mousemove " + Num(icon.l + 8) + " " + Num(icon.t + 8) + " click 3");
  std::vector<std::pair<::Window, Rect>> popups;
  ASSERT_TRUE(Eventually([&] { return (popups = Popups()).size() == 1; })) << "the tray menu";
  const Rect menu = popups[0].second;
  Xdo("mousemove " + Num(menu.cx()) + " " + Num(menu.t + 45) + " click 1");
  EXPECT_TRUE(demo.Saw("tray 43"));
  EXPECT_EQ(demo.Exit(), 3);
}

}  // namespace
