/*
 * Drives the program's popup menu through its level windows and checks loading, editing,
 * placement, painting and row layout. The fixture gives each test an app, global styles and probe
 * skins; a probe skin keeps the rectangle and state of each draw, so painting is judged by what
 * the menu asked of its skins. A test that needs an open menu queues steps in a Script, starts it
 * and calls TrackPopupMenu, which runs the steps while it tracks. The last step must call EndMenu,
 * or the track would not return. Log lines go to a sink of the fixture and are searched by text.
 */
#include "app/ui/menu/smenuex2.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/ui/testing/theme_test_app.h"
#include "kit/core/kit_log.h"
#include "kit/core/xml_doc.h"
#include "kit/popup/simple_wnd.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/menu_driving.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/test_window.h"
#include "platform/win/window.h"

const KitResourceBundle* ui_menu_fixture();

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using sarnovel::platform::testing::TestWindow;

using testing::HoverItem;
using Owner = testing::MenuOwner;
using Script = testing::MenuScript;

using pw::testing::WindowRect;

// A skin that records its draws; "states" sets how many states it has.
class ProbeSkin : public ISkinObj {
  SOUI_CLASS_NAME_EX(ProbeSkin, ISkinObj, u"probeskin", Skin)
 public:
  // One recorded call; the list keeps them in the order of painting.
  struct Draw {
    RECT rect;
    int state;
  };
  void DrawByState(IRenderTarget*, const RECT& rect, int state, BYTE) const override { draws.push_back({rect, state}); }
  int GetStates() const override { return states; }
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override {
    if (EqualsNoCase(name, u"states")) {
      // A value that does not parse as a number counts as one state.
      states = ParseInt(value).value_or(1);
      return S_OK;
    }
    return ISkinObj::SetAttribute(name, value, loading);
  }
  // The state of the last draw inside `box`, -1 when none.
  int LastStateIn(const RECT& box) const {
    // Goes backwards so that the newest draw wins. The draw must lie wholly inside the box, though
    // its edges may touch it; a mark that ran out of its row would therefore count as missing.
    for (auto it = draws.rbegin(); it != draws.rend(); ++it)
      if (it->rect.left >= box.left && it->rect.right <= box.right && it->rect.top >= box.top &&
          it->rect.bottom <= box.bottom)
        return it->state;
    return -1;
  }
  // The menu's painting compares the state it wants with this number and falls back when the state
  // is missing, so each probe's count decides which branch a test reaches.
  int states = 1;
  // Mutable because DrawByState is const. Tests clear it before a repaint, so that draws from
  // earlier paints are not counted.
  mutable std::vector<Draw> draws;
};

// The look classes of the program's global styles, over probe skins.
constexpr const char* kSkins =
    "<skins><probeskin name=\"gs_bg_menu_round\" states=\"1\"/><probeskin name=\"gs_bg_round_item\" states=\"3\"/>"
    "<probeskin name=\"p_item2\" states=\"2\"/><probeskin name=\"p_check\" states=\"3\"/>"
    "<probeskin name=\"p_check1\" states=\"1\"/><probeskin name=\"p_arrow\" states=\"2\"/>"
    "<probeskin name=\"p_icon\" states=\"4\"/></skins>";
// The play-mode class has four different margins, so a mix-up of sides shows in the insertion
// test. Its text offset 8 and item height 32 also differ from the caption menu's own values, which
// shows that the class was applied.
constexpr const char* kStyles =
    "<styles><class name=\"menu_lv_playmode\" colorBkgnd=\"#FFFFFF\" colorText=\"#111827\" skin=\"gs_bg_menu_round\""
    " itemSkin=\"gs_bg_round_item\" margin=\"5,3,9,11\" textOffset=\"8\" iconBarWidth=\"0\" itemHeight=\"32\""
    " itemAlign=\"left\"/>"
    "<class name=\"gcls_md_menu\" colorBkgnd=\"#FFFFFF\" colorText=\"#111827\" skin=\"gs_bg_menu_round\""
    " itemSkin=\"gs_bg_round_item\"/></styles>";

