#include "kit/view/scombobox.h"

#include <gtest/gtest.h>

#include "kit/layout/layout_units.h"
#include "kit/res/skin_pool.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "platform/win/input_state.h"
#include "platform/win/message_loop.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::TestApp;

class ComboBoxes : public ::testing::Test {
 protected:
  ComboBoxes() : old_unit_(GetDefaultUnit()) {
    SetDefaultUnit(LayoutUnit::dp);
    host_ = std::make_unique<SHostWnd>();
    EXPECT_NE(host_->Create(nullptr, 100, 50, 300, 200), nullptr);
    EXPECT_TRUE(host_->GetRoot()->CreateChildren(
        std::u16string_view(u"<root><combobox name=\"sort\" pos=\"10,10,@120,@24\" itemHeight=\"20\"/></root>")));
    pw::ShowWindow(host_->GetHwnd(), pw::SW_SHOW);
    kit::test::RunUntilIdle();
    host_->UpdateNow();
    box_ = host_->FindChildByName2<SComboBox>(u"sort");
    for (int i = 0; i < 4; ++i) box_->InsertItem(-1, u"item " + std::u16string(1, u'0' + i), -1, i);
    box_->GetRoot()->SubscribeEvent(EVT_CB_SELCHANGE, [this](EventArgs* e) {
      EXPECT_TRUE(e->sender->IsClass(u"combobox"));
      raised_.push_back(static_cast<EventCBSelChange*>(e)->nCurSel);
      return true;
    });
  }
  ~ComboBoxes() override {
    host_.reset();
    kit::test::RunUntilIdle();
    SetDefaultUnit(old_unit_);
  }
  TestApp app;
  LayoutUnit old_unit_;
  std::unique_ptr<SHostWnd> host_;
  SComboBox* box_ = nullptr;
  std::vector<int> raised_;
};

TEST_F(ComboBoxes, AChoiceInTheDropDownRaisesOnce) {
  ASSERT_NE(box_, nullptr);
  ASSERT_TRUE(kit::test::Click(*host_, u"sort"));
  ASSERT_TRUE(box_->IsDroppedDown());
  SHostWnd* popup = box_->GetDropDownHost();
  // Below the box, as wide as it, four 20-px rows.
  RECT at{};
  pw::GetWindowRect(popup->GetHwnd(), &at);
  EXPECT_EQ(at, (RECT{110, 84, 230, 164}));
  SListView* list = box_->GetDropDownList();
  popup->UpdateNow();
  EXPECT_EQ(list->GetItemPanel(2)->FindChildByName(u"cb_text")->GetWindowText(), u"item 2");
  ASSERT_TRUE(kit::test::ClickAt(*popup, {60, 2 * 20 + 10}));
  EXPECT_EQ(raised_, std::vector<int>{2});
  EXPECT_EQ(box_->GetCurSel(), 2);
  EXPECT_EQ(box_->GetItemData(2), 2);
  EXPECT_EQ(box_->GetWindowText(), u"item 2");
  EXPECT_FALSE(box_->IsDroppedDown());
  // Dropped again, the list shows the selection; choosing it again only closes.
  ASSERT_TRUE(kit::test::Click(*host_, u"sort"));
  EXPECT_EQ(box_->GetDropDownList()->GetSel(), 2);
  ASSERT_TRUE(kit::test::ClickAt(*box_->GetDropDownHost(), {60, 2 * 20 + 10}));
  EXPECT_FALSE(box_->IsDroppedDown());
  EXPECT_EQ(raised_, std::vector<int>{2});
}

