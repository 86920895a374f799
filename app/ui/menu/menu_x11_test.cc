// Menus on a real X server (run under xvfb-run): a press on another activatable window of the
// program while a menu of either family tracks. The menu sees the press first and ends with
// nothing chosen, as a click elsewhere ends it, not as the foreground moving on would (-1); the
// press reaches that window, which is then activated once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/menu/smenuex2.h"
#include "app/ui/testing/theme_test_app.h"
#include "kit/core/xml_doc.h"
#include "kit/host/host_backend.h"
#include "kit/layout/layout_units.h"
#include "kit/popup/smenuex.h"
#include "kit/res/skin_pool.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/menu_driving.h"
#include "kit/x11/x11_backend.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

// After everything else: Xlib's macros (None, Status) would rename what follows.
#include "kit/testing/screen_pixel.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

// A plain activatable top-level window that records presses and activations.
class ClickedHost : public SHostWnd {
 public:
  int presses = 0;
  std::vector<WPARAM> activations;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l, LRESULT& result) override {
    if (msg == pw::WM_LBUTTONDOWN) ++presses;
    if (msg == pw::WM_ACTIVATE) activations.push_back(w & 0xFFFF);
    return SHostWnd::ProcessWindowMessage(hwnd, msg, w, l, result);
  }
};

struct KitFamily {
  using Menu = SMenuEx;
  static constexpr const char* kMarkup = "<menuRoot><menuItem id=\"5\">five</menuItem></menuRoot>";
  static constexpr const char* kFramed =
      "<menuRoot skin=\"round_frame\" margin=\"4,4,4,4\" minWidth=\"120\"><menuItem id=\"5\">five</menuItem>"
      "</menuRoot>";
};
struct ProgramFamily {
  using Menu = SMenuEx2;
  static constexpr const char* kMarkup = "<menuRoot2><menuItem2 id=\"5\">five</menuItem2></menuRoot2>";
  static constexpr const char* kFramed =
      "<menuRoot2 ncSkin=\"round_frame\" margin=\"4,4,4,4\" minWidth=\"120\"><menuItem2 id=\"5\">five"
      "</menuItem2></menuRoot2>";
};

template <class Family>
class MenusOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    old_unit_ = GetDefaultUnit();
    SetDefaultUnit(LayoutUnit::dp);
    pw::ResetInputStateForTesting();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    backend_ = SX11Backend::Open(nullptr);
    ASSERT_NE(backend_, nullptr);
    SetHostBackend(backend_.get());
  }
  void TearDown() override {
    hosts_.clear();
    kit::test::RunUntilIdle();
    SetHostBackend(nullptr);
    backend_.reset();
    SetDefaultUnit(old_unit_);
  }
  ClickedHost& Show(int x, int y) {
    hosts_.push_back(std::make_unique<ClickedHost>());
    ClickedHost& host = *hosts_.back();
    EXPECT_NE(host.CreateEx(nullptr, pw::WS_POPUP, 0, x, y, 400, 300), nullptr);
    pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
    return host;
  }

  testing::ThemeTestApp app_{false};
  std::unique_ptr<SX11Backend> backend_;
  std::vector<std::unique_ptr<ClickedHost>> hosts_;
  LayoutUnit old_unit_ = LayoutUnit::px;
};

using Families = ::testing::Types<KitFamily, ProgramFamily>;
TYPED_TEST_SUITE(MenusOnX11, Families);

TYPED_TEST(MenusOnX11, AClickOnAnotherWindowEndsTheMenuWithNothingChosenThenActivatesIt) {
  ClickedHost& owner = this->Show(100, 80);
  ClickedHost& other = this->Show(600, 300);
  pw::SetForegroundWindow(owner.GetHwnd());
  ASSERT_TRUE(kit::test::RunUntil([&] { return pw::GetForegroundWindow() == owner.GetHwnd(); }));
  kit::test::RunUntil([] { return false; }, 300);
  SXmlDoc doc;
  ASSERT_TRUE(doc.Load(TypeParam::kMarkup, "menu"));
  typename TypeParam::Menu menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  other.presses = 0;
  other.activations.clear();
  // Clicked from inside the menu's loop, on the other window.
  testing::MenuScript script;
  script.Then([] { ASSERT_EQ(std::system("xdotool mousemove 800 450 click 1 &"), 0); });
  script.Start();
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 150, 120, owner.GetHwnd()), 0);
  EXPECT_FALSE(pw::IsWindowVisible(menu.GetHwnd()));
  ASSERT_TRUE(kit::test::RunUntil([&] { return other.presses > 0; }));
  kit::test::RunUntil([] { return false; }, 500);
  EXPECT_EQ(other.presses, 1);
  EXPECT_EQ(other.activations, std::vector<WPARAM>{pw::WA_ACTIVE});
  EXPECT_EQ(pw::GetForegroundWindow(), other.GetHwnd());
}

TYPED_TEST(MenusOnX11, ARoundFramesCornersShowWhatLiesUnderTheMenu) {
  // Without a compositor, over nothing of the program's: the frame's corner is cut away (the
  // kit's menus drew it white, a square around the tray menu's round frame).
  SSkinPool skins;
  SXmlDoc skin_doc;
  ASSERT_TRUE(
      skin_doc.Load("<skin><colorrect name=\"round_frame\" normal=\"#FFFFFF\" radius=\"10,10\"/></skin>", "skins"));
  skins.LoadSkins(skin_doc.doc().child("skin"));
  SSkinPoolMgr::Get().PushSkinPool(&skins);
  ClickedHost& owner = this->Show(100, 80);
  SXmlDoc doc;
  ASSERT_TRUE(doc.Load(TypeParam::kFramed, "menu"));
  typename TypeParam::Menu menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  constexpr int kX = 700, kY = 500;  // clear of the owner
  const uint32_t under = testing::ScreenPixelAt(kX, kY);
  uint32_t corner = 0, inside = 0;
  RECT shown{};
  testing::MenuScript script;
  script.Then([&] {
    kit::test::RunUntil([] { return false; }, 300);  // drawn and put on the screen
    pw::GetWindowRect(menu.GetHwnd(), &shown);
    corner = testing::ScreenPixelAt(shown.left, shown.top);
    inside = testing::ScreenPixelAt(shown.left + 20, shown.top + 20);
    TypeParam::Menu::EndMenu(0);
  });
  script.Start();
  menu.TrackPopupMenu(TPM_RETURNCMD, kX, kY, owner.GetHwnd());
  SSkinPoolMgr::Get().PopSkinPool(&skins);
  EXPECT_EQ(shown.left, kX);
  EXPECT_EQ(shown.top, kY);
  EXPECT_EQ(inside, 0xFFFFFFu) << "the frame shows";
  EXPECT_EQ(corner, under) << "the corner shows what lay there";
}

}  // namespace
}  // namespace SOUI
