// Input that reaches the connection while the backend waits for a reply of its own (a repaint's
// requests) is handled: Xlib reads such events into its queue, after which the descriptor never
// wakes the UI thread for them again. Run under xvfb-run with a 1280x800x24 screen.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "kit/window/controls.h"
#include "kit/x11/x11_backend.h"
#include "platform/testing/temp_tree.h"
#include "platform/win/input_state.h"
#include "platform/win/window.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

// A host that counts the key presses it is sent.
class KeyCountingHost : public SHostWnd {
 public:
  using SHostWnd::SHostWnd;
  int key_downs = 0;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l, LRESULT& result) override {
    if (msg == pw::WM_KEYDOWN && w == pw::VK_RETURN) ++key_downs;
    return SHostWnd::ProcessWindowMessage(hwnd, msg, w, l, result);
  }
};

struct WakeCase {
  const char* name;
  bool shared_memory;  // MIT-SHM, else XPutImage
  bool damage;         // a repaint of the whole window, else a fade step (presented, nothing redrawn)
};

class X11EventWake : public ::testing::TestWithParam<WakeCase> {
 protected:
  void SetUp() override {
    old_unit_ = GetDefaultUnit();
    SetDefaultUnit(LayoutUnit::dp);
    pw::ResetInputStateForTesting();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    // The widget map's file is written after each present, where the server is asked where the
    // window is.
    ::setenv("BREVALO_TEST_WIDGET_MAP", tree_.Path("map.txt").c_str(), 1);
    backend_ = SX11Backend::Open(nullptr, GetParam().shared_memory);
    ::unsetenv("BREVALO_TEST_WIDGET_MAP");
    ASSERT_NE(backend_, nullptr);
    SetHostBackend(backend_.get());
    probe_ = XOpenDisplay(nullptr);
    ASSERT_NE(probe_, nullptr);
    host_ = std::make_unique<KeyCountingHost>(u"LAYOUT:x11_main");
    ASSERT_NE(host_->Create(), nullptr);
    pw::SetWindowPos(host_->GetHwnd(), nullptr, 100, 80, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    pw::ShowWindow(host_->GetHwnd(), pw::SW_SHOW);
    ASSERT_TRUE(kit::test::RunUntil([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(probe_, XOf(), &a) && a.map_state == IsViewable;
    }));
    button_ = host_->FindChildByName(u"go");
    ASSERT_NE(button_, nullptr);
    button_->SubscribeEvent(EVT_CMD, [this](EventArgs*) {
      ++clicks_;
      return true;
    });
    kit::test::RunUntilIdle();
  }
  void TearDown() override {
    host_.reset();
    kit::test::RunUntilIdle();
    SetHostBackend(nullptr);
    backend_.reset();
    if (probe_) XCloseDisplay(probe_);
    SetDefaultUnit(old_unit_);
  }

  ::Window XOf() { return backend_->XWindowOf(host_->GetHwnd()); }

  // An event from another client, as xdotool's would come, at the button's centre.
  XEvent Event(int type, unsigned int detail) {
    const RECT r = kit::test::RectOf(*host_, u"go");
    XEvent e{};
    e.type = type;
    e.xany.window = XOf();
    if (type == ButtonPress || type == ButtonRelease) {
      e.xbutton.root = DefaultRootWindow(probe_);
      e.xbutton.x = (r.left + r.right) / 2;
      e.xbutton.y = (r.top + r.bottom) / 2;
      e.xbutton.x_root = 100 + e.xbutton.x;
      e.xbutton.y_root = 80 + e.xbutton.y;
      e.xbutton.button = detail;
      e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
      e.xbutton.same_screen = True;
    } else {
      e.xkey.root = DefaultRootWindow(probe_);
      e.xkey.keycode = detail;
      e.xkey.same_screen = True;
    }
    return e;
  }

  void Send(XEvent e) {
    ASSERT_NE(XSendEvent(probe_, XOf(), False, NoEventMask, &e), 0);
    XSync(probe_, False);
  }

  // Everything the server had for the backend read and handled (a shared-memory image's
  // completion too), so that the present made next waits for nothing but its own replies.
  void Quiet() {
    kit::test::RunUntilIdle();
    XSync(static_cast<Display*>(backend_->XDisplay()), False);
    backend_->Flush();
    kit::test::RunUntilIdle();
  }

  // `e` reaches the backend while the present made now waits for a reply from the server: the
  // server is held (grabbed by the probe) until this thread waits in poll, then the event is
  // sent and the server let go.
  void SendDuringPresent(XEvent e) {
    Quiet();
    XGrabServer(probe_);
    XSync(probe_, False);
    const pid_t ui = static_cast<pid_t>(::syscall(SYS_gettid));
    const ::Window target = XOf();
    std::thread sender([this, ui, target, &e] {
      const std::string file = "/proc/self/task/" + std::to_string(ui) + "/syscall";
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < end) {
        std::ifstream in(file);
        long number = -1;
        if (in >> number && (number == SYS_poll || number == SYS_ppoll)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      XSendEvent(probe_, target, False, NoEventMask, &e);
      XUngrabServer(probe_);
      XSync(probe_, False);
    });
    Present();
    sender.join();
  }

  // A present made now, outside the event handling, as a widget's state change, an animation
  // frame or a fading window makes one.
  void Present() {
    if (GetParam().damage) {
      host_->GetRoot()->Invalidate();
      host_->UpdateNow();
    } else {
      host_->SetAlpha(0xFF);
    }
  }

  sarnovel::platform::testing::TempTree tree_;
  testing::TestApp app_;
  std::unique_ptr<SX11Backend> backend_;
  Display* probe_ = nullptr;
  std::unique_ptr<KeyCountingHost> host_;
  SWindow* button_ = nullptr;
  int clicks_ = 0;
  LayoutUnit old_unit_{};
};

INSTANTIATE_TEST_SUITE_P(Presents, X11EventWake,
                         ::testing::Values(WakeCase{"ShmRepaint", true, true}, WakeCase{"ShmFadeStep", true, false},
                                           WakeCase{"PutImageRepaint", false, true},
                                           WakeCase{"PutImageFadeStep", false, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_P(X11EventWake, AReleaseArrivingDuringTheRepaintOfThePressCompletesTheClick) {
  Send(Event(ButtonPress, Button1));
  ASSERT_TRUE(kit::test::RunUntil([&] { return button_->GetState() == WndState_PushDown; }));
  // The release comes while the window is being presented; nothing else follows it.
  SendDuringPresent(Event(ButtonRelease, Button1));
  EXPECT_TRUE(kit::test::RunUntil([&] { return clicks_ == 1; }, 10000)) << "the release was never handled";
  EXPECT_NE(button_->GetState(), WndState_PushDown);
}

TEST_P(X11EventWake, AKeyArrivingDuringARepaintReachesTheWindow) {
  const int keycode = XKeysymToKeycode(probe_, XK_Return);
  ASSERT_NE(keycode, 0);
  SendDuringPresent(Event(KeyPress, static_cast<unsigned int>(keycode)));
  EXPECT_TRUE(kit::test::RunUntil([&] { return host_->key_downs == 1; }, 10000)) << "the key was never handled";
}

}  // namespace
}  // namespace SOUI
