/*
 * Drives menus through their own message loop and checks what they load, draw and where they open.
 * A drawing test builds a menu, queues steps in a Script, starts it and then calls TrackPopupMenu,
 * which does not return until a step calls EndMenu. The steps run while the menu is on screen, so
 * item rectangles and pixels can be read only there. Keys are posted in one step and their effect
 * is checked in the next. Placement is also checked as plain arithmetic, from a table and without
 * a window.
 */
#include "kit/popup/smenuex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/core/xml_doc.h"
#include "kit/popup/simple_wnd.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/menu_driving.h"
#include "kit/testing/test_app.h"
#include "kit/testing/test_pixels.h"
#include "platform/win/input_state.h"
#include "platform/win/message_loop.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using sarnovel::platform::testing::TestWindow;
using testing::BlueOf;
using testing::GreenOf;
using testing::RedOf;

using Owner = testing::MenuOwner;
using Script = testing::MenuScript;

class Menus : public ::testing::Test {
 protected:
  // Input state and the monitor list outlive a single test, so both are reset here before a test
  // sets its own.
  Menus() {
    pw::ResetInputStateForTesting();
    pw::SetMonitors({});
  }
  // The body runs before the member app is destroyed, so messages still queued are handled while
  // the application exists.
  ~Menus() override {
    kit::test::RunUntilIdle();
    pw::SetMonitors({});
  }
  // The tray menu of the program: an empty "menuRoot" plus 41 and 43.
  std::unique_ptr<SMenuEx> TrayMenu() {
    auto menu = std::make_unique<SMenuEx>();
    EXPECT_TRUE(menu->LoadMenu(u"SMENUEX:menu_tray"));
    menu->AppendMenu(MF_STRING, 41, u"隐藏主窗口");
    menu->AppendMenu(MF_STRING, 43, u"退出程序");
    return menu;
  }
  testing::TestApp app;
};

TEST_F(Menus, LoadingWantsAMenuRootAndThePlainMenuIsNotProvided) {
  SMenuEx missing;
  EXPECT_FALSE(missing.LoadMenu(u"SMENUEX:no_such_menu"));
  // The -1 comes from the first check in TrackPopupMenu, before a run is acquired. No loop starts,
  // which matters because no step is queued here that could end one.
  EXPECT_EQ(missing.TrackPopupMenu(TPM_RETURNCMD, 0, 0, nullptr), -1);
  SMenuEx wrong_root;
  EXPECT_FALSE(wrong_root.LoadMenu(u"SMENU:menu_plain"));
  SMenuEx twice;
  EXPECT_TRUE(twice.LoadMenu(u"menu_tray")) << "the type defaults to SMENUEX";
  // A menu loads once: the second call is refused even though the same resource has just loaded.
  EXPECT_FALSE(twice.LoadMenu(u"menu_tray"));
  SMenu plain;
  EXPECT_FALSE(plain.LoadMenu(u"SMENU:menu_plain"));
  EXPECT_EQ(plain.TrackPopupMenu(TPM_RETURNCMD, 0, 0, nullptr), 0);
}

