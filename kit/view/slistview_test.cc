#include "kit/view/slistview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_adapters.h"
#include "kit/testing/test_app.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::CountingListAdapter;
using testing::TestApp;

constexpr const char16_t* kListXml =
    u"<root><listview name=\"lv\" pos=\"0,0,-0,-0\" colorItemSelBkgnd=\"#3070FF\">"
    u"<template itemHeight=\"42\"><window size=\"-2,42\"><text name=\"name\" pos=\"0,0,@80,@20\"/>"
    u"<button name=\"btn\" pos=\"-40,0,-0,@20\"/></window></template></listview></root>";

class ListViews : public ::testing::Test {
 protected:
  ListViews() : old_unit_(GetDefaultUnit()) { SetDefaultUnit(LayoutUnit::dp); }
  ~ListViews() override {
    kit::test::RunUntilIdle();
    SetDefaultUnit(old_unit_);
  }
  // A 300 x 400 px root without a host, holding the list view.
  SListView* Bare(std::u16string_view xml = kListXml) {
    root_ = std::make_unique<SWindow>();
    EXPECT_TRUE(root_->CreateChildren(xml));
    root_->Move(RECT{0, 0, 300, 400});
    root_->UpdateLayout();
    return root_->FindChildByName2<SListView>(u"lv");
  }
  // The same inside a shown host window.
  SListView* Hosted(std::u16string_view xml = kListXml) {
    host_ = std::make_unique<SHostWnd>();
    EXPECT_NE(host_->Create(nullptr, 0, 0, 300, 400), nullptr);
    EXPECT_TRUE(host_->GetRoot()->CreateChildren(xml));
    pw::ShowWindow(host_->GetHwnd(), pw::SW_SHOW);
    kit::test::RunUntilIdle();
    host_->UpdateNow();
    return host_->FindChildByName2<SListView>(u"lv");
  }
  // Every getView since the last look was for a row shown now.
  static void ExpectCallsOnlyForShownRows(CountingListAdapter& a, const SListView& lv) {
    const RowRange shown = lv.GetShownRows();
    for (int row : a.calls) EXPECT_TRUE(shown.Contains(row)) << row << " not in " << shown.first << ".." << shown.last;
    a.calls.clear();
  }

  TestApp app;
  LayoutUnit old_unit_;
  std::unique_ptr<SWindow> root_;
  std::unique_ptr<SHostWnd> host_;
};

TEST_F(ListViews, AMillionRowsCostOnlyTheShownRows) {
  SListView* lv = Bare();
  ASSERT_NE(lv, nullptr);
  auto* a = new CountingListAdapter(1000000);
  ASSERT_TRUE(lv->SetAdapter(a));
  a->Release();  // the view holds its own reference
  // 400 px of 42-px rows: nine whole rows and part of a tenth.
  EXPECT_EQ(lv->GetShownRows().first, 0);
  EXPECT_EQ(lv->GetShownRows().last, 10);
  EXPECT_EQ(a->calls.size(), 10u);
  const size_t visible = 11;  // at most, with a part row at the top and the bottom
  ExpectCallsOnlyForShownRows(*a, *lv);

  // Page by page through the first pages, then to the end.
  for (int page = 1; page <= 5; ++page) {
    lv->SetScrollPos(true, page * 400, true);
    ExpectCallsOnlyForShownRows(*a, *lv);
    EXPECT_LE(static_cast<size_t>(lv->GetPanelCount()), visible + 2);
  }
  lv->SetScrollPos(true, 1 << 30, true);
  EXPECT_EQ(lv->GetScrollPos(true), 42000000 - 400);
  EXPECT_EQ(lv->GetShownRows().last, 1000000);
  ExpectCallsOnlyForShownRows(*a, *lv);
  EXPECT_LE(static_cast<size_t>(lv->GetPanelCount()), visible + 2);
  EXPECT_LE(a->builds, static_cast<int>(visible + 2));
  // Panels sit where their rows are: the last row ends at the view's bottom.
  const RECT last = lv->GetItemPanel(999999)->GetWindowRect();
  EXPECT_EQ(last.bottom, 400);
  EXPECT_EQ(last.top, 358);
  // Rows leave the scroll bar's strip free.
  ASSERT_TRUE(lv->HasScrollBar());
  EXPECT_EQ(last.right, lv->GetScrollBarRect().left);
  EXPECT_EQ(lv->GetThumbRect().bottom, 400);
  EXPECT_EQ(lv->GetItemPanel(999999)->FindChildByName(u"name")->GetWindowText(), u"999999");
  // Every panel is a child of the view, with a handle of its own.
  std::set<SWND> handles;
  for (SWindow* c : lv->GetChildren()) {
    EXPECT_TRUE(c->IsClass(u"itempanel"));
    EXPECT_EQ(c->GetParent(), lv);
    handles.insert(c->GetSwnd());
  }
  EXPECT_EQ(handles.size(), lv->GetChildrenCount());
}