// Sets up global state (input, monitors, style pool, log sink) that outlives a test, and puts it
// back in the destructor.
class Menu2 : public ::testing::Test {
 protected:
  Menu2() : app_(false) {
    pw::ResetInputStateForTesting();
    pw::SetMonitors({});
    app_.AddBundle(ui_menu_fixture());
    // Must come before LoadSkins, which needs the factory to make objects from the probeskin
    // elements.
    app_.app().TplRegisterFactory<ProbeSkin>();
    SXmlDoc skins, styles;
    EXPECT_TRUE(skins.Load(kSkins, "probe skins"));
    EXPECT_TRUE(styles.Load(kStyles, "probe styles"));
    app_.app().SystemSkins().LoadSkins(skins.doc().first_child());
    styles_.Init(styles.doc().first_child());
    // The pool is pushed by address, so it has to be popped before the member goes.
    SStylePoolMgr::Get().PushStylePool(&styles_);
    // The sink captures this fixture, so the destructor must put the old one back before the log
    // member is gone.
    old_sink_ = SetKitLogSink([this](const std::string& line) { log_.push_back(line); });
  }
  // Queued work runs first, while the sink, the styles and the monitors it may use are still in
  // place.
  ~Menu2() override {
    kit::test::RunUntilIdle();
    SetKitLogSink(old_sink_);
    SStylePoolMgr::Get().PopStylePool(&styles_);
    pw::SetMonitors({});
  }
  // Gives null when the skin found under the name is not a probe skin.
  ProbeSkin* Skin(std::u16string_view name) { return dynamic_cast<ProbeSkin*>(app_.app().GetSkin(name)); }
  bool Logged(const std::string& text) const {
    for (const std::string& l : log_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // The caption-shaped menu: items 1, 4, 3.
  std::unique_ptr<SMenuEx2> Caption() {
    auto menu = std::make_unique<SMenuEx2>();
    EXPECT_TRUE(menu->LoadMenu(u"SMENUEX:menu_caption_fixture"));
    return menu;
  }
  // Item 60 of this menu carries a sub-menu. From a fresh track, two Up keys and a Right key open
  // it.
  std::unique_ptr<SMenuEx2> Nested() {
    auto menu = std::make_unique<SMenuEx2>();
    EXPECT_TRUE(menu->LoadMenu(u"SMENUEX:menu_nested"));
    return menu;
  }

  testing::ThemeTestApp app_;
  SStylePool styles_;
  std::vector<std::string> log_;
  KitLogSink old_sink_;
};

TEST_F(Menu2, LoadingWantsAMenuRoot2AndDefaultsToItsOwnType) {
  // The last of the four is never loaded at all; the loop below expects the three failed loads to
  // leave a menu in that same state.
  SMenuEx2 missing, kit_form, broken, unbuilt;
  EXPECT_FALSE(missing.LoadMenu(u"SMENUEX:no_such_menu"));
  EXPECT_TRUE(Logged("menu SMENUEX:no_such_menu not found"));
  EXPECT_FALSE(kit_form.LoadMenu(u"SMENUEX:menu_kit_form"));
  EXPECT_TRUE(Logged("has no \"menuRoot2\" root"));
  EXPECT_FALSE(broken.LoadMenu(u"SMENUEX:menu_broken"));
  // A menu without a root must refuse to track at once with -1. Were it to start tracking, no
  // script would be there to end it.
  for (SMenuEx2* m : {&missing, &kit_form, &broken, &unbuilt}) {
    EXPECT_EQ(m->TrackPopupMenu(TPM_RETURNCMD, 0, 0, nullptr), -1);
    EXPECT_EQ(m->GetMenuItemCount(), 0u);
  }
  SMenuEx2 plain;
  ASSERT_TRUE(plain.LoadMenu(u"menu_default_type")) << "an id without a colon has the type SMenuEx2";
  EXPECT_NE(plain.GetMenuItem(7), nullptr);
  EXPECT_FALSE(plain.LoadMenu(u"menu_default_type")) << "built once";
  SMenuEx2 kit_type;
  EXPECT_FALSE(kit_type.LoadMenu(u"menu_caption_fixture")) << "not of type SMenuEx2";
}

// One menu is edited from start to end, so each step relies on the order and the checks left by
// the steps before it.
TEST_F(Menu2, InsertionBuildsItemsSeparatorsAndPopupItemsOfTheParentsLook) {
  auto menu = Caption();
  SMenuExRoot2* root = menu->GetMenuRoot();
  EXPECT_EQ(root->icon_bar_width.value, 0);
  EXPECT_EQ(root->text_offset.value, 10);
  // Measured before the separator goes in. A separator asks for 10000 px, so a root that counted
  // it would grow at once.
  const SIZE before = root->GetDesiredSize(10000, 10000);

  // Position -1 appends: the menu has three items, so the separator lands at index 3.
  ASSERT_TRUE(menu->InsertMenu(static_cast<UINT>(-1), MF_BYPOSITION | MF_SEPARATOR, 0, u""));
  SMenuExItem2* sep = menu->GetMenuItem(3, MF_BYPOSITION);
  ASSERT_NE(sep, nullptr);
  EXPECT_TRUE(sep->IsSeparator());
  EXPECT_EQ(SStringW(sep->GetObjectClass()), u"sep2");
  EXPECT_TRUE(sep->IsDisabled());
  EXPECT_EQ(root->GetDesiredSize(10000, 10000).cx, before.cx) << "the root's width ignores a separator";

  // Without MF_BYPOSITION the first argument is an item's id, not an index.
  ASSERT_TRUE(menu->InsertMenu(4, MF_CHECKED, 9, u"checked")) << "before item 4";
  ASSERT_TRUE(menu->InsertMenu(0, MF_BYPOSITION, 8, u"first"));
  ASSERT_TRUE(menu->AppendMenu(MF_POPUP, 50, u"language"));
  std::vector<int> ids;
  for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) ids.push_back(menu->GetMenuItem(i, MF_BYPOSITION)->GetID());
  // Traced: 1, 4, 3 and the separator (id 0); 9 goes before 4, giving 1, 9, 4, 3, 0; 8 goes to
  // index 0; the popup item 50 is appended.
  EXPECT_EQ(ids, (std::vector<int>{8, 1, 9, 4, 3, 0, 50}));
  EXPECT_EQ(menu->GetMenuItem(9)->GetCheck(), 1);
  EXPECT_EQ(menu->GetMenuItem(4)->GetCheck(), 0);
  EXPECT_EQ(menu->GetMenuItem(9)->GetIcon(), 0) << "items from code carry icon 0";

  // The popup insertion gave the root the play-mode look, and the sub-menu took it over.
  EXPECT_EQ(root->item_height.value, 32);
  EXPECT_EQ(root->text_offset.value, 8);
  EXPECT_EQ(root->item_skin, u"gs_bg_round_item");
  SMenuEx2* sub = menu->GetSubMenu(50);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetMenuItemCount(), 0u);
  for (SMenuEx2* level : {menu.get(), sub}) {
    // Masked, so that other extended styles on the window do not matter.
    const auto ex = static_cast<DWORD>(pw::GetWindowLongPtrW(level->GetHwnd(), pw::GWL_EXSTYLE));
    EXPECT_EQ(ex & (pw::WS_EX_TOPMOST | pw::WS_EX_TOOLWINDOW | pw::WS_EX_LAYERED),
              pw::WS_EX_TOPMOST | pw::WS_EX_TOOLWINDOW | pw::WS_EX_LAYERED)
        << "translucent level windows";
  }
  SMenuExRoot2* sub_root = sub->GetMenuRoot();
  EXPECT_EQ(sub_root->item_height, root->item_height);
  EXPECT_EQ(sub_root->text_offset, root->text_offset);
  EXPECT_EQ(sub_root->item_skin, root->item_skin);
  EXPECT_EQ(sub_root->item_align, root->item_align);
  EXPECT_EQ(sub_root->GetBkgndSkin(), Skin(u"gs_bg_menu_round")) << "the frame skin";
  // These are the play-mode class's margins in the order left, top, right, bottom, taken over by
  // the sub-menu.
  const RECT m = sub_root->GetMargin();
  EXPECT_EQ(m.left, 5);
  EXPECT_EQ(m.top, 3);
  EXPECT_EQ(m.right, 9);
  EXPECT_EQ(m.bottom, 11);
  ASSERT_TRUE(sub->AppendMenu(MF_CHECKED, 2052, u"中文"));
  EXPECT_EQ(sub->GetMenuItem(2052)->GetCheck(), 1);