TEST_F(Menus, ItemsDrawTheirHoverCheckMarksSeparatorsAndArrows) {
  SXmlDoc doc;
  ASSERT_TRUE(doc.Load("<menuRoot/>", "inline menu"));  // the default look: a 24 dp icon bar
  SMenuEx menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  menu.AppendMenu(MF_CHECKED, 41, u"a");
  menu.AppendMenu(MF_STRING, 43, u"b");
  menu.AppendMenu(MF_SEPARATOR, 0, u"");
  menu.AppendMenu(MF_POPUP, 50, u"c");
  menu.AppendMenu(MF_STRING, 44, u"d");
  // First, last and checked are the same id, so the radio group is this one item and no other
  // item's mark changes.
  menu.CheckMenuRadioItem(44, 44, 44, MF_BYCOMMAND);
  Owner owner;
  Script script;
  // All three channels must be below half, so the pale separator line with its red of 0xD0 does
  // not count as ink.
  auto dark = [](uint32_t px) { return RedOf(px) < 0x80 && GreenOf(px) < 0x80 && BlueOf(px) < 0x80; };
  // The mark's square is as wide as the row is high, so its centre lies half a row height from the
  // left edge. In a row 24 px high that is left + 12.
  auto mark_center = [&](int id) {
    const RECT r = menu.GetMenuItem(id)->GetWindowRect();
    return POINT{r.left + (r.bottom - r.top) / 2, (r.top + r.bottom) / 2};  // the mark's square
  };
  // Right and bottom are exclusive, so a box of centre - 4 to centre + 4 covers 8 x 8 pixels. The
  // check mark and the arrow are searched for in a box, as their strokes need not cross one exact
  // pixel.
  auto any_dark = [&](const RECT& box) {
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x)
        if (dark(kit::test::PixelAt(menu, x, y))) return true;
    return false;
  };
  script
      .Then([&] {
        const POINT c41 = mark_center(41), c43 = mark_center(43), c44 = mark_center(44);
        EXPECT_TRUE(any_dark({c41.x - 4, c41.y - 4, c41.x + 4, c41.y + 4})) << "check mark";
        EXPECT_FALSE(any_dark({c43.x - 4, c43.y - 4, c43.x + 4, c43.y + 4})) << "no mark";
        EXPECT_TRUE(dark(kit::test::PixelAt(menu, c44.x, c44.y))) << "radio dot";
        const RECT sub = menu.GetMenuItem(50)->GetWindowRect();
        EXPECT_TRUE(any_dark({sub.right - 16, sub.top, sub.right, sub.bottom})) << "sub-menu arrow";
        const RECT b = menu.GetMenuItem(43)->GetWindowRect();
        // A spot near the right end and just under the top edge keeps clear of the mark and the
        // text. Step two reads the same pixel again to see the hover colour. The whole value is
        // compared, alpha included.
        EXPECT_EQ(kit::test::PixelAt(menu, b.right - 20, b.top + 2), 0xFFFFFFFFu) << "plain background";
        // The separator was appended with id 0, so it is looked up by its zero-based position: 41,
        // 43, separator.
        const RECT sep = menu.GetMenuItem(2, MF_BYPOSITION)->GetWindowRect();
        const uint32_t line = kit::test::PixelAt(menu, (sep.left + sep.right) / 2, (sep.top + sep.bottom) / 2);
        EXPECT_EQ(RedOf(line), 0xD0) << "separator line";
        // With no current item the first key selects 41 and the second moves on to 43. They are
        // posted rather than sent, so they are handled after this step has returned.
        pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_DOWN, 0);
        pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_DOWN, 0);
      })
      .Then([&] {
        const RECT b = menu.GetMenuItem(43)->GetWindowRect();
        const uint32_t px = kit::test::PixelAt(menu, b.right - 20, b.top + 2);
        EXPECT_EQ(RedOf(px), 0xCC) << "the current item shows hovered";
        EXPECT_EQ(BlueOf(px), 0xFF);
        // Ends the loop so that TrackPopupMenu below returns; nothing else in this test does.
        SMenuEx::EndMenu(0);
      });
  script.Start();
  menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd);
}

