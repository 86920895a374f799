/*
 * Drives the report adapters through a hosted window and checks the model, the raised events and
 * the widgets on screen against each other. The usual path is to build items or groups, create an
 * adapter, install its handler, host a list, bind the two and release the creator's reference.
 * Clicks go to the centre of a row's widget, and rows are looked up again after a change because
 * the view may have filled them anew. The last test adds icon loading, where work posted for the
 * UI thread runs when the test drains its queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "app/report/icon_cache.h"
#include "app/report/junk_report_adapter.h"
#include "app/report/list_report_adapter.h"
#include "app/report/report_row_binding.h"
#include "app/report/testing/icon_test_support.h"
#include "app/report/testing/rows_fixture.h"
#include "app/sessions/testing/session_test_support.h"
#include "app/ui/motions/report_check_controls.h"
#include "kit/control/image_wnd.h"
#include "kit/view/slistview.h"
#include "kit/view/streeview.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::report {
namespace {

using SOUI::SWindow;

// Name, path and size all follow from the id, so a test can work out what a row must show: Item(2)
// is "file2" at "/data/file2" with 2000 bytes.
sessions::ReportItem Item(uint64_t id, bool checked = false, bool enabled = true) {
  sessions::ReportItem i;
  i.id = id;
  i.name = u"file" + SOUI::U16(std::to_string(id));
  i.path = u"/data/file" + SOUI::U16(std::to_string(id));
  i.size = id * 1000;
  i.size_text = sessions::FormatReportSize(i.size);
  i.icon_id = sessions::kFileIcon;
  i.checked = checked;
  i.enabled = enabled;
  return i;
}

// Groups of `count` items each, ids from 1 up; group g has id 1000 + g.
std::vector<sessions::ReportGroup> Groups(int groups, int count) {
  // Item ids run on across groups: Groups(3, 4) puts 1 to 4 in group 1000, 5 to 8 in group 1001
  // and 9 to 12 in group 1002.
  std::vector<sessions::ReportGroup> out;
  uint64_t id = 1;
  for (int g = 0; g < groups; ++g) {
    sessions::ReportGroup group;
    group.id = 1000 + g;
    group.name = u"group" + SOUI::U16(std::to_string(g));
    group.icon_id = 3;
    for (int i = 0; i < count; ++i) group.items.push_back(Item(id++));
    // Totals are derived from the items, so this has to follow the loop that adds them, and has to
    // be repeated by a test that edits the items later.
    group.RecomputeTotals();
    out.push_back(std::move(group));
  }
  return out;
}

class ReportAdapters : public ::testing::Test {
 protected:
  // The name passed in must be the one BindReportAdapters looks up for the page under test; the
  // default is the list of page 1. The view fills the 1000 by 400 host with rows 42 high.
  SOUI::SListView* List(const char16_t* name = u"report_large_list") {
    app_.Host("<root><listview name=\"" + SOUI::U8(name) +
                  "\" pos=\"0,0,-0,-0\"><template itemHeight=\"42\"/></listview></root>",
              1000, 400);
    return app_.host().FindChildByName2<SOUI::SListView>(name);
  }
  // The widget of a shown row.
  SWindow* InRow(SOUI::SListView* lv, int row, const char16_t* name) {
    // The update comes first so that the panels reflect the latest data change. A row without a
    // panel gives null, as does a panel without the named widget.
    app_.host().UpdateNow();
    SOUI::SItemPanel* panel = lv->GetItemPanel(row);
    return panel ? panel->FindChildByName(name) : nullptr;
  }
  // Sends a click through the host to the widget's centre instead of calling a handler. False
  // means the widget is missing or hidden, or the click was not taken; a disabled row still gives
  // true, so tests look at the events to see that nothing happened.
  bool ClickIn(SOUI::SListView* lv, int row, const char16_t* name) {
    SWindow* w = InRow(lv, row, name);
    if (!w || !w->IsVisible(true)) return false;
    const SOUI::RECT r = w->GetWindowRect();
    return kit::test::ClickAt(app_.host(), {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  // Belongs to the fixture, so the hosted views and the adapters they hold outlive the locals of a
  // test body.
  testing::RowsApp app_;
};

// Four items cover the cases: 1 and 4 unchecked, 2 checked, 3 checked but disabled. Changes are
// made by click, by index and for all rows at once, and the events are compared after each.
TEST_F(ReportAdapters, ListRowsCheckThroughTheirGlyphAndDisabledRowsRaiseNothing) {
  auto* adapter =
      new NativeListReportAdapter({Item(1), Item(2, true), Item(3, true, false), Item(4)}, u"report_large_item");
  std::vector<ReportCommandEvent> events;
  adapter->SetCommandHandler([&](const ReportCommandEvent& e) { events.push_back(e); });
  SOUI::SListView* lv = List();
  ASSERT_TRUE(BindReportAdapters(app_.host().GetRoot(), 1, adapter, nullptr, nullptr, nullptr));
  // The creator's reference goes; the bound view keeps its own, which is why the raw pointer stays
  // usable below.
  adapter->Release();
  EXPECT_EQ(InRow(lv, 1, u"report_row_name")->GetWindowText(), u"file2");
  EXPECT_EQ(InRow(lv, 1, u"report_row_path")->GetWindowText(), u"/data/file2");
  // Item 2 has 2000 bytes, less than two full units of 1024, and shows as 1 KB.
  EXPECT_EQ(InRow(lv, 1, u"report_row_size")->GetWindowText(), u"1 KB");
  EXPECT_EQ(dynamic_cast<SOUI::SReportCheckGlyph*>(InRow(lv, 1, u"report_check_icon"))->GetCheckState(), 1);

  ASSERT_TRUE(ClickIn(lv, 0, u"report_check_icon"));
  ASSERT_EQ(events.size(), 1u);
  // A flat list has no groups, so the event carries item id 1 and group id 0.
  EXPECT_EQ(events[0], (ReportCommandEvent{sessions::kReportItemCommand, 1, 0, true}));
  EXPECT_TRUE(adapter->items()[0].checked);
  EXPECT_EQ(dynamic_cast<SOUI::SReportCheckGlyph*>(InRow(lv, 0, u"report_check_icon"))->GetCheckState(), 1);
  ASSERT_TRUE(ClickIn(lv, 2, u"report_row_check"));  // disabled
  EXPECT_EQ(events.size(), 1u);
  EXPECT_TRUE(adapter->items()[2].checked);

  // Totals and states over the enabled rows only.
  EXPECT_EQ(adapter->GetCheckState(), sessions::kPartlyChecked);
  // Items 1 and 2 are enabled and checked: 1000 + 2000 = 3000. Item 3 is checked too but disabled,
  // so it is left out here, while the total size takes in all four: 1000 + 2000 + 3000 + 4000 =
  // 10000.
  EXPECT_EQ(adapter->SelectionTotals(), (ReportSelectionTotals{2, 3000}));
  EXPECT_EQ(adapter->TotalSize(), 10000u);
  adapter->SetAllChecked(false);
  EXPECT_EQ(events.back(), (ReportCommandEvent{kReportAllRowsCommand, 0, 0, false}));
  EXPECT_EQ(adapter->GetCheckState(), sessions::kUnchecked);  // the disabled row stays checked
  EXPECT_TRUE(adapter->items()[2].checked);
  // Three refusals: row 2 is disabled, row 4 is one past the end, and -1 is before the start.
  EXPECT_FALSE(adapter->SetItemChecked(2, false));
  EXPECT_FALSE(adapter->SetItemChecked(4, true));
  EXPECT_FALSE(adapter->SetItemChecked(-1, true));
  const size_t before = events.size();
  EXPECT_TRUE(adapter->SetItemChecked(3, true));
  EXPECT_EQ(events.size(), before + 1);
  // Size descending puts item 4 with its 4000 bytes first, and the shown row must follow the
  // model's new order.
  adapter->Sort(ReportSortKey::Size, true);
  EXPECT_EQ(adapter->items()[0].id, 4u);
  EXPECT_EQ(InRow(lv, 0, u"report_row_name")->GetWindowText(), u"file4");
}

// Copies of one name in deep folders differ only in the middle of their paths: the whole path
// is the tool tip of each row's name and path. A threat name cut with an ellipsis, like every
// other text of a row, has no tip.
TEST_F(ReportAdapters, PathRowsCarryTheWholePathAsTheirToolTip) {
  std::vector<sessions::ReportItem> items = {Item(1), Item(2)};
  items[0].path = u"/home/u/photos/2019/summer trip to the lakes/day two/IMG_0001 (copy).jpg";
  items[1].path = u"/home/u/backup/photos/2019/summer trip to the lakes/day two/IMG_0001 (copy).jpg";
  auto* adapter = new NativeListReportAdapter(items, u"report_duplicate_member_item");
  SOUI::SListView* lv = List();
  ASSERT_TRUE(BindReportAdapters(app_.host().GetRoot(), 1, adapter, nullptr, nullptr, nullptr));
  adapter->Release();
  // Asks the row panel for the tip at the widget's centre, as a hovering pointer would. The "(no
  // widget)" text keeps a missing widget from passing where an empty tip is expected.
  auto tip_over = [this](SOUI::SListView* list, int row, const char16_t* name) {
    SOUI::SItemPanel* panel = list->GetItemPanel(row);
    SWindow* w = InRow(list, row, name);
    if (!panel || !w) return std::u16string(u"(no widget)");
    const SOUI::RECT r = w->GetWindowRect();
    return std::u16string(panel->ToolTipAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2}).text);
  };
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    // The name widget answers with the path as well, not with the name it displays.
    for (const char16_t* name : {u"report_row_path", u"report_row_name"})
      EXPECT_EQ(tip_over(lv, row, name), items[row].path) << SOUI::U8(name);
    EXPECT_EQ(tip_over(lv, row, u"report_row_size"), u"");
  }

  std::vector<virus::VirusReportEntry> entries(1);
  entries[0].item = items[0];
  // Long enough to be cut in its column, so the empty tip expected below is not just the result of
  // a text that fits.
  entries[0].threat_name = u"Sarnovel.Test.Threat.With.A.Name.Far.Longer.Than.Its.Column.UNOFFICIAL";
  auto* threats = new VirusReportAdapter(entries);
  SOUI::SListView* threat_list = List(u"report_virus_list");
  ASSERT_TRUE(BindReportAdapters(app_.host().GetRoot(), 3, threats, nullptr, nullptr, nullptr));
  threats->Release();
  EXPECT_EQ(tip_over(threat_list, 0, u"report_row_path"), items[0].path);
  EXPECT_EQ(tip_over(threat_list, 0, u"report_row_detail"), u"") << "the threat name";
}

// Refills shrink the rows, grow them within the rows' storage and beyond it: each time the rows
// and the view are exactly the new entries, with no detail and no trace of the rows before.
TEST_F(ReportAdapters, LargeRowsRefilledShowExactlyTheNewEntries) {
  // Even ids come checked, odd ones unchecked. A detail is set on every entry so that its absence
  // from the rows proves it was dropped, not that it was never there.
  auto entries = [](std::vector<uint64_t> ids) {
    std::vector<sessions::LargeReportEntry> out;
    for (uint64_t id : ids) {
      sessions::LargeReportEntry e;
      e.item = Item(id, id % 2 == 0);
      e.item.detail = u"detail";
      e.type_text = u"其他";
      out.push_back(std::move(e));
    }
    return out;
  };
  auto* adapter = new LargeReportAdapter(entries({1, 2, 3, 4}));
  SOUI::SListView* lv = List();
  ASSERT_TRUE(BindReportAdapters(app_.host().GetRoot(), 1, adapter, nullptr, nullptr, nullptr));
  adapter->Release();
  // Counting the first fill, the row counts go 4, 2, 3, 0, 6, 1. Checked and unchecked ids change
  // places between fills, so a mark left over from an earlier row would show.
  const std::vector<std::vector<uint64_t>> refills = {{7, 2}, {5, 6, 9}, {}, {10, 11, 12, 13, 14, 15}, {3}};
  for (const std::vector<uint64_t>& ids : refills) {
    adapter->SetEntries(entries(ids));
    ASSERT_EQ(adapter->getCount(), static_cast<int>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
      const sessions::ReportItem expected = Item(ids[i], ids[i] % 2 == 0);
      const sessions::ReportItem& row = adapter->items()[i];
      EXPECT_EQ(row.id, expected.id);
      EXPECT_EQ(row.name, expected.name);
      EXPECT_EQ(row.path, expected.path);
      EXPECT_EQ(row.size_text, expected.size_text);
      EXPECT_TRUE(row.detail.empty());
      EXPECT_EQ(row.checked, expected.checked);
    }
    // Even ids are the checked ones, so {5, 6, 9} must count 1 and the empty refill 0.
    EXPECT_EQ(adapter->SelectionTotals().count,
              static_cast<uint64_t>(std::count_if(ids.begin(), ids.end(), [](uint64_t id) { return id % 2 == 0; })));
    // The last row is the one most likely to be missing or stale after a change of length. An
    // empty refill has no row to look at.
    if (!ids.empty()) {
      const int last = static_cast<int>(ids.size()) - 1;
      SWindow* name = InRow(lv, last, u"report_row_name");
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->GetWindowText(), adapter->items()[last].name);
    }
  }
}

// Row 0 has a threat name, row 1 an empty one and row 2 is disabled, so the detail text and the
// action button can be told apart by row.
TEST_F(ReportAdapters, ThreatRowsShowTheStatusWhenUnnamedAndActOnlyWithAHandler) {
  std::vector<virus::VirusReportEntry> entries(3);
  for (int i = 0; i < 3; ++i) {
    entries[i].item = Item(i + 1);
    entries[i].threat_name = i == 1 ? u"" : u"Eicar-Test";
    entries[i].status_text = u"Detected";
  }
  entries[2].item.enabled = false;
  auto* adapter = new VirusReportAdapter(entries);
  SOUI::SListView* lv = List(u"report_virus_list");
  ASSERT_TRUE(BindReportAdapters(app_.host().GetRoot(), 3, adapter, nullptr, nullptr, nullptr));
  adapter->Release();
  EXPECT_EQ(InRow(lv, 0, u"report_row_detail")->GetWindowText(), u"Eicar-Test");
  // The threat name is empty here, so the status text takes its place.
  EXPECT_EQ(InRow(lv, 1, u"report_row_detail")->GetWindowText(), u"Detected");
  EXPECT_TRUE(InRow(lv, 0, u"report_row_action")->IsDisabled());  // no handler yet
  std::vector<uint64_t> acted;
  adapter->SetItemActionHandler([&](const sessions::ReportItem& i) { acted.push_back(i.id); });
  // The shown rows were filled while no handler was set; this has them filled again, so that the
  // button of an enabled row becomes usable.
  adapter->notifyDataSetChanged();
  EXPECT_FALSE(InRow(lv, 0, u"report_row_action")->IsDisabled());
  // A handler is not enough for row 2: its item is disabled, and its button stays so.
  EXPECT_TRUE(InRow(lv, 2, u"report_row_action")->IsDisabled());
  ASSERT_TRUE(ClickIn(lv, 1, u"report_row_action"));
  // The handler receives the item, so row 1 reports id 2.
  EXPECT_EQ(acted, (std::vector<uint64_t>{2}));
  EXPECT_EQ(InRow(lv, 1, u"report_row_action")->GetToolTipText(), u"删除");
}

// Here the adapter is a plain local that is never bound to a view, so there is no Release. A
// loader needs the poster, the provider and the cache together; leaving one out creates none.
TEST_F(ReportAdapters, PostersMakeOneLoaderAndAnEmptyOneDropsIt) {
  NativeListReportAdapter adapter({Item(1)}, u"report_large_item");
  auto poster = [](sessions::UiTask) { return true; };
  auto provider = std::make_shared<testing::SteeredProvider>();
  auto cache = std::make_shared<ReportIconCache>();
  EXPECT_FALSE(adapter.HasIconLoader());
  adapter.SetUiTaskPoster(poster, nullptr, cache);
  EXPECT_FALSE(adapter.HasIconLoader()) << "no provider, no loader";
  adapter.SetUiTaskPoster(poster, provider, nullptr);
  EXPECT_FALSE(adapter.HasIconLoader()) << "no cache, no loader";
  adapter.SetUiTaskPoster(poster, provider, cache);
  EXPECT_TRUE(adapter.HasIconLoader());
  // Passing the same three again must leave a loader in place.
  adapter.SetUiTaskPoster(poster, provider, cache);
  EXPECT_TRUE(adapter.HasIconLoader());
  adapter.SetUiTaskPoster({}, nullptr, nullptr);
  EXPECT_FALSE(adapter.HasIconLoader());
  // Dropping the loader is not final: a later complete call makes one again.
  adapter.SetUiTaskPoster(poster, provider, cache);
  EXPECT_TRUE(adapter.HasIconLoader());
  adapter.SetUiTaskPoster({}, nullptr, nullptr);
}

TEST_F(ReportAdapters, JunkRowsOpenAndCloseKeepingTheSelectedLine) {
  auto* adapter = new JunkReportAdapter(Groups(3, 4));
  std::vector<ReportCommandEvent> events;
  adapter->SetChangeCallback([&](const ReportCommandEvent& e) { events.push_back(e); });
  SOUI::SListView* lv = List(u"report_junk_tree");
  ASSERT_TRUE(BindReportAdapters(app_.host().GetRoot(), 0, nullptr, nullptr, nullptr, adapter));
  adapter->Release();
  // Three group lines and none of the twelve files.
  ASSERT_EQ(adapter->getCount(), 3);  // groups end collapsed
  EXPECT_TRUE(InRow(lv, 0, u"report_tree_expand")->IsVisible());
  // Open group 0: its four files follow its line, indented one level.
  ASSERT_TRUE(ClickIn(lv, 0, u"report_tree_expand"));
  // Three group lines plus the four files of group 0.
  EXPECT_EQ(adapter->getCount(), 7);
  ASSERT_FALSE(events.empty());
  // An expansion concerns a group, so the item id is 0 and the last field carries the new expanded
  // state.
  EXPECT_EQ(events.back(), (ReportCommandEvent{kReportExpandedCommand, 0, 1000, true}));
  EXPECT_TRUE(dynamic_cast<SOUI::SToggle*>(InRow(lv, 0, u"report_tree_expand"))->GetToggle());
  EXPECT_FALSE(InRow(lv, 1, u"report_tree_expand")->IsVisible());
  EXPECT_EQ(InRow(lv, 1, u"report_row_check")->GetWindowRect().left, 62);
  EXPECT_EQ(InRow(lv, 1, u"report_row_name")->GetWindowText(), u"file1");

  // The handler as the expander raises it, with a line below selected: it keeps its selection
  // while group 0 closes and opens. (A press on the expander would select its own row first.)
  auto expand_row0 = [&] {
    // The sender tells the handler which row is meant. It is looked up for each call, as the row's
    // widgets may have been filled again since the last one.
    SOUI::EventCmd e(InRow(lv, 0, u"report_tree_expand"));
    return adapter->OnExpandClicked(&e);
  };
  lv->SetSel(5, false);  // group 1's line
  ASSERT_TRUE(expand_row0());
  EXPECT_EQ(events.back(), (ReportCommandEvent{kReportCollapsedCommand, 0, 1000, false}));
  EXPECT_EQ(adapter->getCount(), 3);
  // Four lines above the selection went away: 5 - 4 = 1, still group 1. Opening the group again
  // adds them back and gives 5.
  EXPECT_EQ(lv->GetSel(), 1);
  ASSERT_TRUE(expand_row0());
  EXPECT_EQ(lv->GetSel(), 5);
  // A selected file hidden by a collapse loses the selection.
  lv->SetSel(2, false);
  ASSERT_TRUE(expand_row0());
  EXPECT_EQ(lv->GetSel(), -1);
  // A real click selects the expander's own line, which stays selected.
  ASSERT_TRUE(ClickIn(lv, 0, u"report_tree_expand"));
  EXPECT_EQ(lv->GetSel(), 0);

  // A file's check goes into the model and out as one event; its group shows the new state.
  const size_t before = events.size();
  ASSERT_TRUE(ClickIn(lv, 2, u"report_row_check"));
  EXPECT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back().code, sessions::kReportItemCommand);
  EXPECT_EQ(events.back().item_id, 2u);
  EXPECT_TRUE(events.back().checked);
  // One of four files is checked, which makes the group partly checked, state 2.
  EXPECT_EQ(dynamic_cast<SOUI::SReportCheckGlyph*>(InRow(lv, 0, u"report_check_icon"))->GetCheckState(), 2);
  adapter->SetAllChecked(true);
  EXPECT_EQ(events.back().code, kReportAllRowsCommand);
  // All files are checked now, so the group's glyph goes from 2 to 1.
  EXPECT_EQ(dynamic_cast<SOUI::SReportCheckGlyph*>(InRow(lv, 0, u"report_check_icon"))->GetCheckState(), 1);
}

TEST_F(ReportAdapters, JunkRowsOfDisabledGroupsAndRowsOutsideChangeNothing) {
  auto groups = Groups(2, 2);
  groups[0].detail = u"/var/cache/group0";
  for (auto& i : groups[1].items) i.enabled = false;
  // Groups() worked out the totals while these items were still enabled; without a second pass the
  // group would still count as having enabled items.
  groups[1].RecomputeTotals();
  // Copied now because the groups are moved into the adapter on the next line.
  const std::u16string group0_size = groups[0].size_text;
  auto* adapter = new JunkReportAdapter(std::move(groups));
  int events = 0;
  adapter->SetChangeCallback([&](const ReportCommandEvent&) { ++events; });
  SOUI::SListView* lv = List(u"report_junk_tree");
  ASSERT_TRUE(BindReportAdapters(app_.host().GetRoot(), 0, nullptr, nullptr, nullptr, adapter));
  adapter->Release();
  // A group's line: its name, its detail as the second line, its total; checkable while it
  // holds a file that may be removed.
  EXPECT_EQ(InRow(lv, 0, u"report_row_name")->GetWindowText(), u"group0");
  EXPECT_EQ(InRow(lv, 0, u"report_row_path")->GetWindowText(), u"/var/cache/group0");
  EXPECT_TRUE(InRow(lv, 0, u"report_row_path")->IsVisible());
  EXPECT_FALSE(group0_size.empty());
  EXPECT_EQ(InRow(lv, 0, u"report_row_size")->GetWindowText(), group0_size);
  EXPECT_FALSE(InRow(lv, 0, u"report_row_check")->IsDisabled());
  EXPECT_FALSE(InRow(lv, 1, u"report_row_path")->IsVisible()) << "no detail, no second line";
  // The click reaches the widget, but every file of group 1 is disabled, so no event may follow.
  ASSERT_TRUE(ClickIn(lv, 1, u"report_row_check"));
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(InRow(lv, 1, u"report_row_check")->IsDisabled());
  // A sender that belongs to no row: 99 lies far beyond the two group lines. Both handlers must
  // refuse it without raising an event.
  SWindow stray;
  stray.SetUserData(99);
  SOUI::EventCmd e(&stray);
  EXPECT_FALSE(adapter->OnRowCheckClicked(&e));
  EXPECT_FALSE(adapter->OnExpandClicked(&e));
  EXPECT_EQ(events, 0);
  // Rows before the start and past the end, the first with no item window at all: the calls have
  // to return without touching a row.
  adapter->getView(-1, nullptr, {});
  adapter->getView(99, lv, {});
  // An adapter built on a null model reports zero rows.
  JunkReportAdapter empty(std::unique_ptr<ReportTreeModel>{});
  EXPECT_EQ(empty.getCount(), 0);
}

// A tree adapter offering the selected group, as the duplicate report's does.
class SmallTreeAdapter : public SOUI::STreeAdapterBase<int>, public DuplicateTreeSelection {
 public:
  // The second item gives the tree another line that could be selected, so the binding test can
  // tell that the offered one was taken.
  SmallTreeAdapter() {
    selected = InsertItem(1, SOUI::ITEM_ROOT, SOUI::ITEM_LAST);
    InsertItem(2, SOUI::ITEM_ROOT, SOUI::ITEM_LAST);
  }
  void getView(SOUI::HSTREEITEM, SWindow* item, pugi::xml_node) override {
    // Item windows can come back for reuse, so the children are created on the first call alone.
    if (item->GetChildrenCount() == 0) item->CreateChildren(u"<t><text name=\"t\" pos=\"0,0,@50,@20\"/></t>");
  }
  SOUI::HSTREEITEM SelectedTreeItem() const override { return selected; }
  // Handle of the first root item, set by the constructor; 0 until then.
  SOUI::HSTREEITEM selected = 0;
};

TEST_F(ReportAdapters, BindingNamesTheViewsOfEachPage) {
  // Hosts the two views of page 2, a tree and its member list, and no view of another page.
  app_.Host(
      "<root><treeview name=\"report_duplicate_tree\" pos=\"0,0,-0,@200\"><template itemHeight=\"48\"/></treeview>"
      "<listview name=\"report_duplicate_members\" pos=\"0,200,-0,-0\"><template itemHeight=\"48\"/></listview>"
      "</root>",
      800, 400);
  SWindow* root = app_.host().GetRoot();
  auto* tree = new SmallTreeAdapter();
  auto* members = new NativeListReportAdapter({Item(1), Item(2)}, u"report_duplicate_member_item");
  // Page 2 needs both adapters. With the member list's missing the call fails as a whole, and the
  // tree is left without an adapter.
  EXPECT_FALSE(BindReportAdapters(root, 2, nullptr, tree, nullptr, nullptr));
  EXPECT_EQ(app_.host().FindChildByName2<SOUI::STreeView>(u"report_duplicate_tree")->GetAdapter(), nullptr);
  EXPECT_FALSE(BindReportAdapters(root, 1, members, nullptr, nullptr, nullptr));  // no such view here
  // Page 7 does not exist, so the call fails even though every slot is filled.
  EXPECT_FALSE(BindReportAdapters(root, 7, members, tree, members, members));
  EXPECT_FALSE(BindReportAdapters(nullptr, 2, nullptr, tree, members, nullptr));
  ASSERT_TRUE(BindReportAdapters(root, 2, nullptr, tree, members, nullptr));
  // A successful bind also selects the item that the adapter offers through SelectedTreeItem.
  EXPECT_EQ(app_.host().FindChildByName2<SOUI::STreeView>(u"report_duplicate_tree")->GetSel(), tree->selected);
  tree->Release();
  members->Release();
}

}  // namespace
}  // namespace sarnovel::report

namespace sarnovel::report {
namespace {

TEST_F(ReportAdapters, OnlyShownJunkRowsAskForIconsAndShowThemOnceTheUiThreadDrains) {
  auto provider = std::make_shared<testing::SteeredProvider>();
  // One solid colour for both sizes, so the pixel check at the end holds whichever image is drawn.
  provider->Set(testing::SolidPixels(48, 48, 0xFF00A000), testing::SolidPixels(32, 32, 0xFF00A000));
  platform::testing::TempTree tree;
  std::vector<sessions::ReportGroup> groups(1);
  groups[0].id = 1000;
  groups[0].name = u"files";
  for (int i = 0; i < 60; ++i) {
    // Starting at 100 keeps the number three digits wide, f100.txt to f159.txt, so the row can be
    // cut out of the path later.
    const std::string name = "f" + std::to_string(100 + i) + ".txt";
    tree.Write(name, "x");
    sessions::ReportItem item = Item(i + 1);
    item.path = tree.Path16(name);
    item.icon_path = item.path;
    groups[0].items.push_back(item);
  }
  groups[0].RecomputeTotals();
  groups[0].expanded = true;
  sessions::testing::PostedTasks ui;
  auto* adapter = new JunkReportAdapter(std::move(groups));
  // The expanded flag was set directly on the group, so the rows have to be rebuilt before the 60
  // files count as lines.
  adapter->model().RebuildRows();
  // Set before the binding, so the loader exists by the time the first rows are filled.
  adapter->SetUiTaskPoster(ui.Poster(), provider, std::make_shared<ReportIconCache>());
  app_.Host(
      "<root><listview name=\"report_junk_tree\" pos=\"0,0,-0,-0\"><template itemHeight=\"42\"/></listview></root>",
      800, 400);
  auto* lv = app_.host().FindChildByName2<SOUI::SListView>(u"report_junk_tree");
  ASSERT_TRUE(BindReportAdapters(app_.host().GetRoot(), 0, nullptr, nullptr, nullptr, adapter));
  adapter->Release();
  // One group line plus 60 files.
  ASSERT_EQ(adapter->getCount(), 61);
  app_.host().UpdateNow();
  const SOUI::RowRange shown = lv->GetShownRows();
  int ran = 0;
  ASSERT_TRUE(kit::test::RunUntil(
      [&] {
        // Finished icons reach the rows through posted tasks. Draining runs them on this thread,
        // standing in for the UI loop, and the update then refreshes the rows.
        ran += ui.Drain();
        app_.host().UpdateNow();
        SWindow* icon = InRow(lv, 1, u"report_row_icon");
        return icon && dynamic_cast<SOUI::SImageWnd*>(icon)->GetImage() != nullptr;
      },
      10000));
  EXPECT_GT(ran, 0);
  // Only the shown rows asked: ten 42-px rows of a 400-px view (row 0 is the group line).
  const auto asked = provider->Paths();
  EXPECT_FALSE(asked.empty());
  for (const std::u16string& p : asked) {
    // Skips the slash and the "f" and reads three digits: "/f107.txt" gives 107 - 100 + 1 = row 8,
    // since row 0 is the group line.
    const int n = std::stoi(SOUI::U8(p.substr(p.rfind(u'/') + 2, 3))) - 100 + 1;  // its row
    // The shown range is half open: first is included, last is not.
    EXPECT_GE(n, shown.first);
    EXPECT_LT(n, shown.last);
  }
  // 400 / 42 is about 9.5, so ten rows fit when the first is whole; eleven leaves room for one cut
  // at either end.
  EXPECT_LE(shown.size(), 11);
  const SOUI::RECT r = InRow(lv, 1, u"report_row_icon")->GetWindowRect();
  EXPECT_EQ(kit::test::PixelAt(app_.host(), (r.left + r.right) / 2, (r.top + r.bottom) / 2), 0xFF00A000u);
  // The view keeps the adapter alive in the fixture, while the task queue is a local of this test.
  // Dropping the loader here ends its use of the queue before the queue goes.
  adapter->SetUiTaskPoster({}, nullptr, nullptr);
}

}  // namespace
}  // namespace sarnovel::report
