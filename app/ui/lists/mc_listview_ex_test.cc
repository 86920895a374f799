/*
 * Drives the list view through a host window with simulated mouse, wheel and key messages, then
 * checks what the adapter recorded and what the view reports. Make builds the window from ListXml,
 * binds an adapter and clears its log, so the checks see the test's own actions and not the setup.
 * Send keeps the simulated key state in step with the mouse messages and lets pending work finish
 * before it returns; Press and Click build on it. Delays and timers depend on the fake clock,
 * which the tests advance by hand. A second Make starts over with a new host, view and adapter,
 * but keeps the key state.
 */
#include "app/ui/lists/mc_listview_ex.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/ui/lists/header_ctrl_ex.h"
#include "app/ui/lists/testing/lists_fixture.h"
#include "kit/host/shostwnd.h"
#include "kit/host/tooltip.h"
#include "kit/testing/kit_test.h"
#include "kit/view/slistview.h"
#include "platform/win/cursor.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::ListsApp;
using testing::RecordingAdapter;

// Rows are 29 px plus a 1-px divider: row r spans y 30 + 30 r .. 59 + 30 r below the 30-px
// header; three 80-px columns (240 px of 300).
std::u16string ListXml(const std::string& attrs = "", const std::string& columns = "", bool holder = false) {
  // An empty column list stands for the three default columns. Attributes are spliced into the
  // opening tag unchanged, so callers pass complete name="value" pairs.
  const std::string cols =
      columns.empty() ? "<item width=\"80\">a</item><item width=\"80\">b</item><item width=\"80\">c</item>" : columns;
  // The height of 330 less the 30-px header leaves 300 px for rows, which is ten rows of 30 px.
  // Many of the row numbers expected below rest on that ten.
  return U16("<root><mclistviewex name=\"lv\" pos=\"0,0,@300,@330\" dividerSize=\"1\" headerHeight=\"30\" " + attrs +
             "><header2 name=\"hdr\" sortHeader=\"1\"><items>" + cols +
             "</items></header2><template itemHeight=\"29\"/>" +
             (holder ? "<template_holder><text name=\"hold\" pos=\"0,0,-0,-0\">+</text></template_holder>" : "") +
             "</mclistviewex></root>");
}

// A widget in a row's third column that shows the hand cursor, has a tip naming its row and,
// when it may, takes the wheel; it counts what reached it.
class RowGadget : public SWindow {
 public:
  // When false, the wheel is still counted but reported as unhandled, so a test can tell being
  // offered the message from taking it.
  bool takes_wheel = true;
  int wheels = 0;
  int keys = 0;

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == sarnovel::platform::WM_SETCURSOR) {
      // The cursor is set here and the message reported as handled, so the view returns before its
      // own base class deals with the cursor.
      sarnovel::platform::SetCursor(sarnovel::platform::LoadCursorW(nullptr, sarnovel::platform::IDC_HAND));
      return true;
    }
    if (msg == sarnovel::platform::WM_MOUSEWHEEL) {
      ++wheels;
      return takes_wheel;
    }
    return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
  }
};

// Rows whose column "c2" is a RowGadget; the view type is asked with the row's state and
// answered as that state.
class GadgetAdapter : public RecordingAdapter {
 public:
  using RecordingAdapter::RecordingAdapter;
  void getView(int position, SWindow* item, pugi::xml_node tpl) override {
    // Panels are reused for other rows, so the children are built just once, while the panel is
    // still empty.
    if (item->GetChildrenCount() == 0) {
      item->CreateChildren(std::u16string_view(u"<t><text name=\"c0\"/><text name=\"c1\"/></t>"));
      auto* gadget = new RowGadget();
      gadget->SetName(u"c2");
      item->InsertChild(gadget);
    }
    // The base call needs the children in place. The tip is set again on each call because a
    // reused panel still carries the tip of the row it served before.
    RecordingAdapter::getView(position, item, tpl);
    item->FindChildByName(u"c2", 1)->SetToolTipText(U16("row " + std::to_string(position)));
  }
  int getItemViewType(int position, DWORD state) override {
    // Since the state is also the answer, rows in different states need panels of different types,
    // and a test can read the state back through GetViewType.
    types.emplace_back(position, state);
    return static_cast<int>(state);
  }
  std::vector<std::pair<int, DWORD>> types;
};

// Records the key-down messages it is sent.
class KeyOwner : public SWindow {
 public:
  std::vector<WPARAM> keys;

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == sarnovel::platform::WM_KEYDOWN) {
      keys.push_back(wparam);
      return true;
    }
    return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
  }
};