// A frame skin draws the whole drop-down (its shadow band see-through) with the rows inset by
// the padding; a text longer than the box widens the list, to the left at the window's edge.
TEST_F(ComboBoxes, TheDropDownIsFramedAndAsWideAsItsLongestText) {
  SSkinPool skins;
  pugi::xml_document doc;
  doc.load_string("<skin><colorrect name=\"frame\" normal=\"#ff0000\"/></skin>");
  skins.LoadSkins(doc.child("skin"));
  SSkinPoolMgr::Get().PushSkinPool(&skins);
  ASSERT_TRUE(host_->GetRoot()->CreateChildren(std::u16string_view(
      u"<root><combobox name=\"framed\" pos=\"10,40,@120,@24\" itemHeight=\"20\" dropSkin=\"frame\" "
      u"dropPadding=\"4\"/><combobox name=\"right\" pos=\"-130,40,@120,@24\" itemHeight=\"20\"/></root>")));
  host_->UpdateNow();
  auto* framed = host_->FindChildByName2<SComboBox>(u"framed");
  auto* right = host_->FindChildByName2<SComboBox>(u"right");
  const std::u16string longest = u"Gr\u00f6\u00dfe \u2013 kleinste zuerst";
  for (SComboBox* box : {framed, right}) {
    box->InsertItem(-1, u"short", -1, 0);
    box->InsertItem(-1, longest, -1, 1);
  }

  ASSERT_TRUE(kit::test::Click(*host_, u"framed"));
  SHostWnd* popup = framed->GetDropDownHost();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->IsTranslucent());
  RECT at{};
  pw::GetWindowRect(popup->GetHwnd(), &at);
  // Two 20-px rows and the padding; the frame's inner edge 2 px below the box (50 + 64).
  EXPECT_EQ(at.left, 100 + 10 - 4);
  EXPECT_EQ(at.top, 50 + 64 - 4 + 2);
  EXPECT_EQ(at.bottom - at.top, 2 * 20 + 2 * 4);
  const int rows_width = at.right - at.left - 2 * 4;
  EXPECT_GT(rows_width, 120);
  SListView* list = framed->GetDropDownList();
  popup->UpdateNow();
  EXPECT_EQ(list->GetWindowRect(), (RECT{4, 4, 4 + rows_width, 4 + 40}));
  SWindow* text = list->GetItemPanel(1)->FindChildByName(u"cb_text");
  EXPECT_GE(text->GetWindowRect().right - text->GetWindowRect().left, text->GetDesiredSize(-1, -1).cx)
      << "the longest text is cut";
  EXPECT_EQ(kit::test::PixelAt(*popup, 1, 1), 0xFFFF0000u) << "the frame skin is not drawn";
  framed->CloseUp();

  // Without a frame: no padding, opaque; at the window's right edge it grows to the left.
  ASSERT_TRUE(kit::test::Click(*host_, u"right"));
  popup = right->GetDropDownHost();
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->IsTranslucent());
  pw::GetWindowRect(popup->GetHwnd(), &at);
  EXPECT_EQ(at.right, 100 + 300 - 10);
  EXPECT_EQ(at.right - at.left, rows_width);
  EXPECT_EQ(at.top, 50 + 64);
  right->CloseUp();
  SSkinPoolMgr::Get().PopSkinPool(&skins);
}

// The box says it opens a list: its frame skin and a drop-down button at the right of its
// content, pushed while the list is down; the shown text ends before the button.
TEST_F(ComboBoxes, TheBoxShowsItsFrameAndADropDownButton) {
  SSkinPool skins;
  pugi::xml_document doc;
  doc.load_string(
      "<skin><colorrect name=\"box\" normal=\"#0000ff\"/>"
      "<colorrect name=\"button\" normal=\"#00ff00\" hover=\"#00ff00\" pushdown=\"#ff00ff\"/></skin>");
  skins.LoadSkins(doc.child("skin"));
  SSkinPoolMgr::Get().PushSkinPool(&skins);
  ASSERT_TRUE(host_->GetRoot()->CreateChildren(std::u16string_view(
      u"<root><combobox name=\"look\" pos=\"10,70,@120,@24\" itemHeight=\"20\" skin=\"box\" btnSkin=\"button\" "
      u"padding=\"6,2,4,2\" valign=\"middle\"/></root>")));
  auto* box = host_->FindChildByName2<SComboBox>(u"look");
  box->InsertItem(-1, u"Gr\u00f6\u00dfe \u2013 kleinste zuerst, sehr lang", -1, 0);
  box->SetCurSel(0);
  host_->UpdateNow();
  const RECT at = box->GetWindowRect();
  // No natural size: as high as the content, at its right edge.
  const RECT button{at.right - 4 - 20, at.top + 2, at.right - 4, at.bottom - 2};
  EXPECT_EQ(kit::test::PixelAt(*host_, at.left + 1, at.top + 1), 0xFF0000FFu) << "no frame";
  // Every pixel of the button is the button's: the long text stopped before it.
  auto button_is = [&](uint32_t colour) {
    for (int y = button.top; y < button.bottom; ++y)
      for (int x = button.left; x < button.right; ++x)
        if (kit::test::PixelAt(*host_, x, y) != colour) return false;
    return true;
  };
  EXPECT_TRUE(button_is(0xFF00FF00u)) << "no button, or the text runs over it";
  bool text_seen = false;  // and the text is drawn, up to the button
  for (int x = at.left + 6; x < button.left && !text_seen; ++x)
    for (int y = at.top + 2; y < at.bottom - 2 && !text_seen; ++y)
      text_seen = kit::test::PixelAt(*host_, x, y) != 0xFF0000FFu;
  EXPECT_TRUE(text_seen);
  ASSERT_TRUE(kit::test::Click(*host_, u"look"));
  ASSERT_TRUE(box->IsDroppedDown());
  host_->UpdateNow();
  EXPECT_TRUE(button_is(0xFFFF00FFu)) << "the button is not pushed while the list is down";
  box->CloseUp();
  host_->UpdateNow();
  EXPECT_FALSE(button_is(0xFFFF00FFu));
  SSkinPoolMgr::Get().PopSkinPool(&skins);
}