  // Misses by id log the kit's line and change nothing.
  log_.clear();
  EXPECT_EQ(menu->GetMenuItem(2052), nullptr) << "items by id stay on their own level";
  EXPECT_TRUE(Logged("FindChildByID2 Failed, no window of class [menuItem2] with id of [2052] was found"));
  EXPECT_FALSE(menu->CheckMenuItem(777, MF_CHECKED));
  EXPECT_FALSE(menu->DeleteMenu(777, MF_BYCOMMAND));
  // A range with one end missing is refused as a whole, which the radio state of item 1 confirms
  // below.
  EXPECT_FALSE(menu->CheckMenuRadioItem(1, 777, 1, MF_BYCOMMAND));
  // The rows now run 8, 1, 9, 4, 3, so the range from 1 to 4 ends before item 3.
  EXPECT_FALSE(menu->CheckMenuRadioItem(1, 4, 3, MF_BYCOMMAND)) << "the checked one lies outside";
  EXPECT_EQ(menu->GetMenuItem(1)->GetRadio(), 0);
  // The ends are given in reverse order and still span rows 1, 9 and 4. Item 8, just before the
  // range, must stay untouched.
  ASSERT_TRUE(menu->CheckMenuRadioItem(4, 1, 9, MF_BYCOMMAND));
  for (int id : {1, 9, 4}) {
    EXPECT_EQ(menu->GetMenuItem(id)->GetRadio(), 1) << id;
    EXPECT_EQ(menu->GetMenuItem(id)->GetCheck(), id == 9 ? 1 : 0) << id;
  }
  EXPECT_EQ(menu->GetMenuItem(8)->GetRadio(), 0);
  EXPECT_TRUE(menu->DeleteMenu(9, MF_BYCOMMAND));
  // Seven rows less the deleted one; the separator and the popup item count as items.
  EXPECT_EQ(menu->GetMenuItemCount(), 6u);
  menu->SetContextHelpId(77);
  EXPECT_EQ(menu->GetContextHelpId(), 77);
}