TEST_F(ListViews, RowColoursTakeNamedColoursAsEveryColourAttributeDoes) {
  SListView* lv = Bare();
  ASSERT_NE(lv, nullptr);
  // A combo box hands its drop-down list the colour it was given, a named one included.
  EXPECT_EQ(lv->SetAttribute(u"colorItemSelBkgnd", u"@color/accent", false), S_FALSE);
  EXPECT_EQ(lv->SetAttribute(u"colorItemBkgnd", u"#FFFFFF", false), S_FALSE);
  EXPECT_EQ(lv->SetAttribute(u"colorItemSelBkgnd", u"@color/no_such_colour", false), E_FAIL);
  EXPECT_EQ(lv->SetAttribute(u"colorItemSelBkgnd", u"blue", false), E_FAIL);
}

TEST_F(ListViews, AdaptersAreReleasedWhenReplacedAndWithTheView) {
  struct Tracked : CountingListAdapter {
    Tracked(int n, bool* gone) : CountingListAdapter(n), gone(gone) {}
    ~Tracked() override { *gone = true; }
    bool* gone;
  };
  bool first_gone = false, second_gone = false;
  SListView* lv = Bare();
  auto* first = new Tracked(5, &first_gone);
  lv->SetAdapter(first);
  first->Release();
  EXPECT_FALSE(first_gone);
  auto* second = new Tracked(5, &second_gone);
  lv->SetAdapter(second);
  second->Release();
  EXPECT_TRUE(first_gone);
  EXPECT_FALSE(second_gone);
  EXPECT_EQ(lv->GetItemPanel(0)->FindChildByName(u"name")->GetWindowText(), u"0");
  root_.reset();
  EXPECT_TRUE(second_gone);
}

TEST_F(ListViews, NotificationsRefillOnlyWhatTheyName) {
  SListView* lv = Bare();
  auto* a = new CountingListAdapter(1000000);
  lv->SetAdapter(a);
  a->Release();
  lv->SetScrollPos(true, 42 * 500, true);
  a->calls.clear();

  a->suffix = "*";
  a->notifyItemDataChanged(503);
  EXPECT_EQ(a->calls, std::vector<int>{503});
  EXPECT_EQ(lv->GetItemPanel(503)->FindChildByName(u"name")->GetWindowText(), u"503*");
  EXPECT_EQ(lv->GetItemPanel(504)->FindChildByName(u"name")->GetWindowText(), u"504");
  a->calls.clear();
  a->notifyItemDataChanged(20);  // not shown: nothing to refill
  EXPECT_TRUE(a->calls.empty());

  a->notifyDataSetChanged();
  std::vector<int> shown;
  for (int r = 500; r < 510; ++r) shown.push_back(r);
  std::sort(a->calls.begin(), a->calls.end());
  EXPECT_EQ(a->calls, shown);

  // Rows went away: the position is clamped and the selection beyond the end cleared.
  lv->SetSel(505);
  a->calls.clear();
  a->count = 20;
  a->notifyDataSetChanged();
  EXPECT_EQ(lv->GetScrollPos(true), 20 * 42 - 400);
  EXPECT_EQ(lv->GetShownRows().first, 10);
  EXPECT_EQ(lv->GetShownRows().last, 20);
  EXPECT_EQ(lv->GetSel(), -1);
  ExpectCallsOnlyForShownRows(*a, *lv);
  a->count = 3;
  a->notifyDataSetChanged();
  EXPECT_EQ(lv->GetScrollPos(true), 0);
  EXPECT_EQ(lv->GetShownRows().last, 3);
  EXPECT_LE(lv->GetPanelCount(), 3 + static_cast<int>(SPanelPool::kSpare));
}