TEST_F(Menus, NamedSkinsDrawItemsByStateAndTheMarks) {
  // The manager is given the pool's address, so the pool must be popped at the end of the test,
  // before this local goes away.
  SSkinPool pool;
  SXmlDoc skins;
  // The colours tell the skin states apart: normal is state 0, hover state 1 and pushdown state 2.
  // An item uses state 2 when disabled, while the check skin uses the three for checked, checked
  // radio and unchecked radio.
  ASSERT_TRUE(
      skins.Load("<skins><colorrect name=\"t_item\" normal=\"#00FF00\" hover=\"#0000FF\" pushdown=\"#FF0000\"/>"
                 "<colorrect name=\"t_check\" normal=\"#000000\" hover=\"#FF00FF\" pushdown=\"#00FFFF\"/>"
                 "<colorrect name=\"t_sep\" normal=\"#FFFF00\"/></skins>",
                 "test skins"));
  ASSERT_EQ(pool.LoadSkins(skins.doc().child("skins")), 3);
  SSkinPoolMgr::Get().PushSkinPool(&pool);
  SXmlDoc doc;
  ASSERT_TRUE(
      doc.Load("<menuRoot itemSkin=\"t_item\" checkSkin=\"t_check\" sepSkin=\"t_sep\">"
               "<menuItem id=\"1\" check=\"1\">a</menuItem><menuItem id=\"2\">b</menuItem><sep/>"
               "<menuItem id=\"3\" check=\"1\" radio=\"1\">c</menuItem>"
               "<menuItem id=\"4\" radio=\"1\">d</menuItem><menuItem id=\"5\">e</menuItem></menuRoot>",
               "inline menu"));
  SMenuEx menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  menu.GetMenuItem(5)->EnableWindow(false);
  Owner owner;
  Script script;
  // Samples the mark column 2 px from the left at mid-height, or the item's background 3 px from
  // the right just under its top edge, clear of the text. The mask drops alpha, so the result
  // compares directly with the skin's RGB value. Positions count the separator: a is 0, b 1, the
  // separator 2, c 3, d 4 and e 5.
  auto at = [&](UINT pos, bool mark) {
    const RECT r = menu.GetMenuItem(pos, MF_BYPOSITION)->GetWindowRect();
    return kit::test::PixelAt(menu, mark ? r.left + 2 : r.right - 3, mark ? (r.top + r.bottom) / 2 : r.top + 1) &
           0xFFFFFF;
  };
  script
      .Then([&] {
        EXPECT_EQ(at(1, false), 0x00FF00u) << "normal";
        EXPECT_EQ(at(5, false), 0xFF0000u) << "disabled: state 2";
        EXPECT_EQ(at(2, false), 0xFFFF00u) << "separator skin";
        EXPECT_EQ(at(0, true), 0x000000u) << "checked: state 0";
        EXPECT_EQ(at(3, true), 0xFF00FFu) << "checked radio: state 1";
        EXPECT_EQ(at(4, true), 0x00FFFFu) << "unchecked radio: state 2";
        // An item with neither check nor radio draws no mark, so the item skin's green shows in
        // the mark column.
        EXPECT_EQ(at(1, true), 0x00FF00u) << "no mark";
        // The first key selects a at position 0, the second b at position 1.
        pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_DOWN, 0);
        pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_DOWN, 0);
      })
      .Then([&] {
        EXPECT_EQ(at(1, false), 0x0000FFu) << "the current item is hovered";
        SMenuEx::EndMenu(0);
      });
  script.Start();
  menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd);
  SSkinPoolMgr::Get().PopSkinPool(&pool);
}

