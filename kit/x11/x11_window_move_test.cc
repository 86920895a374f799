// A window move asked for at a press (WM_SYSCOMMAND SC_MOVE, as a caption drag asks) under a
// real window manager: openbox, started for this suite only, moves the window with the pointer,
// twice in a row (the kit demo's caption under openbox is left to this test);
// and what is asked of a manager, heard by a connection that plays one. (Without a manager the
// layer moves it itself: x11_backend_test.cc.)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/host/host_backend.h"
#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "kit/x11/x11_backend.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

#include "kit/testing/x11_driving.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// A host whose left press asks for a window move and that counts the releases it hears.
class MovingHost : public SHostWnd {
 public:
  using SHostWnd::SHostWnd;
  int presses = 0, releases = 0, moves = 0;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l, LRESULT& result) override {
    if (msg == pw::WM_LBUTTONDOWN) {
      ++presses;
      pw::SendMessageW(hwnd, pw::WM_SYSCOMMAND, 0xF012, 0);
    }
    if (msg == pw::WM_LBUTTONUP) ++releases;
    if (msg == pw::WM_MOUSEMOVE) ++moves;
    return SHostWnd::ProcessWindowMessage(hwnd, msg, w, l, result);
  }
};

class MoveUnderOpenbox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XSetErrorHandler(IgnoreErrors);
    manager_ = kit::test::StartOpenbox();
  }
  static void TearDownTestSuite() {
    kit::test::StopOpenbox(manager_);
    manager_ = -1;
  }
  void SetUp() override {
    old_unit_ = GetDefaultUnit();
    SetDefaultUnit(LayoutUnit::dp);
    pw::ResetInputStateForTesting();
    probe_ = XOpenDisplay(nullptr);
    ASSERT_NE(probe_, nullptr);
    ASSERT_TRUE(kit::test::ManagerRunning(probe_)) << "openbox did not start";
    backend_ = SX11Backend::Open();
    ASSERT_NE(backend_, nullptr);
    ASSERT_TRUE(backend_->HasWindowManager());
    SetHostBackend(backend_.get());
  }
  void TearDown() override {
    host_.reset();
    kit::test::RunUntilIdle();
    SetHostBackend(nullptr);
    backend_.reset();
    if (probe_) XCloseDisplay(probe_);
    SetDefaultUnit(old_unit_);
  }
  // The window's rectangle on the screen, as the server holds it (the manager reparents it).
  RECT OnScreen() {
    const ::Window x = backend_->XWindowOf(host_->GetHwnd());
    XWindowAttributes a{};
    ::Window child = 0;
    int sx = 0, sy = 0;
    if (!x || !XGetWindowAttributes(probe_, x, &a) ||
        !XTranslateCoordinates(probe_, x, DefaultRootWindow(probe_), 0, 0, &sx, &sy, &child))
      return {};
    return RECT{sx, sy, sx + a.width, sy + a.height};
  }
  bool Viewable() {
    XWindowAttributes a{};
    const ::Window x = backend_->XWindowOf(host_->GetHwnd());
    return x && XGetWindowAttributes(probe_, x, &a) && a.map_state == IsViewable;
  }
  void Xdo(const std::string& args, bool wait = true) {
    ASSERT_EQ(std::system(("xdotool " + args + (wait ? "" : " &")).c_str()), 0) << args;
  }

  static inline pid_t manager_ = -1;
  testing::TestApp app_;
  std::unique_ptr<SX11Backend> backend_;
  std::unique_ptr<MovingHost> host_;
  Display* probe_ = nullptr;
  LayoutUnit old_unit_{};
};