// Sets the attribute on a root made by the factory, without a menu. The test owns that root and
// deletes it.
TEST_F(Menu2, TheNonClientSkinIsTheLevelsFrameAndTakenSilently) {
  RegisterMenuControls(app_.app());
  SWindow* root = SWindow::CreateWindowByName(u"menuRoot2");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->SetAttribute(u"ncSkin", u"gs_bg_menu_round", false), S_OK);
  EXPECT_EQ(root->GetBkgndSkin(), Skin(u"gs_bg_menu_round")) << "the frame skin";
  EXPECT_FALSE(Logged("ncSkin")) << log_.size();
  delete root;
}

TEST_F(Menu2, FactoriesMakeRootsAndItemsButNoSeparators) {
  RegisterMenuControls(app_.app());
  SWindow* item = SWindow::CreateWindowByName(u"menuItem2");
  ASSERT_NE(dynamic_cast<SMenuExItem2*>(item), nullptr);
  // An item made by the factory belongs to no menu, so its owner is null.
  EXPECT_EQ(static_cast<SMenuExItem2*>(item)->GetOwnerMenu(), nullptr);
  delete item;
  SWindow* root = SWindow::CreateWindowByName(u"menuRoot2");
  EXPECT_NE(dynamic_cast<SMenuExRoot2*>(root), nullptr);
  delete root;
  EXPECT_EQ(SWindow::CreateWindowByName(u"sep2"), nullptr);
}

