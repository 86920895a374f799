// Display changes on a real X server (run under xvfb-run): a new Xft.dpi merged into the
// resource database rescales a shown window; a screen resize reaches the hosts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/ui/testing/theme_test_app.h"
#include "app/ui/theme/dpi_scale.h"
#include "kit/host/host_backend.h"
#include "kit/testing/kit_test.h"
#include "kit/x11/x11_backend.h"
#include "platform/win/gdi.h"
#include "platform/win/message_queue.h"

const KitResourceBundle* ui_theme_fixture();

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

// Runs through the shell, so pipes and redirections work. Zero means success.
int Sh(const std::string& command) { return std::system(command.c_str()); }

// Records display messages before the base class and the mixin act on them, so a test can compare
// what was offered with what the window did.
class WatchedHost : public SHostWnd, public SDpiHandler<WatchedHost> {
 public:
  WatchedHost() : SHostWnd(u"LAYOUT:dpi_host") {}
  std::vector<std::pair<WPARAM, LPARAM>> dpi_changes, display_changes;
  RECT offered{};

 protected:
  bool ProcessWindowMessage(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
    if (m == pw::WM_DPICHANGED) {
      dpi_changes.emplace_back(w, l);
      // The rectangle is copied because the pointer in lparam is good only during the message. The
      // pointer kept in dpi_changes must not be followed later.
      offered = *reinterpret_cast<const RECT*>(l);
    }
    if (m == pw::WM_DISPLAYCHANGE) display_changes.emplace_back(w, l);
    const bool handled = SHostWnd::ProcessWindowMessage(h, m, w, l, r);
    if (!handled) ProcessDpiMessage(h, m, w, l, true);
    return handled;
  }
};

class DisplayWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    old_unit_ = GetDefaultUnit();
    SetDefaultUnit(LayoutUnit::dp);
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    // Merged before the backend opens, so that its first reading is 96 whatever an earlier run
    // left on the server.
    ASSERT_EQ(Sh("echo 'Xft.dpi: 96' | xrdb -merge"), 0);
    backend_ = SX11Backend::Open(nullptr);
    ASSERT_NE(backend_, nullptr);
    SetHostBackend(backend_.get());
    app_.AddBundle(ui_theme_fixture());
  }
  // Also runs when an assertion in SetUp fails, so backend_ may be null here. Hosts go first,
  // while their backend is still installed, and the backend is uninstalled before it is destroyed.
  void TearDown() override {
    // The server keeps its size between tests: put back the one every other test expects.
    if (resized_) Sh("xrandr --fb 1280x800 >/dev/null 2>&1");
    hosts_.clear();
    kit::test::RunUntilIdle();
    SetHostBackend(nullptr);
    backend_.reset();
    Sh("echo 'Xft.dpi: 96' | xrdb -merge");
    pw::SetDisplayDpiForTesting(96);
    SetDefaultUnit(old_unit_);
  }
  WatchedHost& Host(bool shown) {
    // Held by pointer, so a reference returned earlier stays valid when the vector grows; the
    // tests keep one host while adding a second.
    hosts_.push_back(std::make_unique<WatchedHost>());
    WatchedHost& host = *hosts_.back();
    EXPECT_NE(host.Create(nullptr, 60, 70, 400, 300), nullptr);
    if (shown) pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
    kit::test::RunUntilIdle();
    return host;
  }
  static RECT RectOf(const WatchedHost& host) {
    RECT rc{};
    pw::GetWindowRect(host.GetHwnd(), &rc);
    return rc;
  }
  testing::ThemeTestApp app_;
  std::unique_ptr<SX11Backend> backend_;
  std::vector<std::unique_ptr<WatchedHost>> hosts_;
  LayoutUnit old_unit_{};
  bool resized_ = false;
};

// 144 DPI is 150 percent, so 400 x 300 becomes 600 x 450. The offered rectangle keeps the corner
// at (60, 70) instead of growing about the centre. The hidden window gets no message and stays at
// 100.
TEST_F(DisplayWatch, MergedXftDpiRescalesShownWindows) {
  ASSERT_EQ(backend_->Dpi(), 96);
  WatchedHost& shown = Host(true);
  WatchedHost& hidden = Host(false);
  ASSERT_EQ(Sh("echo 'Xft.dpi: 144' | xrdb -merge"), 0);
  // The change arrives as an event from the server, so the queue has to be run until the host has
  // heard it.
  ASSERT_TRUE(kit::test::RunUntil([&] { return !shown.dpi_changes.empty(); }));
  kit::test::RunUntilIdle();
  EXPECT_EQ(backend_->Dpi(), 144);
  EXPECT_EQ(GetDpiScalePercent(shown.GetHwnd()), 150);
  ASSERT_EQ(shown.dpi_changes.size(), 1u);
  EXPECT_EQ(shown.dpi_changes[0].first, pw::MAKEWPARAM(144, 144));
  EXPECT_EQ(shown.offered.left, 60);
  EXPECT_EQ(shown.offered.top, 70);
  EXPECT_EQ(shown.offered.right - shown.offered.left, 600);
  EXPECT_EQ(shown.offered.bottom - shown.offered.top, 450);
  EXPECT_EQ(shown.GetScale(), 150);
  const RECT rc = RectOf(shown);
  EXPECT_EQ(rc.right - rc.left, 600);
  EXPECT_EQ(rc.bottom - rc.top, 450);
  EXPECT_TRUE(hidden.dpi_changes.empty());
  EXPECT_EQ(hidden.GetScale(), 100);

  // Merging the same value again changes nothing and tells nobody.
  ASSERT_EQ(Sh("echo 'Xft.dpi: 144' | xrdb -merge"), 0);
  // The condition is never true, so this runs for the whole limit and gives a stray message time
  // to arrive.
  kit::test::RunUntil([] { return false; }, 300);
  EXPECT_EQ(shown.dpi_changes.size(), 1u);
}

TEST_F(DisplayWatch, ScreenResizeReachesTheHostsWithTheNewSize) {
  WatchedHost& shown = Host(true);
  WatchedHost& hidden = Host(false);
  // Looks through all recorded messages, as other sizes may come before the wanted one. The low
  // word of lparam is the width and the high word the height.
  auto heard = [](const WatchedHost& host, int width, int height) {
    for (const auto& [depth, size] : host.display_changes) {
      const auto packed = static_cast<uintptr_t>(size);
      if (pw::LOWORD(packed) == width && pw::HIWORD(packed) == height) return true;
    }
    return false;
  };
  // Xvfb resizes its screen yet xrandr exits 1, as the one output keeps its mode (its steps may
  // be heard first): only what the hosts hear counts.
  resized_ = true;
  Sh("xrandr --fb 1024x768 >/dev/null 2>&1");
  // The result is kept and asserted only after the next command, so the screen is already being
  // put back if it failed.
  const bool arrived = kit::test::RunUntil([&] { return heard(shown, 1024, 768); });
  Sh("xrandr --fb 1280x800 >/dev/null 2>&1");
  ASSERT_TRUE(arrived);
  // Unlike the DPI change, this message also reaches a window that was not shown.
  EXPECT_TRUE(heard(hidden, 1024, 768)) << "every top-level host hears of it";
  EXPECT_TRUE(kit::test::RunUntil([&] { return heard(shown, 1280, 800); }));
}

}  // namespace
}  // namespace SOUI
