// The clipboard and the tray on a real X server: xclip reads what the program copied, trayer
// embeds the tray icon, xdotool clicks it.
#include "kit/x11/x11_desktop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "kit/app/application.h"
#include "kit/testing/kit_test.h"
#include "kit/x11/x11_backend.h"
#include "platform/win/clipboard.h"
#include "platform/win/desktop_services.h"
#include "platform/win/input_state.h"
#include "platform/win/notify_icon.h"
#include "platform/win/registered_message.h"
#include "platform/win/system_desktop.h"
#include "platform/win/test_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

struct Output {
  int status = -1;
  std::string text;
};

// Runs a shell command on another thread while this (UI) thread keeps serving the display:
// a program reading our clipboard waits for our answer.
Output RunWhilePumping(const std::string& command) {
  auto result = std::async(std::launch::async, [command] {
    Output out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
    out.status = pclose(pipe);
    return out;
  });
  kit::test::RunUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
  return result.get();
}

bool Copy(const std::u16string& text) {
  if (!pw::OpenClipboard(nullptr)) return false;
  pw::EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(char16_t);
  pw::HGLOBAL block = pw::GlobalAlloc(pw::GMEM_MOVEABLE, bytes);
  std::memcpy(pw::GlobalLock(block), text.c_str(), bytes);
  pw::GlobalUnlock(block);
  const bool ok = pw::SetClipboardData(pw::CF_UNICODETEXT, block) != nullptr;
  pw::CloseClipboard();
  return ok;
}

class X11Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    backend_ = SX11Backend::Open();
    ASSERT_NE(backend_, nullptr);
    desktop_ = std::make_unique<SX11Desktop>(*backend_);
    previous_services_ = pw::SetDesktopServices(nullptr);  // the session's own services
    pw::SetDisplayDesktop(desktop_.get());
    probe_ = XOpenDisplay(nullptr);
  }
  void TearDown() override {
    StopTrayer();
    pw::SetDisplayDesktop(nullptr);
    pw::SetDesktopServices(previous_services_);
    desktop_.reset();
    kit::test::RunUntilIdle();
    backend_.reset();
    if (probe_) XCloseDisplay(probe_);
  }

  ::Window TrayOwner() { return XGetSelectionOwner(probe_, XInternAtom(probe_, "_NET_SYSTEM_TRAY_S0", False)); }
  void StartTrayer() {
    trayer_ = fork();
    if (trayer_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(trayer_, 0);
  }
  void StopTrayer() {
    if (trayer_ <= 0) return;
    kill(trayer_, SIGTERM);
    waitpid(trayer_, nullptr, 0);
    trayer_ = -1;
    XSync(probe_, False);
  }
  pw::NOTIFYICONDATAW Record(HWND hwnd) {
    pw::NOTIFYICONDATAW data;
    data.cbSize = sizeof data;
    data.hWnd = hwnd;
    data.uID = 7;
    data.uFlags = pw::NIF_MESSAGE | pw::NIF_TIP;
    data.uCallbackMessage = 0x472;
    pw::SetNotifyIconTip(&data, u"Brevalo 清理");
    return data;
  }

  std::unique_ptr<SX11Backend> backend_;
  std::unique_ptr<SX11Desktop> desktop_;
  pw::DesktopServices* previous_services_ = nullptr;
  Display* probe_ = nullptr;
  pid_t trayer_ = -1;
};

TEST_F(X11Desktop, OtherProgramsReadTheCopiedText) {
  ASSERT_TRUE(Copy(u"清理 done: 1.2 GB"));
  Output out = RunWhilePumping("xclip -o -selection clipboard");
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.text, "清理 done: 1.2 GB");

  out = RunWhilePumping("xclip -o -selection clipboard -t TARGETS");
  EXPECT_NE(out.text.find("UTF8_STRING"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("TARGETS"), std::string::npos) << out.text;

  // A newer copy replaces the text; an emptied clipboard offers nothing.
  ASSERT_TRUE(Copy(u"second"));
  EXPECT_EQ(RunWhilePumping("xclip -o -selection clipboard").text, "second");
  ASSERT_TRUE(pw::OpenClipboard(nullptr));
  pw::EmptyClipboard();
  pw::CloseClipboard();
  kit::test::RunUntil([] { return false; }, 100);
  EXPECT_NE(RunWhilePumping("xclip -o -selection clipboard 2>/dev/null").status, 0);
}

