/*
 * Checks the tree adapter's item bookkeeping by itself and then the tree view on top of it. The
 * view tests build a small or huge tree, attach it, and compare rows, depths, panel rectangles and
 * selection after each expand, collapse or scroll. The adapter's records `calls` (items filled)
 * and `asked` (items whose children were looked up) show how much work a step cost, so they are
 * cleared before the step that is measured. Most tests lay out a window tree without a host; the
 * click test needs a shown host window.
 */
#include "kit/view/streeview.h"

#include <gtest/gtest.h>

#include <set>

#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_adapters.h"
#include "kit/testing/test_app.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::CountingTreeAdapter;
using testing::TestApp;

// With 42 px rows a 400 px view shows nine whole rows (378 px) and part of a tenth. The indent of
// 20 carries no unit, which is why the fixture fixes the default one.
constexpr const char16_t* kTreeXml =
    u"<root><treeview name=\"tv\" pos=\"0,0,-0,-0\" indent=\"20\"><template itemHeight=\"42\"/></treeview></root>";

class TreeViews : public ::testing::Test {
 protected:
  TreeViews() : old_unit_(GetDefaultUnit()) { SetDefaultUnit(LayoutUnit::dp); }
  ~TreeViews() override {
    // Pending work runs while the window tree and the test's default unit are still in place.
    kit::test::RunUntilIdle();
    SetDefaultUnit(old_unit_);
  }
  // The returned view belongs to root_, so it lives until root_ is reset or Bare is called again.
  STreeView* Bare() {
    root_ = std::make_unique<SWindow>();
    EXPECT_TRUE(root_->CreateChildren(kTreeXml));
    root_->Move(RECT{0, 0, 300, 400});
    root_->UpdateLayout();
    return root_->FindChildByName2<STreeView>(u"tv");
  }
  // 2 groups, each with 2 sub-groups (one item each) and 3 items; data numbers the items.
  struct Groups {
    HSTREEITEM group[2];
  };
  // Numbers are given in walk order, 8 per group: the first group is 0, its sub-groups 1 and 3
  // with items 2 and 4, its own items 5 to 7. The second group starts at 8.
  static Groups FillGroups(CountingTreeAdapter& a) {
    Groups g{};
    int n = 0;
    for (HSTREEITEM& top : g.group) {
      top = a.InsertItem(n++);
      for (int s = 0; s < 2; ++s) {
        HSTREEITEM sub = a.InsertItem(n++, top);
        a.InsertItem(n++, sub);
      }
      for (int i = 0; i < 3; ++i) a.InsertItem(n++, top);
    }
    return g;
  }
  // Compares with the rows shown at the time of the call, so it has to follow each scroll or
  // expansion directly. It passes when nothing was filled, and clears the record for the next
  // step.
  static void ExpectCallsOnlyForShownRows(CountingTreeAdapter& a, const STreeView& tv) {
    std::set<HSTREEITEM> shown;
    for (int r = tv.GetShownRows().first; r < tv.GetShownRows().last; ++r) shown.insert(tv.GetVisibleItem(r));
    for (HSTREEITEM h : a.calls) EXPECT_TRUE(shown.count(h)) << h;
    a.calls.clear();
  }

  // Declared first and so destroyed last: the windows in root_ go while the app still exists.
  TestApp app;
  LayoutUnit old_unit_;
  std::unique_ptr<SWindow> root_;
};

TEST_F(TreeViews, ItemsInsertWalkAndDelete) {
  auto* a = new CountingTreeAdapter();
  const HSTREEITEM x = a->InsertItem(1);
  const HSTREEITEM z = a->InsertItem(3);
  // Without a position an item is appended, so 1 and 3 stand next to each other until 2 is put
  // between them.
  const HSTREEITEM y = a->InsertItem(2, ITEM_ROOT, x);  // after x
  const HSTREEITEM w = a->InsertItem(0, ITEM_ROOT, ITEM_FIRST);
  EXPECT_EQ(a->InsertItem(9, 0xFFFF), ITEM_NULL);  // no such parent
  std::vector<int> order;
  for (HSTREEITEM h = a->GetFirstChildItem(ITEM_ROOT); h; h = a->GetNextSiblingItem(h))
    order.push_back(a->GetItemData(h));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(a->GetParentItem(y), ITEM_ROOT);
  EXPECT_EQ(a->GetPrevSiblingItem(z), y);
  const HSTREEITEM child = a->InsertItem(7, y);
  // Deleting an item takes its branch along, so the child's handle is dead as well.
  a->DeleteItem(y);
  EXPECT_EQ(a->GetItemDataPtr(child), nullptr);
  EXPECT_EQ(a->GetNextSiblingItem(x), z);
  a->DeleteAllItems();
  EXPECT_EQ(a->GetFirstChildItem(ITEM_ROOT), ITEM_NULL);
  EXPECT_EQ(a->GetItemDataPtr(w), nullptr);
  const HSTREEITEM again = a->InsertItem(5);
  EXPECT_NE(again, w);  // handles are not given out twice
  EXPECT_NE(again, x);
  a->Release();
}