class McListView : public ::testing::Test {
 protected:
  // The order matters: key state is cleared so that no held Shift or Ctrl leaks into the next
  // test, then the window goes, then work it left behind is run while the app and the fake clock
  // still exist.
  ~McListView() override {
    pw::ResetInputStateForTesting();
    host_.reset();
    kit::test::RunUntilIdle();
  }
  // A shown 300 x 400 host holding the view; the adapter is bound.
  SMCListViewEx* Make(int rows, const std::u16string& xml = ListXml()) { return Make(new RecordingAdapter(rows), xml); }
  // Binds `adapter` (the view takes over its reference).
  SMCListViewEx* Make(RecordingAdapter* adapter, const std::u16string& xml = ListXml()) {
    // The previous host, if there is one, is destroyed by this assignment, so pointers to the
    // former view or its panels must not be used after another Make.
    host_ = std::make_unique<SHostWnd>();
    EXPECT_NE(host_->Create(nullptr, 0, 0, 300, 400), nullptr);
    EXPECT_TRUE(host_->GetRoot()->CreateChildren(xml));
    pw::ShowWindow(host_->GetHwnd(), pw::SW_SHOW);
    kit::test::RunUntilIdle();
    host_->UpdateNow();
    lv_ = host_->FindChildByName2<SMCListViewEx>(u"lv");
    EXPECT_NE(lv_, nullptr);
    adapter_ = adapter;
    EXPECT_TRUE(lv_->SetAdapter(adapter_));
    adapter_->Release();  // the view holds it
    // Laying out now creates the panels of the visible rows. The log is cleared after that, which
    // drops the calls caused by binding and the first layout.
    host_->UpdateNow();
    adapter_->ClearLog();
    return lv_;
  }
  void Send(UINT msg, POINT pt) {
    // The key state changes before the message goes out because the view reads the button from
    // GetKeyState and not from wparam, which is 0 here. A move counts as a drag or band only while
    // that state says the button is down.
    if (msg == pw::WM_LBUTTONDOWN) pw::SetInputKeyDown(pw::VK_LBUTTON, true);
    if (msg == pw::WM_LBUTTONUP) pw::SetInputKeyDown(pw::VK_LBUTTON, false);
    pw::SendMessageW(host_->GetHwnd(), msg, 0,
                     pw::MAKELPARAM(static_cast<uint16_t>(pt.x), static_cast<uint16_t>(pt.y)));
    kit::test::RunUntilIdle();
  }
  void Press(POINT pt) {
    // The move comes first, with the button normally still up, so the row is already hovered when
    // the press arrives.
    Send(pw::WM_MOUSEMOVE, pt);
    Send(pw::WM_LBUTTONDOWN, pt);
  }
  void Click(POINT pt) {
    Press(pt);
    Send(pw::WM_LBUTTONUP, pt);
  }
  // x 20 lies in the first column. The default dy of 10 is in the upper half of a row: row 2 gives
  // y 30 + 60 + 10 = 100.
  static POINT RowPoint(int row, int dy = 10) { return {20, 30 + 30 * row + dy}; }
  std::vector<int> Selected(int rows) {
    std::vector<int> out;
    for (int r = 0; r < rows; ++r)
      if (adapter_->Selection().Contains(r)) out.push_back(r);
    return out;
  }

  // Declared first and so destroyed last, after the clock and the host.
  ListsApp app_;
  kit::test::FakeClockScope clock_;
  std::unique_ptr<SHostWnd> host_;
  SMCListViewEx* lv_ = nullptr;
  RecordingAdapter* adapter_ = nullptr;
};

TEST_F(McListView, APlainPressSelectsTheRowAndStartsABandFromThePressPoint) {
  Make(20);
  Press(RowPoint(2));
  EXPECT_EQ(adapter_->Calls("single"), std::vector<int>{2});
  EXPECT_TRUE(lv_->IsBandActive());
  // The band starts as an empty rectangle at the press point. The move to row 4 with dy 15 then
  // puts its lower edge at 30 + 120 + 15 = 165.
  EXPECT_EQ(lv_->GetBandRect(), (RECT{20, 100, 20, 100}));
  Send(pw::WM_MOUSEMOVE, RowPoint(4, 15));
  EXPECT_EQ(lv_->GetBandRect(), (RECT{20, 100, 20, 165}));
  EXPECT_EQ(adapter_->Calls("band"), std::vector<int>{4});
  Send(pw::WM_LBUTTONUP, RowPoint(4, 15));
  EXPECT_FALSE(lv_->IsBandActive());
  // The whole gesture is committed once, on release; neither the press nor the move commits.
  EXPECT_EQ(adapter_->Calls("commit").size(), 1u);
  EXPECT_EQ(Selected(20), (std::vector<int>{2, 3, 4}));
  EXPECT_TRUE(lv_->GetItemPanel(3)->IsChecked());

  // A press on empty space (right of the columns) clears and bands from there.
  adapter_->ClearLog();
  Press({270, 100});
  // Row -1 means no row, so selecting it alone empties the selection. Without a move before the
  // release the band never reaches a row, and the selection stays empty.
  EXPECT_EQ(adapter_->Calls("single"), std::vector<int>{-1});
  EXPECT_TRUE(lv_->IsBandActive());
  Send(pw::WM_LBUTTONUP, {270, 100});
  EXPECT_TRUE(Selected(20).empty());
}