// One offset value serves both axes, two are x and y, and three are refused, which leaves the
// sub-menu at the parent's right edge and the item's top.
TEST_F(Menu2, SubMenuOffsetsMoveTheSubMenuAndBadCountsAreRefused) {
  struct Case {
    const char* name;
    const char16_t* offset;
    HRESULT result;
    POINT shift;  // from the parent's right edge and the item's top
  } cases[] = {
      {"one value", u"-5", S_OK, {-5, -5}},
      {"two values", u"-5,0", S_OK, {-5, 0}},
      {"three values are refused", u"-5,-5,-5", kMenuInvalidArgument, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto menu = Nested();
    SMenuExRoot2* root = menu->GetMenuRoot();
    // Set before the sub-menu is fetched. Icon position and sub-menu offset are both pairs, and
    // the checks below show that writing one leaves the other alone.
    ASSERT_EQ(root->SetAttribute(u"iconPos", u"3,4"), S_OK);
    // The sub-menu of item 60 reads its look from the parent root when it is built, so the
    // offset goes to its own root.
    SMenuEx2* sub = menu->GetSubMenu(60);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetMenuRoot()->SetAttribute(u"subMenuOffset", c.offset), c.result);
    EXPECT_EQ(sub->GetMenuRoot()->icon_pos[0].value, 0) << "iconPos stays";
    EXPECT_EQ(root->icon_pos[1].value, 4);
    Owner owner;
    Script script;
    RECT level{}, got{};
    int item_top = 0;
    script
        .Then([&] {
          // The keys are posted rather than sent, so the tracking loop handles them in order, and
          // the next step finds the sub-menu open.
          pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_UP, 0);
          pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_UP, 0);
          pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_RIGHT, 0);
        })
        .Then([&] {
          level = WindowRect(menu->GetHwnd());
          got = WindowRect(sub->GetHwnd());
          // The item's rectangle is relative to its level's window, so the level's top is added
          // when it is compared with screen coordinates below.
          item_top = menu->GetMenuItem(60)->GetWindowRect().top;
          SMenuEx2::EndMenu(0);
        });
    script.Start();
    menu->TrackPopupMenu(TPM_RETURNCMD, 100, 100, owner.m_hWnd);
    // With an offset of -5 the sub-menu overlaps its parent by five pixels.
    EXPECT_EQ(got.left, level.right + c.shift.x);
    EXPECT_EQ(got.top, level.top + item_top + c.shift.y);
  }
  SMenuExRoot2 root;
  ASSERT_EQ(root.SetAttribute(u"iconPos", u"6"), S_OK);
  EXPECT_EQ(root.icon_pos[0].value, 6);
  // Painting takes the value -1000 in px as the sign to centre the mark instead of as a distance.
  EXPECT_EQ(root.icon_pos[1].value, -1000) << "one value centres the icon vertically";
  EXPECT_EQ(root.icon_pos[1].unit, LayoutUnit::px);
  ASSERT_EQ(root.SetAttribute(u"subMenuOffset", u"2"), S_OK);
  EXPECT_EQ(root.icon_pos[0].value, 6);
}

TEST_F(Menu2, LevelsFlipAtTheMonitorEdgesAndFirstShowsUseThePrimaryMonitor) {
  // Two monitors side by side, the primary on the left. Each has its full rectangle, then a
  // shorter work area.
  pw::SetMonitors(
      {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}, false}});
  // Opens the menu at a point and returns the window rectangles of the level and of item 60's
  // sub-menu, read while both are open. The second stays empty when no sub-menu is asked for.
  // Capturing locals by reference works because TrackPopupMenu returns only after the steps have
  // run.
  auto track = [&](SMenuEx2& menu, POINT at, bool open_sub) {
    Owner owner;
    Script script;
    RECT top{}, sub{};
    if (open_sub) {
      script.Then([&] {
        pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_UP, 0);
        pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_UP, 0);
        pw::PostMessageW(owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_RIGHT, 0);
      });
    }
    script.Then([&] {
      top = WindowRect(menu.GetHwnd());
      if (open_sub) sub = WindowRect(menu.GetSubMenu(60)->GetHwnd());
      SMenuEx2::EndMenu(0);
    });
    script.Start();
    menu.TrackPopupMenu(TPM_RETURNCMD, at.x, at.y, owner.m_hWnd);
    return std::pair{top, sub};
  };
  {
    SCOPED_TRACE("right and bottom edges of the primary monitor");
    auto menu = Nested();
    auto [top, sub] = track(*menu, {1915, 1075}, false);
    // Neither direction fits, so the point becomes the level's bottom right corner. The bottom at
    // 1075 lies below the work area's 1040: levels are held to the full monitor.
    EXPECT_EQ(top.right, 1915);
    EXPECT_EQ(top.bottom, 1075);
  }
  {
    SCOPED_TRACE("a sub-menu that does not fit opens left of its parent");
    auto menu = Nested();
    // At x 1700 the first level still fits before 1920, but a sub-menu to the right of it does
    // not.
    auto [top, sub] = track(*menu, {1700, 100}, true);
    EXPECT_EQ(top.left, 1700);
    EXPECT_EQ(sub.right, top.left);
  }
  {
    SCOPED_TRACE("the first show measures against the primary monitor, the next one its own");
    auto menu = Caption();
    // The same menu is tracked twice, since the result depends on where the first show left its
    // window. Seen from the primary monitor, 2200 is past the edge at 1920, so the level flips and
    // ends at 2200, on the second monitor.
    auto first = track(*menu, {2200, 100}, false).first;
    EXPECT_EQ(first.right, 2200) << "flipped left: the window still sat on the primary monitor";
    auto second = track(*menu, {2200, 100}, false).first;
    EXPECT_EQ(second.left, 2200) << "now on the second monitor, where it fits";
  }
}