// Renewing is deleting everything and inserting it again in a new top-level order: new
// handles only, the old ones dead, data, branches and expansion kept; a wrong order changes
// nothing.
TEST_F(TreeViews, RenewedItemsTakeNewHandlesInTheGivenOrderKeepingTheirBranches) {
  auto* a = new CountingTreeAdapter();
  const HSTREEITEM x = a->InsertItem(1);
  const HSTREEITEM y = a->InsertItem(2);
  const HSTREEITEM z = a->InsertItem(3);
  const HSTREEITEM gone = a->InsertItem(4);
  const HSTREEITEM child = a->InsertItem(20, y);
  const HSTREEITEM grandchild = a->InsertItem(200, child);
  a->InsertItem(21, y);
  a->DeleteItem(gone);
  a->SetItemExpanded(y, true);
  auto tops = [a] {
    std::vector<int> data;
    for (HSTREEITEM h = a->GetFirstChildItem(ITEM_ROOT); h; h = a->GetNextSiblingItem(h))
      data.push_back(a->GetItemData(h));
    return data;
  };
  // Each list breaks one rule: z left out, z named twice, a child, a deleted item or the root in
  // z's place, and an unknown handle after a complete order.
  for (const std::vector<HSTREEITEM>& wrong : {std::vector<HSTREEITEM>{x, y},
                                               {x, y, z, z},
                                               {x, y, child},
                                               {x, y, gone},
                                               {x, y, ITEM_ROOT},
                                               {x, y, z, 12345}}) {
    EXPECT_TRUE(a->RenewItems(wrong).empty());
    EXPECT_EQ(tops(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(a->GetItemData(child), 20);
  }

  // The result follows the order passed in, so renewed[0] replaces z, renewed[1] y and renewed[2]
  // x.
  const std::vector<HSTREEITEM> renewed = a->RenewItems({z, y, x});
  ASSERT_EQ(renewed.size(), 3u);
  EXPECT_EQ(tops(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(a->GetFirstChildItem(ITEM_ROOT), renewed[0]);
  EXPECT_EQ(a->GetPrevSiblingItem(renewed[0]), ITEM_NULL);
  EXPECT_EQ(a->GetPrevSiblingItem(renewed[2]), renewed[1]);
  for (HSTREEITEM old : {x, y, z, child, grandchild, gone}) EXPECT_EQ(a->GetItemDataPtr(old), nullptr);
  for (HSTREEITEM h : renewed) {
    for (HSTREEITEM old : {x, y, z, child, grandchild, gone}) EXPECT_NE(h, old);
    EXPECT_EQ(a->GetParentItem(h), ITEM_ROOT);
  }
  // y's branch came along under its new handle.
  EXPECT_TRUE(a->IsItemExpanded(renewed[1]));
  const HSTREEITEM new_child = a->GetFirstChildItem(renewed[1]);
  EXPECT_EQ(a->GetItemData(new_child), 20);
  EXPECT_EQ(a->GetParentItem(new_child), renewed[1]);
  EXPECT_EQ(a->GetItemData(a->GetNextSiblingItem(new_child)), 21);
  EXPECT_EQ(a->GetItemData(a->GetFirstChildItem(new_child)), 200);
  EXPECT_EQ(a->GetParentItem(a->GetFirstChildItem(new_child)), new_child);
  // Later items take handles never given out.
  const HSTREEITEM later = a->InsertItem(5, renewed[2]);
  for (HSTREEITEM h : {x, y, z, child, grandchild, gone, renewed[0], renewed[1], renewed[2], new_child})
    EXPECT_NE(later, h);
  EXPECT_EQ(a->GetParentItem(later), renewed[2]);
  // With three items present an empty order is incomplete and changes nothing; with no items it is
  // complete. Both return an empty list, so the second check looks at the tree as well.
  EXPECT_TRUE(a->RenewItems({}).empty());
  a->DeleteAllItems();
  EXPECT_TRUE(a->RenewItems({}).empty() && a->GetFirstChildItem(ITEM_ROOT) == ITEM_NULL);
  a->Release();
}

TEST_F(TreeViews, ExpandShowsChildrenToggleHidesThemAndRebuildRefills) {
  STreeView* tv = Bare();
  ASSERT_NE(tv, nullptr);
  auto* a = new CountingTreeAdapter();
  const Groups g = FillGroups(*a);
  tv->SetAdapter(a);
  a->Release();
  EXPECT_EQ(tv->GetVisibleCount(), 2);
  tv->ExpandItem(g.group[0], TVC_EXPAND);
  // Two groups plus the five direct children of the first. The items inside the sub-groups stay
  // hidden because those are still collapsed.
  ASSERT_EQ(tv->GetVisibleCount(), 7);
  EXPECT_TRUE(tv->IsItemExpanded(g.group[0]));
  // The sub-groups first, then the items, one level in.
  std::vector<int> data;
  for (int r = 1; r <= 5; ++r) {
    data.push_back(a->GetItemData(tv->GetVisibleItem(r)));
    EXPECT_EQ(tv->GetItemDepth(tv->GetVisibleItem(r)), 1);
    EXPECT_EQ(a->GetParentItem(tv->GetVisibleItem(r)), g.group[0]);
  }
  EXPECT_EQ(data, (std::vector<int>{1, 3, 5, 6, 7}));
  EXPECT_EQ(tv->GetItemPanel(tv->GetVisibleItem(1))->GetWindowRect().left, 20);
  EXPECT_EQ(tv->GetItemPanel(tv->GetVisibleItem(1))->GetWindowRect().right, 300);  // as wide as the view
  EXPECT_EQ(tv->GetItemRow(g.group[1]), 6);
  tv->ExpandItem(g.group[0], TVC_TOGGLE);
  EXPECT_EQ(tv->GetVisibleCount(), 2);
  EXPECT_FALSE(tv->IsItemExpanded(g.group[0]));
  tv->ExpandItem(g.group[0], TVC_COLLAPSE);  // already collapsed: nothing
  EXPECT_EQ(tv->GetVisibleCount(), 2);

  // A rebuild of the whole tree from new items.
  a->DeleteAllItems();
  // Cleared after the deletion, so that only fills made by the rebuild are counted.
  a->calls.clear();
  const HSTREEITEM only = a->InsertItem(42);
  a->notifyBranchChanged(ITEM_ROOT);
  EXPECT_EQ(tv->GetVisibleCount(), 1);
  EXPECT_EQ(a->calls, std::vector<HSTREEITEM>{only});
  EXPECT_EQ(tv->GetItemPanel(only)->FindChildByName(u"name")->GetWindowText(), u"42");
  // Seven rows had panels while the group was open; now one is in use and the pool keeps no more
  // than kSpare.
  EXPECT_EQ(tv->GetPanelCount(), 1 + static_cast<int>(SPanelPool::kSpare));
}

TEST_F(TreeViews, SelectionFromCodeIsSilentAndClicksRaiseTheNewItem) {
  auto host = std::make_unique<SHostWnd>();
  ASSERT_NE(host->Create(nullptr, 0, 0, 300, 400), nullptr);
  ASSERT_TRUE(host->GetRoot()->CreateChildren(kTreeXml));
  pw::ShowWindow(host->GetHwnd(), pw::SW_SHOW);
  kit::test::RunUntilIdle();
  auto* tv = host->FindChildByName2<STreeView>(u"tv");
  auto* a = new CountingTreeAdapter();
  const Groups g = FillGroups(*a);
  tv->SetAdapter(a);
  a->Release();
  host->UpdateNow();
  std::vector<HSTREEITEM> raised;
  tv->SubscribeEvent(EVT_TREEVIEW_SELCHANGED, [&](EventArgs* e) {
    raised.push_back(static_cast<EventTVSelChanged*>(e)->hNewSel);
    return true;
  });
  tv->SetSel(g.group[1], false);
  EXPECT_EQ(tv->GetSel(), g.group[1]);
  EXPECT_TRUE(raised.empty());
  EXPECT_TRUE(tv->GetItemPanel(g.group[1])->IsSelected());
  // The middle of the first 42 px row. Unlike SetSel from code, a click raises the event.
  ASSERT_TRUE(kit::test::ClickAt(*host, {150, 21}));  // row 0
  EXPECT_EQ(raised, std::vector<HSTREEITEM>{g.group[0]});
  EXPECT_EQ(tv->GetSel(), g.group[0]);
  EXPECT_FALSE(tv->GetItemPanel(g.group[1])->IsSelected());
  // A selected item hidden by a collapse loses the selection, silently.
  tv->ExpandItem(g.group[0], TVC_EXPAND);
  const HSTREEITEM child = tv->GetVisibleItem(2);
  // Row 2 is the second sub-group, which stops being a row when its parent collapses.
  tv->SetSel(child);
  tv->ExpandItem(g.group[0], TVC_COLLAPSE);
  EXPECT_EQ(tv->GetSel(), ITEM_NULL);
  EXPECT_EQ(raised.size(), 1u);
}

TEST_F(TreeViews, FlexibleRowsKeepTheirHeightsWhenABranchOpensAbove) {
  root_ = std::make_unique<SWindow>();
  ASSERT_TRUE(root_->CreateChildren(std::u16string_view(
      u"<root><treeview name=\"tv\" pos=\"0,0,-0,-0\"><template defHeight=\"30\"/></treeview></root>")));
  root_->Move(RECT{0, 0, 300, 400});
  root_->UpdateLayout();
  auto* tv = root_->FindChildByName2<STreeView>(u"tv");
  auto* a = new CountingTreeAdapter();  // rows of 42 px (the fallback row)
  const Groups g = FillGroups(*a);
  tv->SetAdapter(a);
  a->Release();
  // 42 and not the template's default of 30: the first row was measured when it was filled.
  EXPECT_EQ(tv->GetItemPanel(g.group[1])->GetWindowRect().top, 42);
  tv->ExpandItem(g.group[0], TVC_EXPAND);
  // Six measured rows of 42 above the second group; it kept its panel and its height.
  EXPECT_EQ(tv->GetItemPanel(g.group[1])->GetWindowRect().top, 6 * 42);
  EXPECT_EQ(tv->GetItemPanel(g.group[1])->GetWindowRect().bottom, 7 * 42);
  // All seven rows fit into 400 px and are measured. Had the second group fallen back to the
  // default height at its new row number, the total would be 6 * 42 + 30 = 282 instead of 294.
  EXPECT_EQ(tv->GetItemLocator()->GetTotalHeight(), 7 * 42);
}

TEST_F(TreeViews, HalfAMillionGroupsCostOnlyShownRowsAndTheOpenedBranch) {
  STreeView* tv = Bare();
  auto* a = new CountingTreeAdapter();
  std::vector<HSTREEITEM> groups;
  groups.reserve(500000);
  for (int i = 0; i < 500000; ++i) {
    groups.push_back(a->InsertItem(i));
    // Only two groups get children: one in the middle and the very last one.
    if (i == 250000 || i == 499999)
      for (int k = 0; k < 4; ++k) a->InsertItem(1000000 + k, groups.back());
  }
  tv->SetAdapter(a);
  a->Release();
  // All 500000 groups become rows, but only ten of them get panels.
  EXPECT_EQ(tv->GetShownRows().size(), 10);
  ExpectCallsOnlyForShownRows(*a, *tv);

  // Opening a group asks about its children only, and fills only rows that came on screen.
  tv->SetScrollPos(true, 250000 * 42, true);
  a->calls.clear();
  a->asked.clear();
  tv->ExpandItem(groups[250000], TVC_EXPAND);
  EXPECT_EQ(tv->GetVisibleCount(), 500004);
  // The new children are collapsed, so the walk does not go on below them.
  for (HSTREEITEM h : a->asked) EXPECT_EQ(h, groups[250000]);
  EXPECT_FALSE(a->asked.empty());
  // The group row itself is refilled (its expander), its children come in below it.
  ExpectCallsOnlyForShownRows(*a, *tv);
  EXPECT_EQ(tv->GetVisibleItem(250001), a->GetFirstChildItem(groups[250000]));
  a->asked.clear();
  tv->ExpandItem(groups[250000], TVC_COLLAPSE);
  // The rows to remove are found by their depth, without the adapter.
  EXPECT_TRUE(a->asked.empty());
  EXPECT_EQ(tv->GetVisibleCount(), 500000);
  ExpectCallsOnlyForShownRows(*a, *tv);

  // To the end, where the last group opens below the view's bottom edge.
  tv->SetScrollPos(true, 1 << 30, true);
  // The position is clamped to 21000000 - 400 = 20999600, so rows 499990 to 499999 are shown, the
  // first cut off by 20 px.
  EXPECT_EQ(tv->GetShownRows().last, 500000);
  ExpectCallsOnlyForShownRows(*a, *tv);
  tv->ExpandItem(groups[499999], TVC_EXPAND);
  EXPECT_EQ(tv->GetVisibleCount(), 500004);
  ExpectCallsOnlyForShownRows(*a, *tv);
  // 400 px can touch at most 11 rows: nine whole ones and a part at either end.
  EXPECT_LE(tv->GetPanelCount(), 11 + static_cast<int>(SPanelPool::kSpare));
}

}  // namespace
}  // namespace SOUI