TEST_F(McListView, APressOnASelectedRowWithoutSwappingSelectsItAloneAndBands) {
  Make(20, ListXml("canSwapItem=\"0\""));
  Press(RowPoint(1));
  Send(pw::WM_MOUSEMOVE, RowPoint(3));
  Send(pw::WM_LBUTTONUP, RowPoint(3));
  ASSERT_EQ(Selected(20), (std::vector<int>{1, 2, 3}));
  adapter_->ClearLog();
  // Row 2 is one of three selected rows. With swapping allowed this press would keep all three for
  // a drag; with it off, the press is treated like one on an unselected row.
  Press(RowPoint(2));
  EXPECT_EQ(adapter_->Calls("single"), std::vector<int>{2});
  EXPECT_TRUE(lv_->IsBandActive());
  EXPECT_FALSE(lv_->IsDragging());
  // Longer than the 150 ms that is enough for a drag in the next test, so the missing drag comes
  // from the attribute and not from the timing.
  kit::test::Advance(clock_, 200);
  Send(pw::WM_MOUSEMOVE, RowPoint(2, 20));
  EXPECT_FALSE(lv_->IsDragging());
  Send(pw::WM_LBUTTONUP, RowPoint(2, 20));
  EXPECT_EQ(Selected(20), std::vector<int>{2});
  EXPECT_TRUE(adapter_->Calls("drop").empty());
}