TEST_F(Menu2, ItemsDrawTheirStatesMarksAndArrows) {
  SXmlDoc doc;
  // One item for each case that item painting tells apart, with item 2 as the plain one. The
  // single iconPos value centres marks vertically.
  ASSERT_TRUE(
      doc.Load("<menuRoot2 itemSkin=\"p_item2\" checkSkin=\"p_check\" arrowSkin=\"p_arrow\" iconSkin=\"p_icon\""
               " iconPos=\"2\" iconBarWidth=\"28\"><menuItem2 id=\"1\" check=\"1\">a</menuItem2><menuItem2 "
               "id=\"2\">b</menuItem2>"
               "<menuItem2 id=\"3\" check=\"1\" radio=\"1\">c</menuItem2><menuItem2 id=\"4\" radio=\"1\">d</menuItem2>"
               "<menuItem2 id=\"5\" icon=\"3\">e</menuItem2><menuItem2 id=\"6\" icon=\"3\" autoIcon=\"1\">f</menuItem2>"
               "<menuItem2 id=\"7\" disable=\"1\">g</menuItem2>"
               "<menuItem2 id=\"8\">h<menuItem2 id=\"9\">i</menuItem2></menuItem2></menuRoot2>",
               "inline menu"));
  SMenuEx2 menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  ProbeSkin* item = Skin(u"p_item2");
  ProbeSkin* check = Skin(u"p_check");
  ProbeSkin* arrow = Skin(u"p_arrow");
  ProbeSkin* icon = Skin(u"p_icon");
  auto box = [&](int id) { return menu.GetMenuItem(id)->GetWindowRect(); };
  // Clears the records, then forces a full repaint, so that the checks see the draws of this paint
  // alone.
  auto paint = [&] {
    for (ProbeSkin* s : {item, check, arrow, icon}) s->draws.clear();
    menu.GetRoot()->Invalidate();
    kit::test::Snapshot(menu);
  };
  Owner owner;
  Script script;
  script
      .Then([&] {
        paint();
        EXPECT_EQ(item->LastStateIn(box(2)), 0);
        EXPECT_EQ(item->LastStateIn(box(7)), 0) << "disabled is state 2, missing here: 0";
        EXPECT_EQ(check->LastStateIn(box(1)), 0) << "checked";
        EXPECT_EQ(check->LastStateIn(box(3)), 1) << "checked radio";
        EXPECT_EQ(check->LastStateIn(box(4)), 2) << "unchecked radio";
        EXPECT_EQ(check->LastStateIn(box(2)), -1) << "no mark";
        EXPECT_EQ(icon->LastStateIn(box(5)), 3) << "the icon index";
        EXPECT_EQ(icon->LastStateIn(box(6)), -1) << "autoIcon draws no icon skin";
        // The first mark recorded belongs to item 1, the first row that has one.
        const RECT mark = check->draws.front().rect;
        EXPECT_EQ(mark.left, box(1).left + 2) << "iconPos x";
        EXPECT_EQ((mark.top + mark.bottom) / 2, (box(1).top + box(1).bottom) / 2) << "centred vertically";
        // The probe reports no size, so the mark is a square no wider than the column less its x:
        // 28 - 2 = 26, which ends at 2 + 26 = 28 at most.
        EXPECT_LE(mark.right, box(1).left + 28) << "a mark of no size of its own stays in the icon column";
        EXPECT_EQ(arrow->LastStateIn(box(8)), 0);
        EXPECT_EQ(arrow->draws.size(), 1u) << "only the item with a sub-menu";
        EXPECT_EQ(arrow->draws[0].rect.right, box(8).right);
        // Hovering comes last in this step; the next one repaints to see the lit row and arrow.
        HoverItem(menu, 8);
      })
      .Then([&] {
        paint();
        EXPECT_EQ(item->LastStateIn(box(8)), 1) << "hovered";
        EXPECT_EQ(arrow->LastStateIn(box(8)), 1) << "the arrow on hover";
        SMenuEx2::EndMenu(0);
      });
  script.Start();
  menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd);

  // A disabled item in a three-state skin, and a one-state check skin for an unchecked radio.
  SXmlDoc doc2;
  // Turns the skin limits round: three item states, so disabled has its own, and a single check
  // state, so both radio states are missing. The unchecked radio then draws nothing, while the
  // checked one uses state 0.
  ASSERT_TRUE(
      doc2.Load("<menuRoot2 itemSkin=\"gs_bg_round_item\" checkSkin=\"p_check1\"><menuItem2 id=\"1\" disable=\"1\">"
                "a</menuItem2><menuItem2 id=\"2\" radio=\"1\">b</menuItem2><menuItem2 id=\"3\" check=\"1\" radio=\"1\">"
                "c</menuItem2></menuRoot2>",
                "inline menu"));
  SMenuEx2 menu2;
  ASSERT_TRUE(menu2.LoadMenu(doc2.doc().first_child()));
  ProbeSkin* round = Skin(u"gs_bg_round_item");
  ProbeSkin* check1 = Skin(u"p_check1");
  Script script2;
  script2.Then([&] {
    round->draws.clear();
    check1->draws.clear();
    menu2.GetRoot()->Invalidate();
    kit::test::Snapshot(menu2);
    EXPECT_EQ(round->LastStateIn(menu2.GetMenuItem(1)->GetWindowRect()), 2) << "disabled";
    EXPECT_EQ(check1->LastStateIn(menu2.GetMenuItem(2)->GetWindowRect()), -1) << "no check for an unchecked radio";
    EXPECT_EQ(check1->LastStateIn(menu2.GetMenuItem(3)->GetWindowRect()), 0) << "missing state 1 falls back to 0";
    SMenuEx2::EndMenu(0);
  });
  script2.Start();
  menu2.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd);
}

