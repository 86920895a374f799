/*
 * Tests the duplicate page and the plain tree adapter from the click to the group set and back to
 * the drawn check. The DuplicatePage fixture hosts real views, binds the adapters to them and
 * clicks in the middle of row controls. The DuplicateKeepOne tests need no views: they send click
 * events from a bare window straight to the adapters, with a fixed random seed, and check the
 * invariants as they go. Groups are built with consecutive file ids, so an id or a name such as
 * "copy3" in an expectation tells which group and position it came from.
 */
#include "app/report/duplicate_report_adapter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <tuple>

#include "app/foundation/testing/fake_environment.h"
#include "app/report/icon_cache.h"
#include "app/report/report_row_binding.h"
#include "app/report/testing/icon_test_support.h"
#include "app/report/testing/rows_fixture.h"
#include "app/sessions/testing/session_test_support.h"
#include "app/ui/motions/report_check_controls.h"
#include "kit/view/slistview.h"
#include "kit/view/streeview.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::report {
namespace {

using SOUI::HSTREEITEM;
using SOUI::SWindow;

// Name and path are derived from the id, so files with different ids never share either: id 3
// gives "copy3" and "/data/copy3".
sessions::ReportItem File(uint64_t id, uint64_t size, bool checked = false, bool enabled = true) {
  sessions::ReportItem i;
  i.id = id;
  i.name = u"copy" + SOUI::U16(std::to_string(id));
  i.path = u"/data/copy" + SOUI::U16(std::to_string(id));
  i.size = size;
  i.size_text = sessions::FormatReportSize(size);
  i.icon_id = sessions::kFileIcon;
  i.checked = checked;
  i.enabled = enabled;
  return i;
}

// A group of `copies` files of `size` bytes; ids `first`, `first + 1` ...
sessions::DuplicateReportGroup Dup(uint64_t id, std::u16string name, uint64_t size, int copies, uint64_t first) {
  sessions::DuplicateReportGroup g;
  g.id = id;
  g.name = std::move(name);
  g.icon_id = sessions::kFileIcon;
  g.expanded = false;
  for (int i = 0; i < copies; ++i) g.items.push_back(File(first + i, size));
  // The group's size is the total over its copies, and that total is what the page orders by: two
  // copies of 300 bytes count as 600.
  g.size = size * copies;
  g.size_text = sessions::FormatReportSize(g.size);
  return g;
}

const NativeReportTreeNode* NodeOf(DuplicateReportAdapter& a, HSTREEITEM h) { return a.GetItemDataPtr(h); }

// The tree's and the member list's rows of a bound duplicate page.
class DuplicatePage : public ::testing::Test {
 protected:
  void Bind(DuplicateReportAdapter* adapter) {
    app_.Host(
        "<root><treeview name=\"report_duplicate_tree\" pos=\"0,0,-0,@300\"><template itemHeight=\"48\"/></treeview>"
        "<listview name=\"report_duplicate_members\" pos=\"0,300,-0,-0\"><template itemHeight=\"48\"/></listview>"
        "</root>",
        900, 600);
    tree_ = app_.host().FindChildByName2<SOUI::STreeView>(u"report_duplicate_tree");
    members_ = app_.host().FindChildByName2<SOUI::SListView>(u"report_duplicate_members");
    // Subscribed before the adapters are bound, so an event raised by the binding itself would be
    // counted as well. The sorting test expects a count of exactly one after one click and so also
    // proves that binding raises none.
    tree_->SubscribeEvent(SOUI::EVT_TREEVIEW_SELCHANGED, [this](SOUI::EventArgs*) {
      ++selection_events_;
      return false;
    });
    // A failed assertion here leaves Bind alone, not the test that called it; the lines after a
    // Bind call still run.
    ASSERT_TRUE(BindReportAdapters(app_.host().GetRoot(), 2, nullptr, adapter, adapter->member_adapter(), nullptr));
    app_.host().UpdateNow();
  }
  SWindow* InGroup(HSTREEITEM h, const char16_t* name) {
    // Layout is brought up to date first, so that the panel looked up next reflects the adapter's
    // latest change. Look the control up again after each change rather than keeping the pointer.
    app_.host().UpdateNow();
    SOUI::SItemPanel* panel = tree_->GetItemPanel(h);
    return panel ? panel->FindChildByName(name) : nullptr;
  }
  SWindow* InMember(int row, const char16_t* name) {
    app_.host().UpdateNow();
    SOUI::SItemPanel* panel = members_->GetItemPanel(row);
    return panel ? panel->FindChildByName(name) : nullptr;
  }
  static int Glyph(SWindow* w) {
    // The states read 0 for unchecked, 1 for checked and 2 for partly checked. A null window or
    // one of another type gives -1, so a missing row fails a comparison instead of crashing.
    auto* glyph = dynamic_cast<SOUI::SReportCheckGlyph*>(w);
    return glyph ? glyph->GetCheckState() : -1;
  }
  bool Click(SWindow* w) {
    // A missing or hidden control is reported as a failed click; without this test the click would
    // land on whatever else lies at that point.
    if (!w || !w->IsVisible(true)) return false;
    // The click goes to the middle of the control, so a control from 10 to 50 across is hit at 30.
    const SOUI::RECT r = w->GetWindowRect();
    return kit::test::ClickAt(app_.host(), {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  // The checked flags the member list shows, row by row.
  std::vector<int> MemberGlyphs(int rows) {
    std::vector<int> out;
    for (int r = 0; r < rows; ++r) out.push_back(Glyph(InMember(r, u"report_check_icon")));
    return out;
  }

  testing::RowsApp app_;
  // Both views belong to the hosted window and stay null until Bind has found them.
  SOUI::STreeView* tree_ = nullptr;
  SOUI::SListView* members_ = nullptr;
  int selection_events_ = 0;
};

TEST_F(DuplicatePage, CheckingEverythingKeepsOneCopyOfEachFile) {
  auto adapter = DuplicateReportAdapter::Create(
      {Dup(1, u"a.txt", 100, 2, 1), Dup(2, u"b.txt", 300, 2, 3), Dup(3, u"c.txt", 200, 2, 5)}, u"CN",
      sarnovel::testing::NoVariables());
  ASSERT_TRUE(adapter);
  std::vector<ReportCommandEvent> events;
  adapter->SetChangeCallback([&](const ReportCommandEvent& e) { events.push_back(e); });
  Bind(adapter.get());
  // Largest groups first; the first is selected in the tree and listed below it.
  ASSERT_EQ(adapter->top_items().size(), 3u);
  // The totals are 200, 600 and 400 bytes for ids 1, 2 and 3, so the rows run 2, 3, 1.
  EXPECT_EQ(adapter->group_set().groups()[0].id, 2u);
  EXPECT_EQ(tree_->GetSel(), adapter->top_items()[0]);
  EXPECT_EQ(InGroup(adapter->top_items()[0], u"report_row_path")->GetWindowText(), u"600 B，2 个文件");
  ASSERT_EQ(members_->GetItemPanel(1) != nullptr, true);
  EXPECT_EQ(InMember(0, u"report_row_name")->GetWindowText(), u"copy3");

  adapter->SetAllChecked(true);
  // One event stands for the whole change, with 0 for both the item and the group id, however many
  // files were checked.
  EXPECT_EQ(events, (std::vector<ReportCommandEvent>{{kReportAllRowsCommand, 0, 0, true}}));
  // Three of the six files are still unchecked here, yet the page counts as fully checked, because
  // each group has all but one of its copies checked.
  EXPECT_EQ(adapter->GetCheckState(), sessions::kChecked);
  for (const sessions::ReportGroup& g : adapter->group_set().groups()) {
    // With two copies, "different" means that exactly one is checked, whichever it is.
    EXPECT_TRUE(g.items[0].checked != g.items[1].checked) << g.id;
  }
  // One file from each group: 300 + 200 + 100 bytes.
  EXPECT_EQ(adapter->GetSelectionTotals(), (ReportSelectionTotals{3, 600}));
  for (HSTREEITEM h : adapter->top_items()) EXPECT_EQ(Glyph(InGroup(h, u"report_check_icon")), 1);
  // The first unchecked copy is the one kept.
  EXPECT_EQ(MemberGlyphs(2), (std::vector<int>{0, 1}));
  // Nothing more to check: refused, and no event.
  adapter->SetAllChecked(true);
  EXPECT_EQ(events.size(), 1u);

  // A fully checked group's check unchecks both copies.
  ASSERT_TRUE(Click(InGroup(adapter->top_items()[1], u"report_row_check")));
  // The second row is the 400-byte group, id 3. The event carries that id, not the row number.
  EXPECT_EQ(events.back(), (ReportCommandEvent{sessions::kReportGroupCommand, 0, 3, false}));
  EXPECT_EQ(Glyph(InGroup(adapter->top_items()[1], u"report_check_icon")), 0);
  EXPECT_FALSE(adapter->group_set().groups()[1].items[0].checked);
  EXPECT_FALSE(adapter->group_set().groups()[1].items[1].checked);
  // And a click again keeps one of them.
  ASSERT_TRUE(Click(InGroup(adapter->top_items()[1], u"report_row_check")));
  EXPECT_EQ(events.back(), (ReportCommandEvent{sessions::kReportGroupCommand, 0, 3, true}));
  EXPECT_EQ(adapter->GetCheckState(), sessions::kChecked);
}

TEST_F(DuplicatePage, CheckingTheLastCopySwapsOutTheFirstCheckedOne) {
  auto adapter =
      DuplicateReportAdapter::Create({Dup(7, u"a.bin", 1000, 3, 1)}, u"en", sarnovel::testing::NoVariables());
  ASSERT_TRUE(adapter);
  // Both checks are made before the callback is set, so the recorded events come from the clicks
  // below and nothing else.
  ASSERT_TRUE(adapter->SetMemberChecked(0, 0, true));
  ASSERT_TRUE(adapter->SetMemberChecked(0, 1, true));
  std::vector<ReportCommandEvent> events;
  adapter->SetChangeCallback([&](const ReportCommandEvent& e) { events.push_back(e); });
  Bind(adapter.get());
  EXPECT_EQ(MemberGlyphs(3), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(Glyph(InGroup(adapter->top_items()[0], u"report_check_icon")), 1);  // all but one

  ASSERT_TRUE(Click(InMember(2, u"report_row_check")));
  // The swap changes two files but raises one event, for the clicked one. A listener that keeps
  // its own checks has to read the group again to learn that file 1 was unchecked.
  EXPECT_EQ(events, (std::vector<ReportCommandEvent>{{sessions::kReportItemCommand, 3, 7, true}}));
  EXPECT_EQ(MemberGlyphs(3), (std::vector<int>{0, 1, 1}));
  const auto& items = adapter->group_set().groups()[0].items;
  EXPECT_FALSE(items[0].checked);
  EXPECT_TRUE(items[1].checked && items[2].checked);
  // The group row follows the member clicks by the keep-one count: all but one is checked.
  EXPECT_EQ(Glyph(InGroup(adapter->top_items()[0], u"report_check_icon")), 1);
  // Unchecking a copy is always allowed.
  ASSERT_TRUE(Click(InMember(1, u"report_row_check")));
  EXPECT_EQ(events.back(), (ReportCommandEvent{sessions::kReportItemCommand, 2, 7, false}));
  EXPECT_EQ(MemberGlyphs(3), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(Glyph(InGroup(adapter->top_items()[0], u"report_check_icon")), 2);  // one of the two it may take
  ASSERT_TRUE(Click(InMember(2, u"report_row_check")));
  EXPECT_EQ(Glyph(InGroup(adapter->top_items()[0], u"report_check_icon")), 0);
}

TEST_F(DuplicatePage, ARefusedMemberClickIsUndoneInTheList) {
  auto adapter =
      DuplicateReportAdapter::Create({Dup(7, u"a.bin", 1000, 3, 1)}, u"en", sarnovel::testing::NoVariables());
  ASSERT_TRUE(adapter);
  ASSERT_TRUE(adapter->SetMemberChecked(0, 0, true));
  Bind(adapter.get());
  EXPECT_EQ(MemberGlyphs(3), (std::vector<int>{1, 0, 0}));
  // The owner changes the group set directly; the list still shows the old checks.
  ReportGroupSet& set = adapter->group_set();
  ASSERT_TRUE(set.SetMemberCheckedKeepOne(0, 0, false));
  ASSERT_TRUE(set.SetMemberCheckedKeepOne(0, 1, true));
  ASSERT_TRUE(set.SetMemberCheckedKeepOne(0, 2, true));
  int events = 0;
  adapter->SetChangeCallback([&](const ReportCommandEvent&) { ++events; });
  // The list flips its copy of the second file to checked; the rule refuses (it already is)
  // and the list shows the group as it is.
  ASSERT_TRUE(Click(InMember(1, u"report_row_check")));
  EXPECT_EQ(events, 0);
  EXPECT_EQ(MemberGlyphs(3), (std::vector<int>{0, 1, 1}));
  const auto& shown = adapter->member_adapter()->items();
  EXPECT_FALSE(shown[0].checked);
  EXPECT_TRUE(shown[2].checked);
}

TEST_F(DuplicatePage, ACopyWithOnlyDisabledTwinsDisablesTheGroupAndItsFiles) {
  // Its total of 12000 bytes against 20 puts this group in the first row, where it is selected
  // from the start. One enabled copy is left, and that one must be kept.
  auto lonely = Dup(5, u"locked.db", 4000, 3, 1);
  lonely.items[1].enabled = false;
  lonely.items[2].enabled = false;
  auto adapter =
      DuplicateReportAdapter::Create({lonely, Dup(6, u"x", 10, 2, 11)}, u"CN", sarnovel::testing::NoVariables());
  ASSERT_TRUE(adapter);
  int events = 0;
  adapter->SetChangeCallback([&](const ReportCommandEvent&) { ++events; });
  Bind(adapter.get());
  const HSTREEITEM h = adapter->top_items()[0];
  EXPECT_TRUE(InGroup(h, u"report_row_check")->IsDisabled());
  EXPECT_TRUE(InGroup(h, u"report_check_icon")->IsDisabled());
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(InMember(r, u"report_row_check")->IsDisabled()) << r;
  // The first file is enabled in the group itself; the list shows its copy as disabled because the
  // group as a whole cannot be checked.
  for (const sessions::ReportItem& i : adapter->member_adapter()->items()) EXPECT_FALSE(i.enabled);
  // The event is sent by hand because the check is disabled. The group still has an enabled file,
  // so the refusal has to come from the keep-one rule and not from the test for enabled items.
  SOUI::EventCmd e(InGroup(h, u"report_row_check"));
  EXPECT_FALSE(adapter->OnRowCheckClicked(&e));
  EXPECT_FALSE(adapter->SetGroupChecked(0, true));
  EXPECT_FALSE(adapter->SetMemberChecked(0, 0, true));
  EXPECT_EQ(events, 0);
  // Selecting the other group lists its enabled files.
  ASSERT_TRUE(adapter->SelectGroup(adapter->top_items()[1]));
  EXPECT_TRUE(adapter->member_adapter()->items()[0].enabled);
  EXPECT_FALSE(adapter->SelectGroup(SOUI::ITEM_ROOT));
  EXPECT_FALSE(adapter->SelectGroup(999999));
}

TEST_F(DuplicatePage, SortingKeepsTheSelectedGroupWithoutASelectionEvent) {
  // Pinyin order 阿 (a) < 波 (bo) < 张 (zhang) is the reverse of their code units.
  auto adapter =
      DuplicateReportAdapter::Create({Dup(1, u"张", 300, 2, 1), Dup(2, u"阿", 100, 3, 3), Dup(3, u"波", 200, 2, 6)},
                                     u"CN", sarnovel::testing::NoVariables());
  ASSERT_TRUE(adapter);
  Bind(adapter.get());
  // The host's way: select a group's row; the tree's own event selects it in the adapter.
  tree_->SubscribeEvent(SOUI::EVT_TREEVIEW_SELCHANGED, [&](SOUI::EventArgs* e) {
    adapter->SelectGroup(static_cast<SOUI::EventTVSelChanged*>(e)->hNewSel);
    return true;
  });
  // The totals are 600, 300 and 400 bytes, so the page opens in the order 1, 3, 2 and the second
  // row is group 3.
  ASSERT_TRUE(Click(InGroup(adapter->top_items()[1], u"report_row_name")));  // "波"
  ASSERT_EQ(selection_events_, 1);
  const uint64_t chosen = 3;
  ASSERT_EQ(adapter->group_set().groups()[*adapter->group_set().selected_group()].id, chosen);

  struct Case {
    ReportSortKey key;
    bool descending;
    std::vector<uint64_t> order;
  };
  // Ordering by total size happens to give the same order as ordering by name: 300, 400, 600 bytes
  // belong to ids 2, 3, 1. Each case starts from the order the previous one left.
  for (const Case& c : {Case{ReportSortKey::Name, false, {2, 3, 1}}, Case{ReportSortKey::Name, true, {1, 3, 2}},
                        Case{ReportSortKey::Size, false, {2, 3, 1}}, Case{ReportSortKey::Size, true, {1, 3, 2}}}) {
    SCOPED_TRACE(static_cast<int>(c.key) * 2 + c.descending);
    ASSERT_TRUE(adapter->Sort(c.key, c.descending));
    // Sorting makes new items, so the view's old selection means nothing and must be set again
    // from the adapter, after the sort. Passing false keeps the view quiet, which is why the event
    // count below stays at one.
    tree_->SetSel(adapter->SelectedTreeItem(), false);
    std::vector<uint64_t> order;
    for (const sessions::ReportGroup& g : adapter->group_set().groups()) order.push_back(g.id);
    EXPECT_EQ(order, c.order);
    const NativeReportTreeNode* node = NodeOf(*adapter, tree_->GetSel());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(adapter->group_set().groups()[node->top_index].id, chosen);
    EXPECT_EQ(InGroup(tree_->GetSel(), u"report_row_name")->GetWindowText(), u"波");
    // Nothing refreshes the list by hand here; the adapter's Sort has refilled it from the group
    // that is still selected.
    EXPECT_EQ(InMember(0, u"report_row_name")->GetWindowText(), u"copy6");
    EXPECT_EQ(InMember(1, u"report_row_name")->GetWindowText(), u"copy7");
    EXPECT_EQ(selection_events_, 1);
  }
}

TEST_F(DuplicatePage, AnUnknownLanguageMakesNoAdapter) {
  std::string error;
  EXPECT_FALSE(DuplicateReportAdapter::Create({Dup(1, u"a", 1, 2, 1)}, u"not a language!",
                                              sarnovel::testing::NoVariables(), &error));
  // The text comes from the exception that Create caught and turned into a null result.
  EXPECT_EQ(error, "Invalid report sorting language");
  // No groups at all is valid input: the adapter exists with an empty tree and list. The error
  // argument may be left out.
  EXPECT_TRUE(DuplicateReportAdapter::Create({}, u"TW", sarnovel::testing::NoVariables()));
}

// --- the plain tree adapter

sessions::ReportGroup Plain(uint64_t id, int items, uint64_t first) {
  sessions::ReportGroup g;
  g.id = id;
  g.name = u"group" + SOUI::U16(std::to_string(id));
  g.icon_id = 3;
  // Each file counts 10 bytes. The group's own totals are not set here; the caller works them out
  // once the child groups are in.
  for (int i = 0; i < items; ++i) g.items.push_back(File(first + i, 10));
  return g;
}

TEST_F(DuplicatePage, TreeModeShowsChildGroupsBeforeItemsAndPlainChecksReachThemAll) {
  sessions::ReportGroup top = Plain(100, 3, 1);
  top.children.push_back(Plain(101, 2, 10));
  top.children.push_back(Plain(102, 1, 20));
  // Has to come after the children are added, since their files count towards the parent.
  top.RecomputeTotals();
  auto* adapter = new NativeTreeReportAdapter({top}, u"report_tree_item");
  std::vector<ReportCommandEvent> events;
  adapter->SetChangeCallback([&](const ReportCommandEvent& e) { events.push_back(e); });
  app_.Host("<root><treeview name=\"t\" pos=\"0,0,-0,-0\"><template itemHeight=\"42\"/></treeview></root>", 900, 600);
  auto* tree = app_.host().FindChildByName2<SOUI::STreeView>(u"t");
  tree->SetAdapter(adapter);
  // The view holds its own reference from here on, and this gives up the one that came with `new`.
  // The raw pointer stays usable for as long as the tree keeps the adapter.
  adapter->Release();
  // Without tree mode: the group alone, its expander hidden.
  const HSTREEITEM first = adapter->top_items()[0];
  EXPECT_EQ(adapter->GetFirstChildItem(first), SOUI::ITEM_NULL);
  app_.host().UpdateNow();
  EXPECT_FALSE(tree->GetItemPanel(first)->FindChildByName(u"report_tree_expand")->IsVisible());

  adapter->SetTreeMode(true);
  const HSTREEITEM h = adapter->top_items()[0];
  EXPECT_NE(h, first);                              // a new build, new handles
  std::vector<std::pair<bool, uint64_t>> children;  // group row, group id or item id
  // The loop stops at ITEM_NULL, which is zero.
  for (HSTREEITEM c = adapter->GetFirstChildItem(h); c; c = adapter->GetNextSiblingItem(c)) {
    const NativeReportTreeNode* n = adapter->GetItemDataPtr(c);
    // For a group row the node's item is the group's header, so its id is the group's id.
    children.emplace_back(n->group_row, n->item.id);
  }
  EXPECT_EQ(children,
            (std::vector<std::pair<bool, uint64_t>>{{true, 101}, {true, 102}, {false, 1}, {false, 2}, {false, 3}}));
  // Groups end collapsed: open it through its expander.
  app_.host().UpdateNow();
  SWindow* expand = tree->GetItemPanel(h)->FindChildByName(u"report_tree_expand");
  ASSERT_TRUE(expand->IsVisible());
  ASSERT_TRUE(Click(expand));
  EXPECT_EQ(events.back(), (ReportCommandEvent{kReportExpandedCommand, 0, 100, true}));
  // The group itself, its two child groups and its three files; the child groups are still
  // collapsed.
  EXPECT_EQ(tree->GetVisibleCount(), 6);

  // A partly checked group checks everything beneath it; a fully checked one unchecks it all.
  const HSTREEITEM item1 = tree->GetVisibleItem(3);
  app_.host().UpdateNow();
  ASSERT_TRUE(Click(tree->GetItemPanel(item1)->FindChildByName(u"report_row_check")));
  EXPECT_EQ(events.back(), (ReportCommandEvent{sessions::kReportItemCommand, 1, 100, true}));
  EXPECT_EQ(adapter->GetCheckState(), sessions::kPartlyChecked);
  app_.host().UpdateNow();
  SWindow* group_check = tree->GetItemPanel(h)->FindChildByName(u"report_row_check");
  // One of the six files below the group is checked, which is the partly checked state.
  EXPECT_EQ(Glyph(group_check->FindChildByName(u"report_check_icon")), 2);
  ASSERT_TRUE(Click(group_check));
  EXPECT_EQ(adapter->GetCheckState(), sessions::kChecked);
  // The group's three files and the children's two and one make six, at 10 bytes each. The plain
  // adapter keeps no copy back.
  EXPECT_EQ(adapter->GetSelectionTotals(), (ReportSelectionTotals{6, 60}));
  app_.host().UpdateNow();
  ASSERT_TRUE(Click(tree->GetItemPanel(h)->FindChildByName(u"report_row_check")));
  EXPECT_EQ(events.back(), (ReportCommandEvent{sessions::kReportGroupCommand, 0, 100, false}));
  EXPECT_EQ(adapter->GetCheckState(), sessions::kUnchecked);
  // Stray clicks change nothing.
  SWindow stray;
  // The root is not a row and has no node, so both handlers must refuse it.
  stray.SetUserData(SOUI::ITEM_ROOT);
  SOUI::EventCmd e(&stray);
  EXPECT_FALSE(adapter->OnRowCheckClicked(&e));
  EXPECT_FALSE(adapter->OnExpandClicked(&e));
}

// Counts the single items the adapter says changed (not whole-tree rebuilds).
class ItemChanges : public SOUI::ITvDataSetObserver {
 public:
  // The comparison adds one for a real item and nothing for the root, which is what a whole
  // rebuild reports.
  void onBranchChanged(HSTREEITEM h) override { items += h != SOUI::ITEM_ROOT; }
  void onBranchInvalidated(HSTREEITEM, bool) override {}
  void onBranchExpandedChanged(HSTREEITEM, bool, bool) override {}
  int items = 0;
};

TEST_F(DuplicatePage, IconResultsAskedBeforeASortAreIgnored) {
  auto provider = std::make_shared<testing::SteeredProvider>();
  provider->Set(testing::SolidPixels(48, 48, 0xFF00A000), testing::SolidPixels(32, 32, 0xFF00A000));
  platform::testing::TempTree files;
  std::vector<sessions::DuplicateReportGroup> groups;
  for (int g = 0; g < 4; ++g) {
    const std::string name = "g" + std::to_string(g) + ".txt";
    files.Write(name, "x");
    groups.push_back(Dup(g + 1, u"g", 100 * (g + 1), 2, 10 * g + 1));
    groups.back().path = files.Path16(name);  // the group row's icon file
  }
  // The run without a sort is the control: it proves that late icons do redraw rows, so that a
  // count of zero after a sort means something.
  for (bool sort_first : {false, true}) {
    SCOPED_TRACE(sort_first);
    // A new cache for each run; with a shared one the second run would find its icons ready and
    // have no results to wait for.
    const auto cache = std::make_shared<ReportIconCache>();
    auto adapter = DuplicateReportAdapter::Create(groups, u"CN", sarnovel::testing::NoVariables());
    ASSERT_TRUE(adapter);
    // Work posted by the icon requests is held here and runs when the test drains it, so the sort
    // below can be placed between the request and its result.
    sessions::testing::PostedTasks ui;
    adapter->SetUiTaskPoster(ui.Poster(), provider, cache);
    Bind(adapter.get());  // the shown rows ask for their icons
    ASSERT_NE(tree_->GetItemPanel(adapter->top_items()[3]), nullptr);
    // No view asks again after this: only the requests of the first build are pending.
    tree_->SetAdapter(nullptr);
    members_->SetAdapter(nullptr);
    ItemChanges changes;
    adapter->registerDataSetObserver(&changes);
    // All four names are equal, so the order hardly matters; what counts is that the sort rebuilds
    // the tree and the pending requests then refer to items that no longer exist.
    if (sort_first) adapter->Sort(ReportSortKey::Name, false);
    // Every result comes back and is committed; only rows of the current build redraw.
    ASSERT_TRUE(kit::test::RunUntil(
        [&] {
          ui.Drain();
          return !provider->Paths().empty() && cache->EntryCount() >= 4;
        },
        10000));
    // Runs whatever was posted after the last drain inside the wait, so that the count is read
    // with no redraw still queued.
    ui.Drain();
    if (sort_first)
      EXPECT_EQ(changes.items, 0);
    else
      EXPECT_GT(changes.items, 0);
    // The observer lives on the stack and goes before the adapter does, so it has to be taken off
    // first.
    adapter->unregisterDataSetObserver(&changes);
    // The task queue is also declared after the adapter and destroyed before it; the adapter must
    // not keep a poster that leads to it.
    adapter->SetUiTaskPoster({}, nullptr, nullptr);
  }
}

// Random clicks on group checks, member checks and the select-all box never leave a group of
// copies with every enabled member checked.
TEST(DuplicateKeepOne, RandomClicksAlwaysLeaveOneCopy) {
  // The seed is fixed, so a failing step number can be reached again by running the same build.
  std::mt19937 rng(20261214);
  std::vector<sessions::DuplicateReportGroup> groups;
  uint64_t id = 1;
  for (int g = 0; g < 12; ++g) {
    // Group sizes run from one to five files. The single-file groups matter: their one file must
    // never become checked.
    auto group = Dup(g + 1, u"g", 10 + g, 1 + g % 5, id);
    id += group.items.size();
    for (auto& i : group.items) i.enabled = rng() % 4 != 0;
    // Worked out again because the loop above may have disabled every file, and Dup does not look
    // at that.
    group.has_enabled_items = false;
    for (auto& i : group.items) group.has_enabled_items = group.has_enabled_items || i.enabled;
    groups.push_back(std::move(group));
  }
  auto adapter = DuplicateReportAdapter::Create(groups, u"CN", sarnovel::testing::NoVariables());
  ASSERT_TRUE(adapter);
  NativeListReportAdapter* members = adapter->member_adapter();
  SWindow sender;
  for (int step = 0; step < 3000; ++step) {
    // A row position, not a group id; the two differ because the page puts the largest group
    // first.
    const size_t g = rng() % 12;
    switch (rng() % 4) {
      case 0: {  // a group's check
        sender.SetUserData(adapter->top_items()[g]);
        SOUI::EventCmd e(&sender);
        adapter->OnRowCheckClicked(&e);
        break;
      }
      case 1:  // select a group, then a member's check in the list
        // Changes the selection first and then goes on to the member click, while case 2 alone
        // clicks in whichever group was selected before.
        adapter->SelectGroup(adapter->top_items()[g]);
        [[fallthrough]];
      case 2: {
        if (members->getCount() == 0) break;
        // Rows of the member list are identified by their index, unlike tree rows, which carry
        // their item handle.
        sender.SetUserData(rng() % members->getCount());
        SOUI::EventCmd e(&sender);
        members->OnRowCheckClicked(&e);
        break;
      }
      default:
        adapter->SetAllChecked(rng() % 3 != 0);
    }
    for (const sessions::ReportGroup& group : adapter->group_set().groups()) {
      int enabled = 0, checked = 0;
      for (const sessions::ReportItem& i : group.items) {
        enabled += i.enabled;
        checked += i.enabled && i.checked;
      }
      // A group with three enabled files may have at most two checked, and one with a single
      // enabled file none. A group without enabled files has nothing to keep and passes.
      ASSERT_TRUE(enabled == 0 || checked < enabled) << "step " << step << " group " << group.id;
    }
    // The list always shows the selected group as it is.
    const auto& shown = members->items();
    const auto& real = adapter->group_set().SelectedGroupItems();
    ASSERT_EQ(shown.size(), real.size());
    // Compares the checks alone, since the list may show enabled files as disabled when their
    // group cannot be checked.
    for (size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i].checked, real[i].checked) << "step " << step;
  }
}

// What a group row's node must hold after any build: the group's header and its plain state
// worked out from the items.
void ExpectGroupRowsBuiltFromTheirGroups(DuplicateReportAdapter& adapter, int step) {
  const std::vector<sessions::ReportGroup>& groups = adapter.group_set().groups();
  ASSERT_EQ(adapter.top_items().size(), groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "step " << step << " row " << i);
    const NativeReportTreeNode* node = adapter.GetItemDataPtr(adapter.top_items()[i]);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->group_row);
    // Row, group index and one-step path have to agree, because clicks use the index to reach the
    // group and the row binding uses the path.
    EXPECT_EQ(node->top_index, i);
    EXPECT_EQ(node->item_index, 0u);
    EXPECT_EQ(node->path, (ReportGroupPath{i}));
    const sessions::ReportItem header = GroupHeaderItem(groups[i]);
    const sessions::ReportItem& held = node->item;
    EXPECT_EQ(std::tie(held.id, held.name, held.path, held.icon_path, held.size_text, held.detail, held.size,
                       held.icon_id, held.checked, held.enabled, held.command),
              std::tie(header.id, header.name, header.path, header.icon_path, header.size_text, header.detail,
                       header.size, header.icon_id, header.checked, header.enabled, header.command));
    int enabled = 0, checked = 0;
    for (const sessions::ReportItem& item : groups[i].items) {
      enabled += item.enabled;
      checked += item.enabled && item.checked;
    }
    // This is the plain state held in the node, not the keep-one state drawn in the row: one of
    // two enabled copies checked gives 2 here, while the row shows 1.
    const int state = checked == 0 ? 0 : checked == enabled ? 1 : 2;
    EXPECT_EQ(node->check_state, groups[i].has_enabled_items ? state : 0);
    // The page never lists files under their group; they appear in the member list instead.
    EXPECT_EQ(adapter.GetFirstChildItem(adapter.top_items()[i]), SOUI::ITEM_NULL);
  }
}

// Sorts between random clicks: every sort gives every group a new item whose node is built
// from the group as it is now, whatever the clicks did since the last build.
TEST(DuplicateKeepOne, SortsAfterRandomClicksBuildEachGroupRowFromItsGroup) {
  std::mt19937 rng(20261215);
  std::vector<sessions::DuplicateReportGroup> groups;
  uint64_t id = 1;
  for (int g = 0; g < 40; ++g) {
    std::u16string name = u"组";
    name += static_cast<char16_t>(u'\u4e00' + rng() % 400);
    // The suffix repeats every seven groups, and the length makes the strings own heap memory, so
    // that a node built from a moved or stale name would show up in the comparison.
    name += u"-long-enough-for-the-heap-" + SOUI::U16(std::to_string(g % 7));
    auto group = Dup(g + 1, std::move(name), 10 + g % 9, 1 + g % 5, id);
    group.path = u"/data/icons/group" + SOUI::U16(std::to_string(g)) + u".png";
    group.detail = g % 2 ? u"detail text of the group" : u"";
    id += group.items.size();
    for (auto& i : group.items) i.enabled = rng() % 5 != 0;
    group.has_enabled_items = false;
    for (auto& i : group.items) group.has_enabled_items = group.has_enabled_items || i.enabled;
    groups.push_back(std::move(group));
  }
  auto adapter = DuplicateReportAdapter::Create(groups, u"CN", sarnovel::testing::NoVariables());
  ASSERT_TRUE(adapter);
  ExpectGroupRowsBuiltFromTheirGroups(*adapter, -1);
  SWindow sender;
  for (int step = 0; step < 300; ++step) {
    const size_t g = rng() % groups.size();
    switch (rng() % 4) {
      case 0: {
        sender.SetUserData(adapter->top_items()[g]);
        SOUI::EventCmd e(&sender);
        adapter->OnRowCheckClicked(&e);
        break;
      }
      case 1:
        // Positions 0 to 4 are drawn for groups of one to five files, so some calls name a file
        // that does not exist. The result is not checked; the rows are compared after the next
        // sort.
        adapter->SetMemberChecked(g, rng() % 5, rng() % 2 == 0);
        break;
      case 2:
        adapter->SetAllChecked(rng() % 2 == 0);
        break;
      default: {
        // A copy is needed, as the sort replaces the adapter's own vector of handles.
        const std::vector<HSTREEITEM> before = adapter->top_items();
        const uint64_t builds = adapter->rebuild_count();
        ASSERT_TRUE(adapter->Sort(rng() % 2 ? ReportSortKey::Name : ReportSortKey::Size, rng() % 2 == 0));
        // One rebuild for each sort, even when the key and direction are the same as last time.
        EXPECT_EQ(adapter->rebuild_count(), builds + 1);
        // Old handles must find nothing. If one were used again, a late click or icon result could
        // reach a different group.
        for (HSTREEITEM h : before) EXPECT_EQ(adapter->GetItemDataPtr(h), nullptr) << "step " << step;
        ExpectGroupRowsBuiltFromTheirGroups(*adapter, step);
      }
    }
  }
}

}  // namespace
}  // namespace sarnovel::report