TEST_F(ListViews, SelectionFromCodeIsSilentUnlessAsked) {
  SListView* lv = Bare();
  auto* a = new CountingListAdapter(50);
  lv->SetAdapter(a);
  a->Release();
  std::vector<std::pair<int, int>> seen;  // (event, new selection)
  lv->SubscribeEvent(EVT_LV_SELCHANGING, [&](EventArgs* e) {
    seen.push_back({e->id, static_cast<EventLVSelChanging*>(e)->iNewSel});
    return true;
  });
  lv->SubscribeEvent(EVT_LV_SELCHANGED, [&](EventArgs* e) {
    seen.push_back({e->id, static_cast<EventLVSelChanged*>(e)->iNewSel});
    return true;
  });
  lv->SetSel(3, false);
  EXPECT_EQ(lv->GetSel(), 3);
  EXPECT_TRUE(lv->GetItemPanel(3)->IsSelected());
  EXPECT_TRUE(seen.empty());
  lv->SetSel(99, false);  // outside: none
  EXPECT_EQ(lv->GetSel(), -1);
  EXPECT_FALSE(lv->GetItemPanel(3)->IsSelected());
  lv->SetSel(4, true);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{15100, 4}, {15101, 4}}));
  // A handler may cancel.
  lv->SubscribeEvent(EVT_LV_SELCHANGING, [&](EventArgs* e) {
    static_cast<EventLVSelChanging*>(e)->bCancel = true;
    return true;
  });
  seen.clear();
  lv->SetSel(6, true);
  EXPECT_EQ(lv->GetSel(), 4);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{15100, 6}}));
}

TEST_F(ListViews, FlexibleRowsAreMeasuredWhenShown) {
  SListView* lv = Bare(u"<root><listview name=\"lv\" pos=\"0,0,-0,-0\"><template defHeight=\"30\"/></listview></root>");
  auto* a = new CountingListAdapter(1000);
  for (int r = 0; r < 1000; r += 2) a->heights[r] = 60;  // even rows 60, odd rows 42
  lv->SetAdapter(a);
  a->Release();
  IListViewItemLocator* loc = lv->GetItemLocator();
  EXPECT_FALSE(loc->IsFixHeight());
  EXPECT_EQ(loc->GetItemHeight(0), 60);
  EXPECT_EQ(loc->GetItemHeight(1), 42);
  EXPECT_EQ(loc->Item2Position(2), 102);
  // 400 px of 102-px pairs: eight rows (4 pairs = 408 px) reach the bottom.
  EXPECT_EQ(lv->GetShownRows().last, 8);
  EXPECT_EQ(lv->GetItemPanel(7)->GetWindowRect().top, 3 * 102 + 60);
  // Filled once each: the rows 400 px of default-height rows reach (0..13), no further.
  std::vector<int> asked;
  for (int r = 0; r < 14; ++r) asked.push_back(r);
  std::sort(a->calls.begin(), a->calls.end());
  EXPECT_EQ(a->calls, asked);
  EXPECT_EQ(loc->GetItemHeight(500), 30);  // never shown, never measured
}

TEST_F(ListViews, ClicksSelectAndReachSubscribersAndTheView) {
  SListView* lv = Hosted();
  ASSERT_NE(lv, nullptr);
  auto* a = new CountingListAdapter(100);
  lv->SetAdapter(a);
  a->Release();
  host_->UpdateNow();
  std::vector<int> events;
  lv->SubscribeEvent(EVT_LV_SELCHANGING, [&](EventArgs* e) {
    events.push_back(e->id);
    return true;
  });
  lv->SubscribeEvent(EVT_LV_SELCHANGED, [&](EventArgs* e) {
    events.push_back(e->id);
    return true;
  });
  // A press on the row's text (a child that takes no clicks) selects the row.
  ASSERT_TRUE(kit::test::ClickAt(*host_, {10, 2 * 42 + 30}));
  EXPECT_EQ(events, (std::vector<int>{15100, 15101}));
  EXPECT_EQ(lv->GetSel(), 2);

  // A button in row 4: its subscriber first, with the row key, then the view's.
  std::vector<std::string> order;
  SWindow* listview_seen = nullptr;
  lv->SubscribeEvent(EVT_CMD, [&](EventArgs* e) {
    order.push_back("view");
    for (SWindow* w = e->sender; w; w = w->GetParent())
      if (w->IsClass(u"listview")) listview_seen = w;
    return true;
  });
  SWindow* btn = lv->GetItemPanel(4)->FindChildByName(u"btn");
  const RECT br = btn->GetWindowRect();
  ASSERT_TRUE(kit::test::ClickAt(*host_, {(br.left + br.right) / 2, (br.top + br.bottom) / 2}));
  EXPECT_EQ(a->clicked_keys, std::vector<int>{4});
  EXPECT_EQ(order, std::vector<std::string>{"view"});
  EXPECT_EQ(listview_seen, lv);
}

