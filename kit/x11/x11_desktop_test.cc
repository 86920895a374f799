// The clipboard and the tray on a real X server: xclip reads what the program copied, trayer
// embeds the tray icon, xdotool clicks it.
#include "kit/x11/x11_desktop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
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
  // Stays -1 when the shell could not be started; otherwise it is the raw wait status from pclose,
  // where 0 means a clean exit.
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

// Puts the text on the platform clipboard the way a program would; false when the clipboard cannot
// be opened or refuses the block.
bool Copy(const std::u16string& text) {
  if (!pw::OpenClipboard(nullptr)) return false;
  pw::EmptyClipboard();
  // Includes the terminating NUL: "second" takes (6 + 1) * 2 = 14 bytes.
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
    // A connection of its own, so the tests look at the server as another client would.
    probe_ = XOpenDisplay(nullptr);
  }
  // The order matters: the desktop is unregistered before it is destroyed, tasks it left queued
  // run out while the backend still exists, and the backend goes after the desktop because Impl's
  // destructor still uses its connection.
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
      // Makes the kernel kill the tray if the test process dies before StopTrayer runs.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
             static_cast<char*>(nullptr));
      // Reached only when exec fails; _exit leaves without running the exit handlers copied from
      // the parent.
      _exit(127);
    }
    ASSERT_GT(trayer_, 0);
  }
  void StopTrayer() {
    // Also keeps -1 away from kill, which would take it as every process it may signal. It makes a
    // second call harmless.
    if (trayer_ <= 0) return;
    kill(trayer_, SIGTERM);
    // Reaps the child, so the tray has really ended when this returns.
    waitpid(trayer_, nullptr, 0);
    trayer_ = -1;
    XSync(probe_, False);
  }
  // The screen's pixels in a rectangle of the root, row by row.
  std::vector<uint32_t> ScreenPixels(int left, int top, int width, int height) {
    std::vector<uint32_t> out;
    XImage* shot = XGetImage(probe_, DefaultRootWindow(probe_), left, top, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!shot) return out;
    for (int y = 0; y < height; ++y) {
      // Drops the top byte, so that values compare as plain 0xRRGGBB.
      for (int x = 0; x < width; ++x) out.push_back(static_cast<uint32_t>(XGetPixel(shot, x, y)) & 0xFFFFFF);
    }
    XDestroyImage(shot);
    return out;
  }
  // What the tray holding `icon` shows where no icon is: the commonest pixel of its top-level
  // window outside the icon's window.
  uint32_t TrayBackground(::Window icon) {
    ::Window top = icon, root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // Climbs from the icon through the tray's nested windows until the parent is the root; top is
    // then the tray's own top-level window.
    while (XQueryTree(probe_, top, &root, &parent, &children, &count) && parent != root) {
      if (children) XFree(children);
      children = nullptr;
      top = parent;
    }
    if (children) XFree(children);
    const auto rect = [&](::Window w) {
      XWindowAttributes a{};
      XGetWindowAttributes(probe_, w, &a);
      int x = 0, y = 0;
      ::Window child = 0;
      // A window's attributes give its position relative to its parent, so the origin is
      // translated to root coordinates to match the screenshot.
      XTranslateCoordinates(probe_, w, DefaultRootWindow(probe_), 0, 0, &x, &y, &child);
      return std::array<int, 4>{x, y, a.width, a.height};
    };
    const auto tray = rect(top), own = rect(icon);
    const std::vector<uint32_t> pixels = ScreenPixels(tray[0], tray[1], tray[2], tray[3]);
    std::map<uint32_t, int> counts;
    for (int y = 0; y < tray[3]; ++y) {
      for (int x = 0; x < tray[2]; ++x) {
        const int sx = tray[0] + x, sy = tray[1] + y;
        const bool on_icon = sx >= own[0] && sx < own[0] + own[2] && sy >= own[1] && sy < own[1] + own[3];
        // The bounds check also covers a failed screenshot, whose vector is empty; no pixel is
        // counted then and the result is 0.
        if (!on_icon && static_cast<size_t>(y * tray[2] + x) < pixels.size()) ++counts[pixels[y * tray[2] + x]];
      }
    }
    uint32_t commonest = 0;
    int most = 0;
    for (const auto& [pixel, n] : counts) {
      // The strict comparison settles a tie in favour of the smaller pixel value, since the map is
      // walked in ascending order.
      if (n > most) {
        most = n;
        commonest = pixel;
      }
    }
    return commonest;
  }
  pw::NOTIFYICONDATAW Record(HWND hwnd) {
    pw::NOTIFYICONDATAW data;
    data.cbSize = sizeof data;
    data.hWnd = hwnd;
    // The id and the callback number below are what the click test later expects back, as the
    // wparam and the message.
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
  // The predicate is never true, so this simply pumps for 100 ms, time for the task that gives up
  // the selection to run.
  kit::test::RunUntil([] { return false; }, 100);
  // With no owner for the selection xclip has nothing to read and exits with an error.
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
  // The new tray's MANAGER message is turned into one TaskbarCreated broadcast, on which a program
  // would add its icon again.
  EXPECT_TRUE(kit::test::RunUntil([&] { return window.Count(taskbar_created) == 1; }));

  data.uFlags |= pw::NIF_ICON;
  SComMgr com;
  CAutoRefPtr<IRenderFactory> render = com.CreateRender_Skia();
  CAutoRefPtr<IBitmap> image = render->CreateBitmap();
  // Red on the right half, transparent on the left.
  std::vector<uint32_t> half_red(32 * 32, 0xFFFF0000);
  // Clears the first 16 of the 32 columns in each row to a zero pixel, alpha included.
  for (int y = 0; y < 32; ++y) std::fill_n(half_red.begin() + y * 32, 16, 0u);
  ASSERT_TRUE(image->Init(32, 32, half_red.data()));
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
        // Docking reparents the icon, so a parent other than the root shows that the tray took it;
        // being viewable shows that it was mapped as well.
        return parent != root_ret && a.map_state == IsViewable;
      },
      10000))
      << "embedded in the tray and shown";

  // The 32-pixel image drawn at 16 pixels: red on the right, and on the left, where it is
  // transparent, the tray's own background, not black.
  const uint32_t background = TrayBackground(icon);
  EXPECT_NE(background, 0u) << "the tray draws a background of its own";
  int icon_x = 0, icon_y = 0;
  ::Window icon_child = 0;
  XTranslateCoordinates(probe_, icon, DefaultRootWindow(probe_), 0, 0, &icon_x, &icon_y, &icon_child);
  std::vector<uint32_t> drawn;
  EXPECT_TRUE(kit::test::RunUntil([&] {
    drawn = ScreenPixels(icon_x, icon_y, 16, 16);
    // Index 8 * 16 + 12 is column 12 of row 8, well inside the red half, which covers columns 8 to
    // 15 after scaling.
    return drawn.size() == 256 && drawn[8 * 16 + 12] == 0xFF0000;
  })) << "drawn";
  int under_transparent = 0, background_there = 0;
  for (int y = 0; y < 16 && drawn.size() == 256; ++y) {
    // Column 7 touches the edge between the halves, where scaling may blend the two, so only
    // columns 0 to 6 count: 16 * 7 = 112 pixels.
    for (int x = 0; x < 7; ++x, ++under_transparent) background_there += drawn[y * 16 + x] == background;
  }
  EXPECT_EQ(background_there, under_transparent)
      << std::hex << "the tray shows 0x" << background << ", the icon's transparent part 0x"
      << (drawn.size() == 256 ? drawn[8 * 16 + 3] : 0u);

  int x = 0, y = 0;
  ::Window child;
  // Aims at (8, 8), the middle of the 16-pixel icon.
  XTranslateCoordinates(probe_, icon, DefaultRootWindow(probe_), 8, 8, &x, &y, &child);
  // Earlier messages are dropped so that the log compared below holds just this click's callbacks.
  window.ClearLog();
  // The trailing & lets the shell return at once, so this thread can go on to pump the events the
  // click causes.
  ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3 &").c_str()),
            0);
  ASSERT_TRUE(kit::test::RunUntil([&] { return window.Count(0x472) >= 2; }));
  std::vector<std::pair<WPARAM, LPARAM>> got;
  for (const auto& m : window.Log()) {
    if (m.msg == 0x472) got.emplace_back(m.wparam, m.lparam);
  }
  // Button 3 arrives as a press and then a release, each carrying the icon's id 7.
  EXPECT_EQ(got, (std::vector<std::pair<WPARAM, LPARAM>>{{7, pw::WM_RBUTTONDOWN}, {7, pw::WM_RBUTTONUP}}));
  POINT cursor{};
  pw::GetCursorPos(&cursor);
  EXPECT_EQ(cursor, (POINT{x, y})) << "a menu opened now goes to the pointer";

  EXPECT_TRUE(pw::Shell_NotifyIconW(pw::NIM_DELETE, &data));
  EXPECT_EQ(desktop_->IconWindowOf(window.hwnd(), 7), 0u);
  // A deleted icon is unknown again, so modifying it fails.
  EXPECT_FALSE(pw::Shell_NotifyIconW(pw::NIM_MODIFY, &data));
}

}  // namespace
}  // namespace SOUI