// Rows 1 and 2 carry the same text and differ only in text-x, so whatever differs between them
// comes from that attribute.
TEST_F(Menu2, TextStartsAfterTheIconBarTheOffsetAndTextX) {
  SXmlDoc doc;
  ASSERT_TRUE(
      doc.Load("<menuRoot2 iconBarWidth=\"20\" textOffset=\"6\"><menuItem2 id=\"1\">wide text</menuItem2>"
               "<menuItem2 id=\"2\" text-x=\"30\">wide text</menuItem2><sep2 height=\"7\"/></menuRoot2>",
               "inline menu"));
  SMenuEx2 menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  const SIZE one = menu.GetMenuItem(1)->GetDesiredSize(10000, 10000);
  const SIZE two = menu.GetMenuItem(2)->GetDesiredSize(10000, 10000);
  EXPECT_EQ(one.cx, two.cx) << "text-x does not widen the item";
  EXPECT_EQ(one.cy, 26) << "the root's item height";
  EXPECT_EQ(menu.GetMenuItem(2, MF_BYPOSITION)->GetDesiredSize(10000, 10000).cy, 7) << "the separator's own height";
  Owner owner;
  Script script;
  // Scans column by column from the left for the first pixel that is not white, ignoring alpha,
  // and returns its distance from the row's left edge, or -1 for a blank row. It relies on a white
  // background and on no mark or hover fill in the row.
  auto first_ink = [&](int id) {
    const RECT r = menu.GetMenuItem(id)->GetWindowRect();
    for (int x = r.left; x < r.right; ++x)
      for (int y = r.top; y < r.bottom; ++y)
        if ((kit::test::PixelAt(menu, x, y) & 0xFFFFFF) != 0xFFFFFF) return x - static_cast<int>(r.left);
    return -1;
  };
  script.Then([&] {
    kit::test::Snapshot(menu);
    const int a = first_ink(1), b = first_ink(2);
    // Text begins at 20 + 6 = 26. Up to five pixels more are allowed for the blank space at the
    // left of the first glyph.
    EXPECT_GE(a, 26);
    EXPECT_LT(a, 26 + 6);
    // Both rows start with the same glyph, so its blank space cancels out and exactly text-x
    // remains.
    EXPECT_EQ(b - a, 30);
    SMenuEx2::EndMenu(0);
  });
  script.Start();
  menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd);
}