TEST_F(ListViews, AHandlerInARowMayReplaceTheAdapter) {
  SListView* lv = Hosted();
  auto* a = new CountingListAdapter(100);
  lv->SetAdapter(a);
  a->Release();
  host_->UpdateNow();
  // The button raising the event loses its row (and its panel) in the handler.
  auto* replacement = new CountingListAdapter(2);
  lv->SubscribeEvent(EVT_CMD, [&](EventArgs*) {
    lv->SetAdapter(replacement);
    return true;
  });
  const RECT br = lv->GetItemPanel(5)->FindChildByName(u"btn")->GetWindowRect();
  ASSERT_TRUE(kit::test::ClickAt(*host_, {(br.left + br.right) / 2, (br.top + br.bottom) / 2}));
  replacement->Release();
  EXPECT_EQ(lv->GetAdapter(), replacement);
  EXPECT_EQ(lv->GetShownRows().last, 2);
  kit::test::RunUntilIdle();
  EXPECT_EQ(static_cast<int>(lv->GetChildrenCount()), 2);
  EXPECT_EQ(lv->GetPanelCount(), 2);
}

TEST_F(ListViews, LockedRefillsPaintOnceAfterUnlock) {
  SListView* lv = Hosted();
  auto* a = new CountingListAdapter(100);
  lv->SetAdapter(a);
  a->Release();
  kit::test::RunUntilIdle();
  a->calls.clear();
  const int paints = host_->PaintCount();
  lv->LockUpdate();
  for (int i = 0; i < 3; ++i) {
    a->suffix = std::string(i + 1, '+');
    a->notifyDataSetChanged();
    kit::test::RunUntilIdle();
  }
  EXPECT_TRUE(a->calls.empty());
  EXPECT_EQ(host_->PaintCount(), paints);
  lv->UnlockUpdate();
  kit::test::RunUntilIdle();
  EXPECT_EQ(host_->PaintCount(), paints + 1);
  EXPECT_EQ(a->calls.size(), 10u);
  EXPECT_EQ(lv->GetItemPanel(0)->FindChildByName(u"name")->GetWindowText(), u"0+++");
}

TEST_F(ListViews, WheelScrollsAndStopsAtTheEnds) {
  SListView* lv =
      Hosted(u"<root><listview name=\"lv\" pos=\"0,0,-0,-0\"><template itemHeight=\"40\"/></listview></root>");
  auto* a = new CountingListAdapter(20);  // 800 px in a 400-px view
  lv->SetAdapter(a);
  a->Release();
  host_->UpdateNow();
  host_->SetFocus(lv->GetSwnd());
  const int step = lv->GetWheelStep();
  ASSERT_GT(step, 0);
  kit::test::Wheel(*host_, {100, 100}, -120);
  EXPECT_EQ(lv->GetScrollPos(true), step);
  EXPECT_EQ(lv->GetShownRows().first, step / 40);
  EXPECT_EQ(lv->GetItemPanel(step / 40)->GetWindowRect().top, (step / 40) * 40 - step);
  kit::test::Wheel(*host_, {100, 100}, -120 * 100);
  EXPECT_EQ(lv->GetScrollPos(true), 400);
  EXPECT_EQ(lv->GetShownRows().last, 20);
  kit::test::Wheel(*host_, {100, 100}, 120 * 100);
  EXPECT_EQ(lv->GetScrollPos(true), 0);
  lv->EnsureVisible(15);
  EXPECT_EQ(lv->GetScrollPos(true), 16 * 40 - 400);
  lv->EnsureVisible(2);
  EXPECT_EQ(lv->GetScrollPos(true), 80);
  // Without a position to move to, the wheel is left to the parents.
  a->count = 5;
  a->notifyDataSetChanged();
  BOOL handled = TRUE;
  lv->SSendMessage(pw::WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(-120)) << 16, 0, &handled);
  EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace SOUI
