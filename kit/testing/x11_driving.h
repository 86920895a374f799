// Driving kit_demo on a real X server from the X11 tests, as a person would: the demo runs as a
// child process whose output lines are read, xdotool, wmctrl and xprop act and look, a second
// connection reads pixels and windows, and import keeps screenshots.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// Xlib last: its macros (None, Bool, Status) would clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace kit::test {

struct ScreenRect {
  int l = 0, t = 0, r = 0, b = 0;
  int cx() const { return (l + r) / 2; }
  int cy() const { return (t + b) / 2; }
};

// What a shell command printed on its standard output.
std::string Capture(const std::string& command);
int Sh(const std::string& command);
// xdotool with these arguments; a failure of the test when it fails.
void Xdo(const std::string& args);
// A fatal failure for each tool that is not on PATH: the tools come with the package lists
// (scripts/packages/*.test), so a missing one is a broken test machine, never a pass.
void RequireTools(std::initializer_list<const char*> tools);
std::string Num(long n);

// The demo program under test (DEMO_PROGRAM: kit_demo, ui_demo) as a child process whose
// standard output is read line by line.
class DemoProcess {
 public:
  explicit DemoProcess(std::vector<std::string> args, bool headless = false);
  ~DemoProcess();
  DemoProcess(const DemoProcess&) = delete;
  DemoProcess& operator=(const DemoProcess&) = delete;

  // The first line from line `from` on starting with `prefix`, or "" when none came in time.
  std::string WaitFor(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(10),
                      size_t from = 0);
  std::vector<std::string> Lines();
  std::string Transcript();  // every line so far, for a failure's message
  size_t LineCount();
  bool Saw(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(10), size_t from = 0) {
    return WaitFor(line, limit, from) == line;
  }
  ScreenRect RectOf(const std::string& name);
  // The exit status, -1 when it did not end in time.
  int Exit(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// A test on the display named by $DISPLAY, with a second connection to look at it.
class X11Screen : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  uint32_t ScreenPixel(int x, int y);
  template <class Fn>
  bool Eventually(Fn done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }
  // The one top-level window whose name matches the regular expression (0: none).
  ::Window WindowNamed(const std::string& pattern);
  // The demo's main window.
  ::Window MainWindow() { return WindowNamed("^Brevalo kit demo$"); }
  XWindowAttributes Attributes(::Window w);
  // A window's rectangle on the screen.
  ScreenRect RectOnScreen(::Window w);
  // Viewable override-redirect windows (popups, menus, drop-downs).
  std::vector<std::pair<::Window, ScreenRect>> Popups();
  // Windows anywhere below `w` that carry _XEMBED_INFO (docked tray icons).
  void FindEmbedded(::Window w, std::vector<::Window>* out);
  // The one docked tray icon once it sits, viewable, inside a tray (not on the root); 0 when
  // none did in time.
  ::Window DockedTrayIcon();
  // Starts trayer at the top left and waits until it owns the tray selection.
  void StartTrayer();
  // The focus changes `windows` got (FocusIn, not the pointer passing under a pointer-root
  // focus) while `during` ran and for `settle` after it.
  int FocusInsDuring(const std::vector<::Window>& windows, const std::function<void()>& during,
                     std::chrono::milliseconds settle);
  // Asks `w` to close as a window manager's close button does (WM_DELETE_WINDOW).
  void AskToClose(::Window w);
  // Keeps a screenshot of the whole screen in the shots folder and names it in the log.
  void Screenshot(const std::string& name);
  // kit_demo --confirm-close --raise-during-question, shown and ready: the close button's
  // question takes the first click on its button every time (20 rounds, clicked as soon as it
  // names where its buttons are), is modal (the close button clicked again adds no second one),
  // answers Escape and Return, and stays above the main window when that is brought up. The demo
  // has ended with 3 when this returns.
  void CheckCloseQuestion(DemoProcess& demo, const std::string& shot_prefix);
  // The window `main`, shown, restored, with a caption 34 px high along its top whose text
  // begins 40 px from the left: a drag on the caption (on its text and on its empty part 500 px
  // in) moves it by the drag's distance, a drag at its bottom right corner sizes it to the
  // pointer, its left edge sizes it from the left, and a corner drag far inwards stops at
  // `min_width` × `min_height`; a double click on the caption maximises it to the screen and a
  // second restores it. Without `caption_moves` the caption drags are left out: under a manager
  // they are its move, which x11_window_move_test.cc follows more closely.
  void CheckCaptionMoveAndEdgeResize(::Window main, int min_width, int min_height, const std::string& shot_prefix,
                                     bool caption_moves = true);

  Display* dpy_ = nullptr;
  XErrorHandler old_handler_ = nullptr;
  pid_t trayer_ = -1;
};

// Whether a window manager answers on the root (_NET_SUPPORTING_WM_CHECK names a live window).
bool ManagerRunning(Display* dpy);

// openbox for one suite (it replaces any manager), up and managing when this returns; it ends
// with the test process. Stop waits until no manager answers, for the tests that follow.
pid_t StartOpenbox();
void StopOpenbox(pid_t manager);

// kit_framing_manager (`program`, kit/testing/framing_manager.cc) for one test, up when this
// returns: it frames each window at the screen's corner and places the frame `place_after_ms`
// later. Stop ends it and takes its name off the root.
pid_t StartFramingManager(const char* program, int place_after_ms);
void StopFramingManager(pid_t manager);

}  // namespace kit::test