TEST_F(X11Desktop, TrayIconEmbedsInTheTrayAndClicksReachTheWindow) {
  ASSERT_EQ(TrayOwner(), 0u) << "a tray is already running";
  pw::testing::TestWindow window;
  pw::NOTIFYICONDATAW data = Record(window.hwnd());
  EXPECT_FALSE(pw::Shell_NotifyIconW(pw::NIM_ADD, &data)) << "no tray: the add fails";

  const UINT taskbar_created = pw::RegisterWindowMessageW(u"TaskbarCreated");
  StartTrayer();
  ASSERT_TRUE(kit::test::RunUntil([&] { return TrayOwner() != 0; }, 10000));
  EXPECT_TRUE(kit::test::RunUntil([&] { return window.Count(taskbar_created) == 1; }));

  data.uFlags |= pw::NIF_ICON;
  SComMgr com;
  CAutoRefPtr<IRenderFactory> render = com.CreateRender_Skia();
  CAutoRefPtr<IBitmap> image = render->CreateBitmap();
  const std::vector<uint32_t> red(32 * 32, 0xFFFF0000);
  ASSERT_TRUE(image->Init(32, 32, red.data()));
  data.hIcon = TrayIconFromImage(image.get());
  ASSERT_TRUE(pw::Shell_NotifyIconW(pw::NIM_ADD, &data));
  EXPECT_FALSE(pw::Shell_NotifyIconW(pw::NIM_ADD, &data)) << "already shown";
  const ::Window icon = desktop_->IconWindowOf(window.hwnd(), 7);
  ASSERT_NE(icon, 0u);
  ::Window root_ret = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  EXPECT_TRUE(kit::test::RunUntil(
      [&] {
        XQueryTree(probe_, icon, &root_ret, &parent, &children, &count);
        if (children) XFree(children);
        XWindowAttributes a{};
        XGetWindowAttributes(probe_, icon, &a);
        return parent != root_ret && a.map_state == IsViewable;
      },
      10000))
      << "embedded in the tray and shown";

  // The 32-pixel image drawn at 16 pixels.
  EXPECT_TRUE(kit::test::RunUntil([&] {
    XImage* shot = XGetImage(probe_, icon, 12, 12, 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = shot ? XGetPixel(shot, 0, 0) & 0xFFFFFF : 0;
    if (shot) XDestroyImage(shot);
    return pixel == 0xFF0000;
  }));

  int x = 0, y = 0;
  ::Window child;
  XTranslateCoordinates(probe_, icon, DefaultRootWindow(probe_), 8, 8, &x, &y, &child);
  window.ClearLog();
  ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3 &").c_str()),
            0);
  ASSERT_TRUE(kit::test::RunUntil([&] { return window.Count(0x472) >= 2; }));
  std::vector<std::pair<WPARAM, LPARAM>> got;
  for (const auto& m : window.Log()) {
    if (m.msg == 0x472) got.emplace_back(m.wparam, m.lparam);
  }
  EXPECT_EQ(got, (std::vector<std::pair<WPARAM, LPARAM>>{{7, pw::WM_RBUTTONDOWN}, {7, pw::WM_RBUTTONUP}}));
  POINT cursor{};
  pw::GetCursorPos(&cursor);
  EXPECT_EQ(cursor, (POINT{x, y})) << "a menu opened now goes to the pointer";

  EXPECT_TRUE(pw::Shell_NotifyIconW(pw::NIM_DELETE, &data));
  EXPECT_EQ(desktop_->IconWindowOf(window.hwnd(), 7), 0u);
  EXPECT_FALSE(pw::Shell_NotifyIconW(pw::NIM_MODIFY, &data));
}

}  // namespace
}  // namespace SOUI