// A level's rows lie inside its margin (where the frame's shadow band goes) and its padding:
// every row lies inside both, and a row whose font needs more than the item height gets it,
// as does every other row of the level (rows of one height), so the level is as tall as all
// its rows; at every scale the program starts with. (The shipped menus' rows are checked
// inside their frames in every language by translations_kit_test.cc.)
TEST_F(Menu2, EveryRowFitsInsideTheFrameWhateverItsFontAndScale) {
  SXmlDoc doc;
  // Four different margins and a 40-pixel font against an item height of 30: the middle row must
  // outgrow the item height and take its neighbours with it.
  ASSERT_TRUE(
      doc.Load("<menuRoot2 itemHeight=\"30\" margin=\"5,3,9,11\" padding=\"6\" minWidth=\"40\">"
               "<menuItem2 id=\"1\">first</menuItem2><menuItem2 id=\"2\" font=\"size:40\">tall</menuItem2>"
               "<menuItem2 id=\"3\">last</menuItem2></menuRoot2>",
               "inline menu"));
  SMenuEx2 menu;
  ASSERT_TRUE(menu.LoadMenu(doc.doc().first_child()));
  Owner owner;
  // The same menu is tracked again at each scale, so its rows must be laid out anew each time and
  // not keep the former sizes.
  for (int scale : {100, 150, 200}) {
    SCOPED_TRACE(std::to_string(scale) + " %");
    Script script;
    script.Then([&] {
      const RECT level = WindowRect(menu.GetHwnd());
      const RECT inside = menu.GetMenuRoot()->GetContentRect();
      // The margins and padding are plain pixels at scale 100 only: the content starts at 3 + 6 =
      // 9 and ends 11 + 6 = 17 above the window's bottom.
      if (scale == 100) {
        EXPECT_EQ(inside.top, 3 + 6);
        EXPECT_EQ(inside.bottom, level.bottom - level.top - 11 - 6);
      }
      // Carries the bottom of the row before. Each row must start exactly there, and after the
      // loop it must meet the content's bottom, so neither a gap nor a cut row passes.
      int y = inside.top;
      for (int id : {1, 2, 3}) {
        const RECT row = menu.GetMenuItem(id)->GetWindowRect();
        EXPECT_EQ(row.top, y) << "row " << id << " follows the one before";
        EXPECT_GE(row.left, inside.left) << "row " << id;
        EXPECT_LE(row.right, inside.right) << "row " << id;
        EXPECT_LE(row.bottom, inside.bottom) << "row " << id << " inside the frame";
        y = row.bottom;
      }
      EXPECT_EQ(y, inside.bottom) << "the level is as tall as its rows";
      const RECT tall = menu.GetMenuItem(2)->GetWindowRect();
      // The ten extra pixels keep a mere rounding difference from passing as growth.
      EXPECT_GT(tall.bottom - tall.top, menu.GetMenuRoot()->item_height.ToPixel(scale) + 10)
          << "the 40-pixel font's row is taller than the item height";
      for (int id : {1, 3}) {
        const RECT plain = menu.GetMenuItem(id)->GetWindowRect();
        EXPECT_EQ(plain.bottom - plain.top, tall.bottom - tall.top) << "row " << id << " is as high as the tall one";
      }
      SMenuEx2::EndMenu(0);
    });
    script.Start();
    menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.m_hWnd, scale);
  }
}

}  // namespace
}  // namespace SOUI
