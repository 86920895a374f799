// Test support: the windowed program's windows on a real X server, looked at and driven as a
// person would (xdotool), and the widget map the program writes for test drivers.
#pragma once

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "kit/testing/x11_driving.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::shell::testing {

using kit::test::Capture;
using kit::test::Num;
using kit::test::ScreenRect;
using kit::test::Xdo;

class ProgramScreen : public kit::test::X11Screen {
 protected:
  void TearDown() override {
    // A box a failed case left (zenity outlives the program it served) must not confuse the
    // next case.
    for (const char* name : {"^Brevalo$", "^提示$"}) {
      std::istringstream in(Capture(std::string("xdotool search --name '") + name + "' 2>/dev/null"));
      for (::Window w; in >> w;) XKillClient(dpy_, w);
    }
    XSync(dpy_, False);
    X11Screen::TearDown();
  }
  // The viewable top-level window named by the pattern (0: none).
  ::Window Viewable(const std::string& pattern) {
    std::istringstream in(Capture("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null"));
    ::Window w = 0;
    in >> w;
    return w;
  }
  ::Window WaitViewable(const std::string& pattern, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
    ::Window w = 0;
    Eventually([&] { return (w = Viewable(pattern)) != 0; }, limit);
    return w;
  }
  // Closing asks first; Enter takes the first button, which ends the program.
  void CloseThroughTheQuestion(::Window main) {
    AskToClose(main);
    ::Window question = 0;
    ASSERT_TRUE(Eventually(
        [&] {
          for (const auto& [w, rect] : Popups()) {
            (void)rect;
            question = w;
          }
          if (question == 0) question = Viewable("^(Notice|提示)$");
          return question != 0;
        },
        std::chrono::seconds(30)));
    Screenshot("program_close_question.png");
    Xdo("key Return");
  }
  // The child of the root that holds `w` (its window manager's frame, or `w` itself).
  ::Window TopLevelOf(::Window w) {
    for (;;) {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(dpy_, w, &root, &parent, &children, &count)) return 0;
      if (children) XFree(children);
      if (parent == root) return w;
      w = parent;
    }
  }
  // The topmost viewable child of the root, as `xwininfo -root -children` lists them.
  ::Window TopmostViewable() {
    ::Window root = 0, parent = 0, *children = nullptr, top = 0;
    unsigned int count = 0;
    XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i) {
      const XWindowAttributes a = Attributes(children[i]);
      if (a.map_state == IsViewable && !a.override_redirect && a.width > 1) top = children[i];
    }
    if (children) XFree(children);
    return top;
  }
  // The top-level window the screen shows at a point: the one a click there goes to.
  ::Window TopLevelAt(int x, int y) {
    int at_x = 0, at_y = 0;
    ::Window child = 0;
    XTranslateCoordinates(dpy_, DefaultRootWindow(dpy_), DefaultRootWindow(dpy_), x, y, &at_x, &at_y, &child);
    return child;
  }
  // True when the focus is on `w` or inside it.
  bool FocusWithin(::Window w) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    return focus != 0 && focus != PointerRoot && TopLevelOf(focus) == TopLevelOf(w);
  }
  // Which window holds the focus, for a failure's message.
  std::string Focused() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    if (focus == 0 || focus == PointerRoot) return focus ? "pointer root" : "none";
    return Num(static_cast<long>(focus)) + " " +
           Capture("xdotool getwindowname " + Num(static_cast<long>(focus)) + " 2>&1") + " in " +
           Num(static_cast<long>(TopLevelOf(focus)));
  }
  struct Mapped {
    std::string host, name;
    ScreenRect r;
  };
  // The widget map's lines, as the kit writes them for test drivers.
  std::vector<Mapped> Map() {
    std::vector<Mapped> out;
    std::istringstream in(sarnovel::platform::testing::TempTree::Read(map_));
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
      if (f.size() < 7 || f[6] != "1") continue;
      out.push_back({f[0], f[1], {std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5])}});
    }
    return out;
  }
  // The questions' buttons of that name shown now (hosts other than the main window).
  std::vector<ScreenRect> QuestionButtons(const std::string& name) {
    std::vector<ScreenRect> found;
    for (const Mapped& m : Map())
      if (m.host != "Brevalo" && m.name == name) found.push_back(m.r);
    return found;
  }
  ScreenRect MainWidget(const std::string& name) {
    for (const Mapped& m : Map())
      if (m.host == "Brevalo" && m.name == name) return m.r;
    return {};
  }
  void Click(const ScreenRect& r) { Xdo("mousemove " + Num(r.cx()) + " " + Num(r.cy()) + " click 1"); }
  std::string map_;  // the widget map's file, for a program started with BREVALO_TEST_WIDGET_MAP
};

}  // namespace sarnovel::shell::testing
