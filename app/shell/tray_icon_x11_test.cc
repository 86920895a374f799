// The tray icon on a real X server (run under xvfb-run): trayer embeds it, a right click with
// xdotool opens the tray menu, and clicking "退出程序" reaches the host window.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/tray_icon.h"
#include "kit/host/host_backend.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "kit/testing/x11_driving.h"
#include "kit/x11/x11_backend.h"
#include "kit/x11/x11_desktop.h"
#include "platform/win/desktop_services.h"
#include "platform/win/registered_message.h"
#include "platform/win/system_desktop.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

// Xlib last: its macros clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

// Does not implement ITrayHostEnvironment, so the probe is off here whatever the environment
// holds.
class TrayHost : public SHostWnd, public ITrayHostMap {
 public:
  bool OnTrayHostMessage(UINT msg, WPARAM wparam, LPARAM, LRESULT& result) override {
    if (msg != pw::WM_COMMAND) return false;
    commands.push_back(static_cast<int>(wparam & 0xFFFF));
    result = 0;
    return true;
  }
  std::vector<int> commands;
};

class TrayOnX11 : public kit::test::X11Screen {
 protected:
  void SetUp() override {
    X11Screen::SetUp();
    backend_ = SX11Backend::Open(nullptr);
    ASSERT_NE(backend_, nullptr);
    SetHostBackend(backend_.get());
    // Built on the backend, which must therefore be opened first and released last.
    desktop_ = std::make_unique<SX11Desktop>(*backend_);
    // The previous services are kept so that TearDown can put them back for other tests.
    previous_services_ = pw::SetDesktopServices(nullptr);
    pw::SetDisplayDesktop(desktop_.get());
    app_.app().TplRegisterFactory<SShellNotifyIcon>();
  }
  // Undoes SetUp from the end: the host goes first, and the loop runs so that its tray window
  // closes while the X connection is still open; then the desktop, then the backend it was built
  // on.
  void TearDown() override {
    host_.reset();
    kit::test::RunUntilIdle();
    pw::SetDisplayDesktop(nullptr);
    pw::SetDesktopServices(previous_services_);
    desktop_.reset();
    SetHostBackend(nullptr);
    backend_.reset();
    X11Screen::TearDown();
  }

  testing::TestApp app_;
  std::unique_ptr<SX11Backend> backend_;
  std::unique_ptr<SX11Desktop> desktop_;
  pw::DesktopServices* previous_services_ = nullptr;
  std::unique_ptr<TrayHost> host_;
};

TEST_F(TrayOnX11, RightClickMenuExitReachesTheHost) {
  // The desktop learns of the tray from the X server: wait for its "TaskbarCreated".
  pw::testing::TestWindow watcher;
  // The watcher already exists at this point, so it cannot miss the message sent when the tray
  // appears.
  StartTrayer();
  const UINT taskbar_created = pw::RegisterWindowMessageW(u"TaskbarCreated");
  ASSERT_TRUE(kit::test::RunUntil([&] { return watcher.Count(taskbar_created) == 1; }, 10000));
  host_ = std::make_unique<TrayHost>();
  ASSERT_NE(host_->Create(nullptr, 300, 300, 200, 100), nullptr);
  pw::ShowWindow(host_->GetHwnd(), pw::SW_SHOW);
  ASSERT_TRUE(host_->GetRoot()->CreateChildren(
      u"<root><shellnotifyicon name=\"tray_ui\" menu=\"SMENUEX:menu_tray\" ico=\"ICON_LOGO:16\"/></root>"));
  auto* tray = dynamic_cast<SShellNotifyIcon*>(host_->FindChildByName(u"tray_ui"));
  ASSERT_NE(tray, nullptr);
  ::Window icon = 0;
  ASSERT_TRUE(kit::test::RunUntil(
      [&] {
        // 0 means the icon has no X window yet, so the wait goes on.
        icon = desktop_->IconWindowOf(tray->hidden_window(), kTrayIconId);
        if (icon == 0) return false;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(dpy_, icon, &root, &parent, &children, &count);
        // XQueryTree allocates the child list, and the caller must free it.
        if (children) XFree(children);
        // Embedded means that the tray has taken the icon window away from the root and that it is
        // mapped with all its ancestors.
        return parent != root && Attributes(icon).map_state == IsViewable;
      },
      10000))
      << "embedded in the tray";

  int x = 0, y = 0;
  ::Window child = 0;
  // Turns the point (8, 8) inside the icon window into screen coordinates for the mouse.
  XTranslateCoordinates(dpy_, icon, DefaultRootWindow(dpy_), 8, 8, &x, &y, &child);
  // The menu runs its own loop on this thread; another thread finds it and clicks its last item.
  auto clicker = std::async(std::launch::async, [&] {
    // Button 3 is the right button.
    kit::test::Xdo("mousemove " + kit::test::Num(x) + " " + kit::test::Num(y) + " click 3");
    std::vector<std::pair<::Window, kit::test::ScreenRect>> popups;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Looks every 50 ms for up to 10 seconds. Without a popup the thread returns false, so the
    // test fails instead of hanging.
    while ((popups = Popups()).empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (popups.empty()) return false;
    Screenshot("tray_menu.png");
    const kit::test::ScreenRect menu = popups.back().second;
    // Two items of equal height: "隐藏主窗口", then "退出程序".
    const int item_y = menu.t + (menu.b - menu.t) * 3 / 4;
    kit::test::Xdo("mousemove " + kit::test::Num(menu.cx()) + " " + kit::test::Num(item_y) + " click 1");
    return true;
  });
  // Polls with a zero wait, because this thread must keep handling messages for the menu to open;
  // a plain get() would block it. The 20 seconds exceed the clicker's own 10.
  EXPECT_TRUE(kit::test::RunUntil(
      [&] { return clicker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
  EXPECT_TRUE(clicker.get()) << "the tray menu opened";
  // The click may be finished before its command is handled, so the loop runs on until the host
  // has it.
  EXPECT_TRUE(kit::test::RunUntil([&] { return !host_->commands.empty(); }, 5000));
  EXPECT_EQ(host_->commands, std::vector<int>{kTrayItemExit});
}

}  // namespace
}  // namespace SOUI
