// A window move asked for at a press (WM_SYSCOMMAND SC_MOVE, as a caption drag asks) under a
// real window manager: openbox, started for this suite only, moves the window with the pointer.
// (Without a manager the layer moves it itself: x11_backend_test.cc.)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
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
}

}  // namespace
}  // namespace SOUI