TEST_F(McListView, DroppingSelectedRowsLandsAtTheRowBoundaryUnderTheCursor) {
  struct Case {
    const char* name;
    POINT drop;
    std::vector<int> drops;
  };
  // Row 4 spans y 150 to 179 with its middle at 164. Dropping at y 170 lands after it, at boundary
  // 5, and at y 155 before it, at boundary 4. x 270 is right of the 240 px of columns, so no row
  // is hit and the target is -1.
  const std::vector<Case> cases = {
      {"lower half of row 4", RowPoint(4, 20), {5}},
      {"upper half of row 4", RowPoint(4, 5), {4}},
      {"outside every row", {270, 160}, {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(20);
    Click(RowPoint(1));
    adapter_->ClearLog();
    // The first click selected row 1, so this press on it prepares a drag and starts no band.
    Press(RowPoint(1));
    EXPECT_FALSE(lv_->IsBandActive());
    Send(pw::WM_MOUSEMOVE, RowPoint(1, 12));  // too early to drag
    EXPECT_FALSE(lv_->IsDragging());
    // A drag starts on a move, not when the time runs out, so the clock is advanced first and the
    // next move turns the press into a drag.
    kit::test::Advance(clock_, 150);
    Send(pw::WM_MOUSEMOVE, c.drop);
    EXPECT_TRUE(lv_->IsDragging());
    Send(pw::WM_LBUTTONUP, c.drop);
    EXPECT_EQ(adapter_->Calls("drop"), c.drops);
    EXPECT_FALSE(lv_->IsDragging());
  }
  // The default adapter moved row 1 before row 5 of the old order: it is now row 4.
  Make(20);
  Click(RowPoint(1));
  Press(RowPoint(1));
  kit::test::Advance(clock_, 150);
  Send(pw::WM_MOUSEMOVE, RowPoint(4, 20));
  Send(pw::WM_LBUTTONUP, RowPoint(4, 20));
  // Ids follow the original order: 0 1 2 3 4 5 becomes 0 2 3 4 1 5, so place 4 holds id 1 and
  // place 1 holds id 2. The selection moves along with the row.
  EXPECT_EQ(adapter_->Id(4), 1);
  EXPECT_EQ(adapter_->Id(1), 2);
  EXPECT_EQ(Selected(20), std::vector<int>{4});
  EXPECT_EQ(lv_->GetItemPanel(4)->FindChildByName(u"c0")->GetWindowText(), u"1");

  // Over the holder row nothing is dropped.
  Make(3, ListXml("", "", true));
  ASSERT_EQ(lv_->GetHolderIndex(), 3);
  Click(RowPoint(0));
  adapter_->ClearLog();
  // With three rows the holder sits at index 3, so the release at RowPoint(3) hits it. That
  // differs from a release outside the rows, which still reports a drop at -1.
  Press(RowPoint(0));
  kit::test::Advance(clock_, 150);
  Send(pw::WM_MOUSEMOVE, RowPoint(3));
  Send(pw::WM_LBUTTONUP, RowPoint(3));
  EXPECT_TRUE(adapter_->Calls("drop").empty());
}

TEST_F(McListView, TheDefaultBandColourFillsWithAlphaZero) {
  // For the default colour the top byte of the fill stays 0 whatever dropBkAlpha says; the
  // attribute shows an effect once a band colour is set, as below.
  for (const char* alpha : {"0", "88", "200", "255"}) {
    SCOPED_TRACE(alpha);
    Make(20, ListXml(std::string("dropBkAlpha=\"") + alpha + "\""));
    EXPECT_EQ(lv_->GetBandFillColor() >> 24, 0u);
  }
  Make(20, ListXml("colorDropBk=\"#0000FFFF\" dropBkAlpha=\"128\""));
  // An alpha of 128 comes out as 0x7F, which is 127, so the check must not expect the attribute's
  // exact number.
  EXPECT_EQ(lv_->GetBandFillColor() >> 24, 0x7Fu);
  // An empty colour is refused and keeps the one set.
  EXPECT_EQ(lv_->SetAttribute(u"colorDropBk", u""), E_FAIL);
  EXPECT_EQ(lv_->GetBandFillColor() >> 24, 0x7Fu);
}

TEST_F(McListView, ShiftAndCtrlTogetherChangeNoSelection) {
  Make(20);
  int panel_clicks = 0;
  lv_->SubscribeEvent(EVT_ITEMPANEL_CLICK, [&](EventArgs*) {
    ++panel_clicks;
    return false;
  });
  // The handlers read these keys from the input state, so they stay held until changed here or
  // reset when the fixture is destroyed.
  pw::SetInputKeyDown(pw::VK_SHIFT, true);
  pw::SetInputKeyDown(pw::VK_CONTROL, true);
  Click(RowPoint(3));
  for (const char* what : {"single", "range", "toggle", "band", "commit"})
    EXPECT_TRUE(adapter_->Calls(what).empty()) << what;
  // Only the row itself heard the press: it became the current row.
  EXPECT_EQ(panel_clicks, 1);
  EXPECT_EQ(lv_->GetSel(), 3);

  // Each alone: Ctrl toggles, Shift selects from the anchor.
  pw::SetInputKeyDown(pw::VK_SHIFT, false);
  Click(RowPoint(2));
  // Ctrl is still held from above, so this adds row 5 to row 2 and makes row 5 the anchor. The
  // Shift click on row 7 then replaces the selection with 5 to 7.
  Click(RowPoint(5));
  EXPECT_EQ(Selected(20), (std::vector<int>{2, 5}));
  pw::SetInputKeyDown(pw::VK_CONTROL, false);
  pw::SetInputKeyDown(pw::VK_SHIFT, true);
  Click(RowPoint(7));
  EXPECT_EQ(Selected(20), (std::vector<int>{5, 6, 7}));
  // One commit for each click with a single modifier: two with Ctrl and one with Shift. The first
  // click, with both keys down, added none.
  EXPECT_EQ(adapter_->Calls("commit").size(), 3u);
}

TEST_F(McListView, ABandAfterOneEndedByAFocusLossStillAutoScrolls) {
  Make(100);
  Press(RowPoint(2));
  Send(pw::WM_MOUSEMOVE, RowPoint(4));
  ASSERT_TRUE(lv_->IsBandActive());
  EXPECT_EQ(host_->GetFocus(), lv_->GetSwnd());
  host_->SetFocus(0);  // the focus goes elsewhere
  EXPECT_FALSE(lv_->IsBandActive());
  EXPECT_EQ(adapter_->Calls("commit").size(), 1u);
  // The band has already ended, so this release must not commit a second time.
  Send(pw::WM_LBUTTONUP, RowPoint(4));

  const int before = lv_->GetScrollPos();
  // This band can scroll only if the focus loss also cleared the note that the timer is running;
  // otherwise the view would take the timer as started and never set it again.
  Press(RowPoint(7));  // not selected: a band
  pw::SetInputCursorPos({20, 380});
  Send(pw::WM_MOUSEMOVE, {20, 380});  // below the rows
  // The scroll timer fires every 10 ms, so this allows several ticks, each of which may scroll a
  // line.
  kit::test::Advance(clock_, 100);
  EXPECT_GT(lv_->GetScrollPos(), before);
  // The band followed: it reaches rows below the first page.
  EXPECT_GT(adapter_->Calls("band").back(), 9);
  Send(pw::WM_LBUTTONUP, {20, 380});
  const int stopped = lv_->GetScrollPos();
  // After the release no tick may move the list any further.
  kit::test::Advance(clock_, 100);
  EXPECT_EQ(lv_->GetScrollPos(), stopped);
}

TEST_F(McListView, ScrollBarsFollowContentAndTheirSwitches) {
  const std::string wide = "<item width=\"300\">a</item><item width=\"300\">b</item>";
  struct Case {
    const char* name;
    std::string attrs;
    int rows;
    std::string columns;
    bool h_bar, v_bar;
  };
  // Two 300-px columns make 600 px, twice the view's width, while five rows need 150 of the 300 px
  // of height. The switches are written as false, 0 and FALSE to cover each spelling.
  const std::vector<Case> cases = {
      {"wide, few rows", "", 5, wide, true, false},
      {"wide, few rows, no horizontal bar allowed", "hscrollshow=\"false\"", 5, wide, false, false},
      {"wide, many rows, no horizontal bar allowed", "hscrollshow=\"0\"", 100, wide, false, true},
      {"narrow, many rows", "", 100, "", false, true},
      {"narrow, many rows, no vertical bar allowed", "vscrollshow=\"FALSE\"", 100, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.rows, ListXml(c.attrs, c.columns));
    EXPECT_EQ(lv_->HasHorzBar(), c.h_bar);
    EXPECT_EQ(lv_->HasVertBar(), c.v_bar);
  }
  // The horizontal position moves the header and the rows together.
  Make(5, ListXml("", wide));
  ASSERT_TRUE(lv_->SetScrollPosH(100));
  // Scrolling by 100 puts the left edge at -100, and column 1, which starts at 300, at 200.
  EXPECT_EQ(lv_->GetHeader()->GetWindowRect().left, -100);
  EXPECT_EQ(lv_->GetItemPanel(0)->GetWindowRect().left, -100);
  EXPECT_EQ(lv_->GetItemPanel(0)->FindChildByName(u"c1")->GetWindowRect().left, 200);
}

TEST_F(McListView, ThreeRowsInAViewOfTenShowTheHolderFourth) {
  Make(3, ListXml("", "", true));
  EXPECT_EQ(lv_->GetHolderIndex(), 3);
  ASSERT_NE(lv_->GetHolderPanel(), nullptr);
  // Three rows of 30 px below the 30-px header put the holder at 30 + 90 = 120.
  EXPECT_EQ(lv_->GetHolderPanel()->GetWindowRect().top, 120);
  EXPECT_EQ(lv_->GetItemPanel(2)->GetWindowRect().top, 90);
  // With more rows than fit, the holder takes the last visible row and pushes the rest down.
  Make(50, ListXml("", "", true));
  // Ten rows fit, so the holder takes index 9 at 30 + 270 = 300, and data row 9 moves down to 330,
  // just outside the view.
  EXPECT_EQ(lv_->GetHolderIndex(), 9);
  EXPECT_EQ(lv_->GetHolderPanel()->GetWindowRect().top, 300);
  EXPECT_EQ(lv_->GetItemRect(9).top, 330);
}

TEST_F(McListView, AVetoedSelectionTellsTheAdapterTheNewThenTheOldRow) {
  Make(20);
  lv_->SetSel(2);
  adapter_->ClearLog();
  bool veto = true;
  int changed = 0;
  lv_->SubscribeEvent(EVT_LV_SELCHANGING, [&](EventArgs* e) {
    static_cast<EventLVSelChanging*>(e)->bCancel = veto;
    return true;
  });
  lv_->SubscribeEvent(EVT_LV_SELCHANGED, [&](EventArgs*) {
    ++changed;
    return true;
  });
  lv_->SetSel(5);
  // The adapter hears of row 5 before the veto is known and is then told to go back to row 2, so
  // an adapter must accept a current row that is withdrawn at once.
  EXPECT_EQ(adapter_->Calls("current"), (std::vector<int>{5, 2}));
  EXPECT_EQ(lv_->GetSel(), 2);
  EXPECT_EQ(changed, 0);
  veto = false;
  lv_->SetSel(5);
  EXPECT_EQ(lv_->GetSel(), 5);
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(lv_->GetItemPanel(5)->IsChecked());
  EXPECT_FALSE(lv_->GetItemPanel(2)->IsChecked());
}

TEST_F(McListView, HomeEndAndPageKeysMoveTheCurrentRow) {
  Make(100);
  struct Step {
    UINT vk;
    int sel;
    int scroll;
  };
  // 300 px of rows: ten 30-px rows a page; 100 rows are 2999 px (no divider below the last).
  const std::vector<Step> steps = {
      {0x22 /* Page Down */, 19, 300},
      {0x22, 29, 600},
      {0x21 /* Page Up */, 10, 300},
      {0x23 /* End */, 99, 2699},
      {0x24 /* Home */, 0, 0},
      {pw::VK_DOWN, 1, 0},
      {pw::VK_UP, 0, 0},
  };
  for (const Step& s : steps) {
    lv_->SSendMessage(pw::WM_KEYDOWN, s.vk);
    EXPECT_EQ(lv_->GetSel(), s.sel) << s.vk;
    EXPECT_EQ(lv_->GetScrollPos(), s.scroll) << s.vk;
  }
}

TEST_F(McListView, AHeaderClickAsksTheAdapterToSortByTheColumnsOrder) {
  Make(20);
  SHeaderCtrl* header = lv_->GetHeader();
  ASSERT_NE(header, nullptr);
  Click({120, 15});  // column 1
  EXPECT_EQ(adapter_->sort_column, 1);
  // The adapter gets the flags as they were before the click. The header moves column 1 on, from 0
  // to 1 and then 2, only after the adapter agrees.
  EXPECT_EQ(adapter_->sort_flags, (std::vector<UINT>{0, 0, 0}));
  EXPECT_EQ(header->GetItem(1)->iSort, 1u);
  Click({120, 15});
  EXPECT_EQ(adapter_->sort_flags, (std::vector<UINT>{0, 1, 0}));
  EXPECT_EQ(header->GetItem(1)->iSort, 2u);
  // Refused: the header keeps its flags.
  adapter_->sort_answer = false;
  Click({40, 15});
  EXPECT_EQ(adapter_->sort_column, 0);
  EXPECT_EQ(header->GetItem(0)->iSort, 0u);
  EXPECT_EQ(header->GetItem(1)->iSort, 2u);
}

TEST_F(McListView, AMillionRowsCostOnlyTheVisibleRows) {
  Make(0);
  EXPECT_EQ(lv_->GetVisibleCount(), 0);
  lv_->SetAdapter(new RecordingAdapter(1000000));
  auto* a = static_cast<RecordingAdapter*>(lv_->GetAdapter());
  // Drops the reference from new, as Make does; the view's own keeps the adapter alive. adapter_
  // still names the one bound by Make, so this test works through the local pointer.
  a->Release();
  host_->UpdateNow();
  // Checks the visible range and that no row outside it was built or asked about, then clears the
  // log for the next step. The limits leave room for three passes over ten rows and for one spare
  // panel.
  auto expect_only_visible = [&](int first, int last) {
    EXPECT_EQ(lv_->GetFirstVisible(), first);
    EXPECT_EQ(lv_->GetFirstVisible() + lv_->GetVisibleCount() - 1, last);
    for (int r : a->views) EXPECT_TRUE(r >= first && r <= last) << r;
    for (int r : a->asked) EXPECT_TRUE(r >= first && r <= last) << r;
    EXPECT_LE(a->views.size(), 3u * 10);
    EXPECT_LE(lv_->GetPanelCount(), 11);
    a->ClearLog();
  };
  expect_only_visible(0, 9);
  lv_->SetScrollPos(lv_->GetScrollMax());
  host_->UpdateNow();
  // The content is 30,000,000 - 1 px high, so the last scroll position is 29,999,699. Only the
  // divider of row 999989 is left at the top, which makes 999990 the first visible row.
  expect_only_visible(999990, 999999);
  EXPECT_EQ(lv_->GetItemPanel(999999)->GetWindowRect().bottom, 330);
  lv_->SSendMessage(pw::WM_KEYDOWN, 0x24);  // Home
  expect_only_visible(0, 9);
  // A band from the top row to the last one selects a million rows as one range.
  lv_->SetSel(-1);
  // This click sets the anchor at row 0. End moves the current row and the scroll position but not
  // the selection, so the Shift click on the last row spans 0 to 999999.
  Click(RowPoint(0));
  pw::SetInputKeyDown(pw::VK_SHIFT, true);
  lv_->SSendMessage(pw::WM_KEYDOWN, 0x23);  // End
  Click({20, 320});
  EXPECT_EQ(a->Selection().Count(), 1000000);
  a->ClearLog();
  host_->UpdateNow();
  EXPECT_LE(a->asked.size(), 30u);
}

TEST_F(McListView, EscapeAndEnterGoToTheOwnerAndStopThere) {
  Make(20);
  lv_->SetSel(2);
  // Starts as TRUE so that the check proves the view reported the key as unhandled.
  BOOL handled = TRUE;
  lv_->SSendMessage(pw::WM_KEYDOWN, pw::VK_ESCAPE, 0, &handled);
  EXPECT_FALSE(handled) << "without an owner the key stays unhandled";
  auto* owner = new KeyOwner();
  host_->GetRoot()->InsertChild(owner);
  lv_->SetOwner(owner);
  for (WPARAM vk : {pw::VK_ESCAPE, pw::VK_RETURN}) {
    lv_->SSendMessage(pw::WM_KEYDOWN, vk, 0, &handled);
    EXPECT_TRUE(handled) << vk;
  }
  EXPECT_EQ(owner->keys, (std::vector<WPARAM>{pw::VK_ESCAPE, pw::VK_RETURN}));
  EXPECT_EQ(lv_->GetSel(), 2);
  // Other keys stay the view's.
  lv_->SSendMessage(pw::WM_KEYDOWN, pw::VK_DOWN);
  EXPECT_EQ(lv_->GetSel(), 3);
  EXPECT_EQ(owner->keys.size(), 2u);
  // A destroyed owner is nobody.
  host_->GetRoot()->DestroyChild(owner);
  // The view must find out by itself that the owner is gone, since SetOwner is not called again.
  lv_->SSendMessage(pw::WM_KEYDOWN, pw::VK_ESCAPE, 0, &handled);
  EXPECT_FALSE(handled);
}

TEST_F(McListView, TheFocusGoesToTheCurrentRowWhileTheViewHasIt) {
  Make(20);
  lv_->SetSel(2);
  SItemPanel* row2 = lv_->GetItemPanel(2);
  int row_focus_events = 0;
  row2->SubscribeEvent(EVT_SETFOCUS, [&](EventArgs*) {
    ++row_focus_events;
    return false;
  });
  EXPECT_FALSE(row2->IsFocused());
  host_->SetFocus(lv_->GetSwnd());
  EXPECT_TRUE(row2->IsFocused());
  // Exactly one event: the focus must not reach the row twice when the view receives it.
  EXPECT_EQ(row_focus_events, 1);
  EXPECT_EQ(host_->GetFocus(), lv_->GetSwnd()) << "the view keeps the host's focus";
  // A new current row takes the focus from the old one.
  lv_->SetSel(4);
  EXPECT_FALSE(row2->IsFocused());
  host_->SetFocus(0);
  host_->SetFocus(lv_->GetSwnd());
  EXPECT_TRUE(lv_->GetItemPanel(4)->IsFocused());
  host_->SetFocus(0);
  EXPECT_FALSE(lv_->GetItemPanel(4)->IsFocused());
}

TEST_F(McListView, TheWheelGoesToTheCurrentRowFirst) {
  Make(new GadgetAdapter(100));
  auto gadget = [&](int row) { return static_cast<RowGadget*>(lv_->GetItemPanel(row)->FindChildByName(u"c2", 1)); };
  auto wheel = [&](POINT client) {
    pw::ClientToScreen(host_->GetHwnd(), &client);
    // The wheel amount travels in the upper 16 bits of wparam and -120 is one notch down. This
    // message carries screen coordinates, hence the conversion before it.
    pw::SendMessageW(host_->GetHwnd(), pw::WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(-120)) << 16,
                     pw::MAKELPARAM(static_cast<uint16_t>(client.x), static_cast<uint16_t>(client.y)));
    kit::test::RunUntilIdle();
  };
  Click(RowPoint(2));  // the view has the focus and row 2 is current
  ASSERT_EQ(lv_->GetSel(), 2);
  wheel({200, RowPoint(2).y});  // over row 2's gadget: it takes the wheel
  EXPECT_EQ(gadget(2)->wheels, 1);
  EXPECT_EQ(lv_->GetScrollPos(), 0);
  // Row 2 is still current and is offered the wheel, but its gadget is not at this point, so the
  // view scrolls. Row 5's gadget is never asked.
  wheel({200, RowPoint(5).y});  // over another row: the view scrolls
  EXPECT_EQ(gadget(5)->wheels, 0);
  EXPECT_GT(lv_->GetScrollPos(), 0);
  lv_->SetScrollPos(0);
  RowGadget* current = gadget(2);  // the panel may have served another row meanwhile
  current->takes_wheel = false;    // offered first, left to the view
  // The counter belongs to the gadget and not to the row, so it may hold counts from earlier; only
  // the increase is checked.
  const int before = current->wheels;
  wheel({200, RowPoint(2).y});
  EXPECT_EQ(current->wheels, before + 1);
  EXPECT_GT(lv_->GetScrollPos(), 0);
}

TEST_F(McListView, CursorAndTipComeFromTheRowUnderTheMouse) {
  Make(new GadgetAdapter(20));
  host_->SetToolTip(std::make_unique<SRecordingToolTip>());
  auto* tip = static_cast<SRecordingToolTip*>(host_->GetToolTip());
  auto cursor = [] { return pw::CursorId(pw::GetCursor()); };
  Send(pw::WM_MOUSEMOVE, {200, RowPoint(3).y});
  EXPECT_EQ(cursor(), pw::kIdcHand);
  EXPECT_EQ(tip->text(), u"row 3");
  Send(pw::WM_MOUSEMOVE, {200, RowPoint(4).y});
  EXPECT_EQ(tip->text(), u"row 4");
  Send(pw::WM_MOUSEMOVE, {20, RowPoint(4).y});  // over a plain text of the row
  EXPECT_EQ(cursor(), pw::kIdcArrow);
  EXPECT_TRUE(tip->text().empty());
  Send(pw::WM_MOUSEMOVE, {200, RowPoint(4).y});
  EXPECT_EQ(cursor(), pw::kIdcHand);
  // x 270 hits no panel, so cursor and tip fall back to the view's own and must not keep what the
  // gadget had set.
  Send(pw::WM_MOUSEMOVE, {270, RowPoint(4).y});  // right of the columns: the view's own
  EXPECT_EQ(cursor(), pw::kIdcArrow);
  EXPECT_TRUE(tip->text().empty());
}

TEST_F(McListView, HotTrackingMakesTheHoveredRowCurrent) {
  for (bool hot : {false, true}) {
    SCOPED_TRACE(hot);
    Make(20, ListXml(hot ? "hotTrack=\"1\"" : ""));
    int changed = 0;
    lv_->SubscribeEvent(EVT_LV_SELCHANGED, [&](EventArgs*) {
      ++changed;
      return false;
    });
    Send(pw::WM_MOUSEMOVE, RowPoint(3));
    // A second move inside the same row must not report another change.
    Send(pw::WM_MOUSEMOVE, RowPoint(3, 15));
    EXPECT_EQ(lv_->GetSel(), hot ? 3 : -1);
    EXPECT_EQ(changed, hot ? 1 : 0);
    EXPECT_TRUE(adapter_->Calls("single").empty()) << "hovering selects nothing";
  }
}

TEST_F(McListView, TheViewTypeIsAskedWithTheRowsHoverAndCheckedState) {
  auto* adapter = new GadgetAdapter(20);
  Make(adapter);
  Click(RowPoint(4));  // selected
  Send(pw::WM_MOUSEMOVE, RowPoint(2));
  // Drops what layout, click and hover asked, so the list holds just the queries of the refresh
  // that follows.
  adapter->types.clear();
  adapter->notifyDataSetChanged();
  // If a row is asked more than once, the map keeps its first answer. at() throws for a row that
  // was never asked, which fails the test.
  std::map<int, DWORD> asked(adapter->types.begin(), adapter->types.end());
  EXPECT_EQ(asked.at(2), kItemStateHover);
  EXPECT_EQ(asked.at(4), kItemStateChecked);
  EXPECT_EQ(asked.at(3), 0u);
  // Rows of other types get panels of their own type.
  EXPECT_EQ(lv_->GetItemPanel(4)->GetViewType(), static_cast<int>(kItemStateChecked));
  EXPECT_EQ(lv_->GetItemPanel(3)->GetViewType(), 0);
  EXPECT_TRUE(lv_->GetItemPanel(2)->IsHover());
}

TEST_F(McListView, TakingAnAdapterHandsItTheRowTemplateAndNeedsOne) {
  Make(5);
  EXPECT_EQ(adapter_->template_height, 29);
  // Without a template there are no rows to lay out: the adapter is refused.
  auto* bare = new SMCListViewEx();
  host_->GetRoot()->InsertChild(bare);
  auto* refused = new RecordingAdapter(5);
  EXPECT_FALSE(bare->SetAdapter(refused));
  EXPECT_EQ(refused->template_height, -2);
  // Gives up the test's own reference, the same one Make releases after a successful bind.
  refused->Release();
}

}  // namespace
}  // namespace SOUI