// "iconPos" places the icon (one value: centred in the row); "iconMargin" keeps room right of
// it, widening a narrower icon bar; the text starts after the column and the text offset and
// keeps "textMargin" free on its right.
TEST_F(Menus, TheRootPlacesTheIconAndKeepsTheIconAndTextMargins) {
  SSkinPool pool;
  SXmlDoc skins;
  // A 6 x 6 picture: red corners, blue middle.
  ASSERT_TRUE(skins.Load("<skins><imglist name=\"t_icon\" src=\"PNG:frame\"/></skins>", "test skins"));
  ASSERT_EQ(pool.LoadSkins(skins.doc().child("skins")), 1);
  SSkinPoolMgr::Get().PushSkinPool(&pool);
  // In the first row the icon ends at 8 + 6 and its margin at 18, past the bar of 10, so the text
  // starts at 18 + 16 = 34. In the second the bar of 30 is wider than 18 and wins: 30 + 16 = 46.
  // Without textMargin the right side keeps the text offset instead. In the third, without
  // iconPos, the margin of 5 stands on both sides of the icon: 5 + 6 + 5 + 2 = 18.
  struct Case {
    const char* attributes;
    int icon_x;      // the icon's left edge in the item
    int text_start;  // where the text's box starts
    int text_end;    // where it ends, from the item's right edge
  } cases[] = {
      {"iconPos=\"8\" iconBarWidth=\"10\" iconMargin=\"4\" textMargin=\"8\" textOffset=\"16\"", 8, 8 + 6 + 4 + 16, 8},
      {"iconPos=\"8\" iconBarWidth=\"30\" iconMargin=\"4\" textOffset=\"16\"", 8, 30 + 16, 16},
      {"iconBarWidth=\"10\" iconMargin=\"5\" textOffset=\"2\"", 5, 5 + 6 + 5 + 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    SXmlDoc doc;
    // The tiny minWidth lets the text decide the item's width; a larger minimum would leave spare
    // room on the right and the check of the right margin would fail.
    ASSERT_TRUE(doc.Load(std::string("<menuRoot iconSkin=\"t_icon\" itemHeight=\"40\" minWidth=\"10\" ") +
                             c.attributes + "><menuItem id=\"1\" icon=\"0\">HH</menuItem></menuRoot>",
                         "inline menu"));
    SMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
    Owner owner;
    Script script;
    script.Then([&] {
      const RECT r = menu.GetMenuItem(1)->GetWindowRect();
      const int top = r.top + (40 - 6) / 2;  // centred in the row
      EXPECT_EQ(kit::test::PixelAt(menu, r.left + c.icon_x, top) & 0xFFFFFF, 0xFF0000u) << "icon's corner";
      EXPECT_EQ(kit::test::PixelAt(menu, r.left + c.icon_x + 3, top + 3) & 0xFFFFFF, 0x0000FFu) << "icon's middle";
      // Red at icon_x and no red one pixel before it pins the icon's left edge exactly.
      EXPECT_NE(kit::test::PixelAt(menu, r.left + c.icon_x - 1, top) & 0xFFFFFF, 0xFF0000u) << "icon's left";
      // The text's ink lies between its start and the margin on its right, close to both.
      int first = -1, last = -1;
      // Starts past the icon's six columns, because its blue middle has a red channel of 0 and
      // would pass for ink. Columns run left to right, so first is set once and last keeps the
      // rightmost hit. Without any ink first stays -1 and the check below fails.
      for (int x = r.left + c.icon_x + 7; x < r.right; ++x)
        for (int y = r.top; y < r.bottom; ++y)
          if (testing::RedOf(kit::test::PixelAt(menu, x, y)) < 0x80) {
            if (first < 0) first = x - r.left;
            last = x - r.left;
          }
      // A glyph's ink begins a little inside its box, hence the few pixels of tolerance: in the
      // first case the ink must start between 34 and 37.
      EXPECT_GE(first, c.text_start);
      EXPECT_LE(first, c.text_start + 3);
      EXPECT_LT(last, r.right - r.left - c.text_end);
      EXPECT_GE(last, r.right - r.left - c.text_end - 4);
      SMenuEx::EndMenu(0);
    });
    script.Start();
    menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd);
  }
  SSkinPoolMgr::Get().PopSkinPool(&pool);
}

// Only the root names a context. Item 3 sits in a sub-menu, so it finds the same translation only
// if the context is handed down through its parent item.
TEST_F(Menus, SubMenusTranslateInTheirParentItemsContext) {
  CAutoRefPtr<ITranslatorMgr> mgr = SComMgr().CreateTranslator();
  app.app().SetTranslator(mgr.get());
  SXmlDoc lang_doc;
  ASSERT_TRUE(app.app().LoadXmlDocment(&lang_doc, u"LANG:de"));
  auto lang = mgr->CreateLanguage();
  lang->Load(lang_doc.doc().child("language"));
  mgr->SetLanguage(u"de");
  mgr->InstallLanguage(lang.get());
  SXmlDoc doc;
  ASSERT_TRUE(
      doc.Load("<menuRoot trCtx=\"menu\"><menuItem id=\"1\">提示</menuItem>"
               "<menuItem id=\"2\">more<menuItem id=\"3\">提示</menuItem></menuItem></menuRoot>",
               "inline menu"));
  SMenuEx menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  EXPECT_EQ(menu.GetMenuItem(1)->GetWindowText(), u"Tipp");
  ASSERT_NE(menu.GetSubMenu(2), nullptr);
  EXPECT_EQ(menu.GetSubMenu(2)->GetMenuItem(3)->GetWindowText(), u"Tipp");
  // Detaches the translator from the application before mgr gives up its own reference at the end
  // of the test.
  app.app().SetTranslator(nullptr);
}