TEST_F(MoveUnderOpenbox, TheManagerMovesTheWindowWithThePointerUntilTheRelease) {
  host_ = std::make_unique<MovingHost>(u"LAYOUT:x11_main");
  ASSERT_NE(host_->Create(), nullptr);
  pw::SetWindowPos(host_->GetHwnd(), nullptr, 100, 80, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
  pw::ShowWindow(host_->GetHwnd(), pw::SW_SHOW);
  ASSERT_TRUE(kit::test::RunUntil([&] { return Viewable() && OnScreen() == RECT{100, 80, 500, 380}; }, 10000));

  Xdo("mousemove 150 100");
  ASSERT_TRUE(kit::test::RunUntil([&] { return host_->moves > 0; })) << "the pointer is over the window";
  Xdo("mousedown 1", false);
  ASSERT_TRUE(kit::test::RunUntil([&] { return host_->presses == 1; }));
  Xdo("sleep 0.3 mousemove 200 140 sleep 0.3 mousemove 250 180 sleep 0.3 mouseup 1", false);
  EXPECT_TRUE(kit::test::RunUntil([&] { return OnScreen() == RECT{200, 160, 600, 460}; }, 8000));
  EXPECT_EQ(host_->presses, 1);
  EXPECT_EQ(host_->releases, 1) << "the window hears the button come up once";
  EXPECT_GE(pw::GetKeyState(pw::VK_LBUTTON), 0);
  // The layer takes the manager's geometry.
  EXPECT_TRUE(kit::test::RunUntil([&] {
    RECT r{};
    pw::GetWindowRect(host_->GetHwnd(), &r);
    return r == RECT{200, 160, 600, 460};
  }));

  // The release ended the move: the pointer moves alone.
  kit::test::RunUntil([] { return false; }, 300);
  Xdo("mousemove 400 400");
  kit::test::RunUntil([] { return false; }, 300);
  EXPECT_EQ(OnScreen(), (RECT{200, 160, 600, 460}));

  // A second move starts from where the first left the window.
  Xdo("mousemove 300 200");
  Xdo("mousedown 1", false);
  ASSERT_TRUE(kit::test::RunUntil([&] { return host_->presses == 2; }));
  Xdo("sleep 0.3 mousemove 250 170 sleep 0.3 mousemove 200 140 sleep 0.3 mouseup 1", false);
  EXPECT_TRUE(kit::test::RunUntil([&] { return OnScreen() == RECT{100, 100, 500, 400}; }, 8000));
  EXPECT_TRUE(kit::test::RunUntil([&] { return host_->releases == 2; }));
  EXPECT_EQ(host_->presses, 2);
  EXPECT_TRUE(kit::test::RunUntil([&] {
    RECT r{};
    pw::GetWindowRect(host_->GetHwnd(), &r);
    return r == RECT{100, 100, 500, 400};
  }));
}

// This connection plays the manager: it names itself on the root and hears what is asked of it.
// What a test installs or names is taken back in TearDown, so a failed assertion leaves no backend
// and no manager's name on the root for the suites after it (the check window's id may come back
// as another client's).
class MoveUnderAManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    XSetErrorHandler(IgnoreErrors);
    old_unit_ = GetDefaultUnit();
    SetDefaultUnit(LayoutUnit::dp);
    pw::ResetInputStateForTesting();
    owned_.reset(XOpenDisplay(nullptr));
    manager = owned_.get();
    ASSERT_NE(manager, nullptr);
    root = DefaultRootWindow(manager);
    ::Window check = XCreateSimpleWindow(manager, root, -10, -10, 1, 1, 0, 0, 0);
    supporting = XInternAtom(manager, "_NET_SUPPORTING_WM_CHECK", False);
    for (::Window on : {root, check}) {
      XChangeProperty(manager, on, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check),
                      1);
    }
    XSelectInput(manager, root, SubstructureRedirectMask);
    XSync(manager, False);
  }
  void TearDown() override {
    kit::test::RunUntilIdle();
    SetHostBackend(nullptr);
    backend_.reset();
    if (manager != nullptr) {
      XDeleteProperty(manager, root, supporting);
      XSync(manager, False);
    }
    owned_.reset();
    SetDefaultUnit(old_unit_);
  }

  testing::TestApp app_;
  LayoutUnit old_unit_{};
  std::unique_ptr<Display, int (*)(Display*)> owned_{nullptr, XCloseDisplay};
  Display* manager = nullptr;
  ::Window root = 0;
  Atom supporting = 0;
  std::unique_ptr<SX11Backend> backend_;
};

// Under a manager, a press that asks for a move asks the manager only once the pointer travels
// with the button held, from where it was pressed: a click (the first of a double click on a
// caption) never reaches it. On a busy machine a manager hearing of a click's move late takes
// the next press for the move's, and the double click is lost.
TEST_F(MoveUnderAManager, AClickNeverAsksTheManagerAndADragAsksFromThePress) {
  const Atom move_resize = XInternAtom(manager, "_NET_WM_MOVERESIZE", False);
  std::vector<XClientMessageEvent> asked;
  auto serve = [&] {
    while (XPending(manager) > 0) {
      XEvent e{};
      XNextEvent(manager, &e);
      if (e.type == MapRequest) XMapWindow(manager, e.xmaprequest.window);
      if (e.type == ConfigureRequest) {
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, 0, 0};
        XConfigureWindow(manager, r.window, r.value_mask & (CWX | CWY | CWWidth | CWHeight), &c);
      }
      if (e.type == ClientMessage && e.xclient.message_type == move_resize) asked.push_back(e.xclient);
    }
    XFlush(manager);
  };
  // Runs the program's loop and serves the manager's requests until `done` (or the limit).
  auto serving_until = [&](const std::function<bool()>& done, int ms = 5000) {
    return kit::test::RunUntil(
        [&] {
          serve();
          return done();
        },
        ms);
  };
  {
    backend_ = SX11Backend::Open();
    SX11Backend* backend = backend_.get();
    ASSERT_NE(backend, nullptr);
    ASSERT_TRUE(backend->HasWindowManager());
    SetHostBackend(backend);
    MovingHost host(u"LAYOUT:x11_main");
    ASSERT_NE(host.Create(), nullptr);
    pw::SetWindowPos(host.GetHwnd(), nullptr, 100, 80, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
    const ::Window x = backend->XWindowOf(host.GetHwnd());
    ASSERT_TRUE(serving_until([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(manager, x, &a) && a.map_state == IsViewable;
    }));
    auto xdo = [](const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; };
    xdo("mousemove 150 100");
    ASSERT_TRUE(serving_until([&] { return host.moves > 0; }));
    // Pressed, heard while the button is still down, released without travelling.
    xdo("mousedown 1");
    ASSERT_TRUE(serving_until([&] { return host.presses == 1; }));
    xdo("mouseup 1");
    ASSERT_TRUE(serving_until([&] { return host.releases == 1; }));
    serving_until([] { return false; }, 300);
    EXPECT_TRUE(asked.empty()) << "a click asked the manager for a move";

    // Pressed elsewhere (not a double click) and dragged: the move is asked from the press.
    xdo("mousemove 300 150 mousedown 1");
    ASSERT_TRUE(serving_until([&] { return host.presses == 2; }));
    xdo("mousemove 320 162");
    EXPECT_TRUE(serving_until([&] { return !asked.empty(); }));
    xdo("mouseup 1");
    if (!asked.empty()) {
      EXPECT_EQ(asked[0].window, x);
      EXPECT_EQ(std::vector<long>({asked[0].data.l[0], asked[0].data.l[1], asked[0].data.l[2], asked[0].data.l[3]}),
                std::vector<long>({300, 150, 8, 1}))
          << "from the press, a move, with the left button";
    }
    EXPECT_EQ(asked.size(), 1u);
  }
}

}  // namespace
}  // namespace SOUI