TEST_F(ComboBoxes, APressElsewhereOrEscClosesTheList) {
  pw::MessageLoop* loop = app.app().GetMsgLoop();
  auto press = [&](HWND hwnd, UINT msg, POINT pt) {
    pw::MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.lParam = pw::MAKELPARAM(static_cast<uint16_t>(pt.x), static_cast<uint16_t>(pt.y));
    return loop->PreTranslateMessage(&m);
  };
  ASSERT_TRUE(kit::test::Click(*host_, u"sort"));
  ASSERT_TRUE(box_->IsDroppedDown());
  // Presses in the list or on the box leave it to them.
  EXPECT_FALSE(press(box_->GetDropDownHost()->GetHwnd(), pw::WM_LBUTTONDOWN, {5, 5}));
  EXPECT_FALSE(press(host_->GetHwnd(), pw::WM_LBUTTONDOWN, {20, 20}));
  EXPECT_TRUE(box_->IsDroppedDown());
  // A press elsewhere in the window closes it and still reaches the window.
  EXPECT_FALSE(press(host_->GetHwnd(), pw::WM_LBUTTONDOWN, {250, 150}));
  EXPECT_FALSE(box_->IsDroppedDown());
  ASSERT_TRUE(kit::test::Click(*host_, u"sort"));
  ASSERT_TRUE(box_->IsDroppedDown());
  pw::MSG esc{};
  esc.hwnd = host_->GetHwnd();
  esc.message = pw::WM_KEYDOWN;
  esc.wParam = pw::VK_ESCAPE;
  EXPECT_TRUE(loop->PreTranslateMessage(&esc));  // taken: Esc does not reach the window too
  EXPECT_FALSE(box_->IsDroppedDown());
  EXPECT_TRUE(raised_.empty());
  EXPECT_EQ(box_->GetCurSel(), -1);
}

TEST_F(ComboBoxes, CallsFromCodeRaiseNothing) {
  EXPECT_TRUE(box_->SetCurSel(1));
  EXPECT_EQ(box_->GetCurSel(), 1);
  EXPECT_EQ(box_->GetWindowText(), u"item 1");
  EXPECT_FALSE(box_->SetCurSel(7));
  EXPECT_EQ(box_->GetCurSel(), -1);
  box_->SetCurSel(3);
  EXPECT_EQ(box_->InsertItem(0, u"first", 2, 40), 0);  // the selection moves with its item
  EXPECT_EQ(box_->GetCurSel(), 4);
  EXPECT_EQ(box_->GetLBText(4), u"item 3");
  EXPECT_EQ(box_->GetItemIcon(0), 2);
  EXPECT_TRUE(box_->DeleteString(0));
  EXPECT_EQ(box_->GetCurSel(), 3);
  EXPECT_TRUE(box_->DeleteString(3));  // the selected one
  EXPECT_EQ(box_->GetCurSel(), -1);
  EXPECT_FALSE(box_->DeleteString(3));
  EXPECT_EQ(box_->GetCount(), 3);
  box_->SetCurSel(0);
  box_->ResetContent();
  EXPECT_EQ(box_->GetCurSel(), -1);
  EXPECT_EQ(box_->GetCount(), 0);
  EXPECT_EQ(box_->GetLBText(0), u"");
  EXPECT_EQ(box_->GetItemData(0), 0);
  kit::test::RunUntilIdle();
  EXPECT_TRUE(raised_.empty());
  // An empty box does not drop down.
  ASSERT_TRUE(kit::test::Click(*host_, u"sort"));
  EXPECT_FALSE(box_->IsDroppedDown());
}

TEST_F(ComboBoxes, ItemsFromTheLayout) {
  SWindow* root = host_->GetRoot();
  ASSERT_TRUE(root->CreateChildren(
      std::u16string_view(u"<root><combobox name=\"c2\" curSel=\"1\"><items><item text=\"by size\" data=\"7\"/>"
                          u"<item text=\"by name\" data=\"9\" icon=\"3\"/></items></combobox></root>")));
  auto* c2 = host_->FindChildByName2<SComboBox>(u"c2");
  EXPECT_EQ(c2->GetCount(), 2);
  EXPECT_EQ(c2->GetCurSel(), 1);
  EXPECT_EQ(c2->GetWindowText(), u"by name");
  EXPECT_EQ(c2->GetItemData(0), 7);
  EXPECT_EQ(c2->GetItemIcon(1), 3);
  EXPECT_EQ(c2->SetAttribute(u"curSel", u"x"), E_FAIL);
}

}  // namespace
}  // namespace SOUI