TEST(MenuPlacementTest, LevelsStayOnTheirMonitor) {
  const RECT primary{0, 0, 1920, 1080};
  // Starts at x 1920 and has a negative top, so arithmetic that takes a monitor's origin as 0,0
  // gives wrong results here.
  const RECT second{1920, -200, 3200, 824};
  const SIZE size{120, 60};
  struct Case {
    const char* name;
    // After monitor, size and point come the flags, whether it is a sub-menu, its offset and the
    // parent's width. The first case has an offset of 5,5 that changes nothing, as only sub-menus
    // use it. At the bottom edge a plain menu flips over its point, 1050 - 60 = 990, but a
    // sub-menu is only pushed up, 1080 - 60 = 1020.
    MenuPlacement p;
    POINT expected;
  } cases[] = {
      {"fits", {primary, size, {100, 100}, 0, false, {5, 5}, 0}, {100, 100}},
      {"right edge flips left", {primary, size, {1900, 100}, 0, false, {}, 0}, {1780, 100}},
      {"bottom edge flips up", {primary, size, {100, 1050}, 0, false, {}, 0}, {100, 990}},
      {"corner of the second monitor", {second, size, {3190, 800}, 0, false, {}, 0}, {3070, 740}},
      {"above the second monitor moves down", {second, size, {2000, -230}, 0, false, {}, 0}, {2000, -170}},
      {"left edge of the second monitor", {second, size, {1925, 0}, TPM_RIGHTALIGN, false, {}, 0}, {1805, 0}},
      {"right and bottom aligned",
       {primary, size, {500, 500}, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, false, {}, 0},
       {380, 440}},
      {"centred", {primary, size, {500, 500}, TPM_CENTERALIGN | TPM_VCENTERALIGN, false, {}, 0}, {440, 470}},
      {"sub-menu with offsets", {primary, size, {300, 200}, 0, true, {-5, -5}, 150}, {295, 195}},
      {"sub-menu opens left of its parent", {primary, size, {1850, 200}, 0, true, {-5, -5}, 150}, {1585, 200}},
      {"sub-menu pushed up from the bottom", {primary, size, {300, 1050}, 0, true, {0, 0}, 150}, {300, 1020}},
      {"sub-menu on the second monitor's right edge", {second, size, {3150, 0}, 0, true, {0, 0}, 100}, {2930, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const POINT got = PlaceMenuLevel(c.p);
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
  }
}

TEST_F(Menus, ATrackedMenuStaysOnTheMonitorOfItsPoint) {
  // The second rectangle of each monitor is its work area. Both points below lie under it, at 1020
  // > 1000 and 1075 > 1040, so the expected bottoms hold only when the full monitor is used.
  pw::SetMonitors(
      {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}, false}});
  for (POINT at : {POINT{3190, 1020}, POINT{1915, 1075}}) {
    auto menu = TrayMenu();
    Owner owner;
    Script script;
    RECT r{};
    script.Then([&] {
      pw::GetWindowRect(menu->GetHwnd(), &r);
      SMenuEx::EndMenu(0);
    });
    script.Start();
    menu->TrackPopupMenu(TPM_RETURNCMD, at.x, at.y, owner.m_hWnd);
    // Both points are too close to the right and bottom edges for the menu to open down and right,
    // so it flips and its far corner lands on the point.
    EXPECT_EQ(r.right, at.x);
    EXPECT_EQ(r.bottom, at.y);
    EXPECT_EQ(r.right - r.left, 120);
  }
}

}  // namespace
}  // namespace SOUI
