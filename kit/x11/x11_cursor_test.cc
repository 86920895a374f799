// The cursors the display backend installs at start-up, read back from the server with XFixes:
// what SetCursor asks for is the X font cursor shown over the host's window.
#include "kit/x11/x11_cursor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "kit/x11/display_backend.h"
#include "kit/x11/x11_backend.h"
#include "platform/win/cursor.h"
#include "platform/win/input_state.h"
#include "platform/win/window.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

// The cursor the server shows now: its size, hot spot and pixels.
struct CursorShot {
  int w = 0, h = 0, hot_x = 0, hot_y = 0;
  std::vector<unsigned long> pixels;
  bool operator==(const CursorShot&) const = default;
};

CursorShot Shot(Display* dpy) {
  CursorShot shot;
  XFixesCursorImage* image = XFixesGetCursorImage(dpy);
  if (!image) return shot;
  shot = {image->width, image->height, image->xhot, image->yhot,
          std::vector<unsigned long>(image->pixels, image->pixels + image->width * image->height)};
  XFree(image);
  return shot;
}

class X11CursorsAtStartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    old_unit_ = GetDefaultUnit();
    SetDefaultUnit(LayoutUnit::dp);
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_EQ(InstallDisplayBackend(), DisplayKind::kX11);
    probe_ = XOpenDisplay(nullptr);
    ASSERT_NE(probe_, nullptr);
    int event_base = 0, error_base = 0;
    ASSERT_TRUE(XFixesQueryExtension(probe_, &event_base, &error_base));
  }
  void TearDown() override {
    host_.reset();
    kit::test::RunUntilIdle();
    if (reference_) XDestroyWindow(probe_, reference_);
    if (probe_) XCloseDisplay(probe_);
    ShutdownDisplayBackend();
    SetDefaultUnit(old_unit_);
  }
  // Polls the server (the UI thread pumping meanwhile) until the shown cursor is `want`.
  bool Shows(const CursorShot& want) {
    return kit::test::RunUntil([&] { return Shot(probe_) == want; });
  }
  void Xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

  testing::TestApp app_;
  std::unique_ptr<SHostWnd> host_;
  Display* probe_ = nullptr;
  ::Window reference_ = 0;
  LayoutUnit old_unit_{};
};

TEST_F(X11CursorsAtStartUp, SetCursorShowsTheMatchingFontCursorOverTheHostsWindow) {
  host_ = std::make_unique<SHostWnd>(u"LAYOUT:x11_main");
  ASSERT_NE(host_->Create(), nullptr);
  pw::SetWindowPos(host_->GetHwnd(), nullptr, 100, 80, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
  pw::ShowWindow(host_->GetHwnd(), pw::SW_SHOW);
  ASSERT_TRUE(kit::test::RunUntil([&] {
    XWindowAttributes a{};
    const ::Window x = GetX11Backend()->XWindowOf(host_->GetHwnd());
    return x && XGetWindowAttributes(probe_, x, &a) && a.map_state == IsViewable;
  }));
  Xdo("mousemove 300 200");
  ASSERT_TRUE(kit::test::RunUntil([] {
    POINT pt{};
    pw::GetCursorPos(&pt);
    return pt == POINT{300, 200};
  })) << "the backend saw the pointer over its window";

  // The server's own hand: a window of ours that shows XC_hand2.
  const ::Window root = DefaultRootWindow(probe_);
  reference_ = XCreateSimpleWindow(probe_, root, 700, 500, 60, 60, 0, 0, 0x808080);
  const Cursor hand = XCreateFontCursor(probe_, XC_hand2);
  XDefineCursor(probe_, reference_, hand);
  XMapWindow(probe_, reference_);
  XSync(probe_, False);
  const CursorShot before = Shot(probe_);

  pw::SetCursor(pw::LoadCursorW(nullptr, pw::IDC_HAND));
  ASSERT_TRUE(kit::test::RunUntil([&] { return !(Shot(probe_) == before); }));
  const CursorShot shown_hand = Shot(probe_);
  pw::SetCursor(pw::LoadCursorW(nullptr, pw::IDC_IBEAM));
  ASSERT_TRUE(kit::test::RunUntil([&] { return !(Shot(probe_) == shown_hand); }));
  const CursorShot shown_ibeam = Shot(probe_);
  pw::SetCursor(pw::LoadCursorW(nullptr, pw::IDC_HAND));
  EXPECT_TRUE(Shows(shown_hand));

  // Over the reference window the server draws its XC_hand2: the same cursor.
  Xdo("mousemove 730 530");
  EXPECT_TRUE(Shows(shown_hand)) << "the hand is the X font's hand";
  EXPECT_FALSE(shown_hand == shown_ibeam);
  XFreeCursor(probe_, hand);
}

}  // namespace
}  // namespace SOUI
