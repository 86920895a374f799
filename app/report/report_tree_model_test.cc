/*
 * Checks the tree model on small hand-made trees whose rows, counts and events can be worked out
 * by eye. Helpers build groups, aggregate their totals and print the visible rows as one string;
 * the tests then click rows and compare the result. Several tests run a table of steps on a single
 * model, so each row number refers to the layout left by the step before, and the steps can't be
 * reordered. Edge cases include rows past the end, hidden rows, disabled items, the wrap of the
 * layout counter and a model that is moved.
 */
#include "app/report/report_tree_model.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace sarnovel::report {
namespace {

using sessions::ReportGroup;
using sessions::ReportItem;

// The command keeps its default, which appears as 2101 in the events expected for item clicks.
ReportItem Item(uint64_t id, uint64_t size, bool checked = false, bool enabled = true) {
  ReportItem item;
  item.id = id;
  item.size = size;
  item.checked = checked;
  item.enabled = enabled;
  return item;
}

// Totals and the enabled flag are not aggregated here, so a tree built with this has to pass
// through Delivered before a model takes it.
ReportGroup Group(uint64_t id, std::vector<ReportItem> items = {}, std::vector<ReportGroup> children = {}) {
  ReportGroup group;
  group.id = id;
  group.items = std::move(items);
  group.children = std::move(children);
  return group;
}

// As the report model delivers them: totals aggregated, every group collapsed.
std::vector<ReportGroup> Delivered(std::vector<ReportGroup> groups) {
  for (ReportGroup& group : groups) group.RecomputeTotals();
  return groups;
}

// Group 1: sub-groups 11 (items 111, 112) and 12 (no items), then five items 101-105.
// Group 2: one item. Group 3: only a disabled item.
std::vector<ReportGroup> Sample() {
  // Sizes are distinct powers of two, so a sum shows exactly which items went into it; all nine
  // give 511.
  return Delivered({
      Group(1, {Item(101, 1), Item(102, 2), Item(103, 4), Item(104, 8), Item(105, 16)},
            {Group(11, {Item(111, 32), Item(112, 64)}), Group(12)}),
      Group(2, {Item(201, 128)}),
      Group(3, {Item(301, 256, false, false)}),
  });
}

// "H<group id>/<depth>" for a header row, "<item id>/<depth>" for an item row.
std::string Layout(const ReportTreeModel& model) {
  std::string out;
  for (uint64_t row = 0; row < model.RowCount(); ++row) {
    const ReportRowRef ref = model.RowAt(row);
    if (!out.empty()) out += ' ';
    out += ref.header ? "H" + std::to_string(model.GroupAtRow(row)->id) : std::to_string(model.ItemAtRow(row)->id);
    out += "/" + std::to_string(ref.depth);
  }
  return out;
}

// Searches the nodes rather than the rows, so collapsed groups are found and RowOf decides whether
// they show. `item` is a position within the group, not an item id. The depth passed is 0 because
// RowOf doesn't use it.
std::optional<uint64_t> RowOfGroup(const ReportTreeModel& model, uint64_t id, std::optional<uint64_t> item = {}) {
  for (uint64_t node = 0; node < model.nodes().size(); ++node) {
    if (model.nodes()[node].group->id == id) return model.RowOf({!item.has_value(), node, item.value_or(0), 0});
  }
  return std::nullopt;
}

// Both constructors must end in the same empty state. With no enabled items at all, the overall
// check state is unchecked.
TEST(ReportTreeModelTest, EmptyModelHasNoRows) {
  for (const ReportTreeModel& model : {ReportTreeModel(), ReportTreeModel(std::vector<ReportGroup>{})}) {
    EXPECT_EQ(model.RowCount(), 0u);
    EXPECT_FALSE(model.FindRow(0).has_value());
    try {
      model.RowAt(0);
      ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "junk visible row");
    }
    EXPECT_EQ(model.CheckState(), sessions::kUnchecked);
    EXPECT_TRUE(model.CheckedRowIds().empty());
    EXPECT_EQ(model.TotalSize(), 0u);
  }
}

TEST(ReportTreeModelTest, ExpansionLaysOutRows) {
  ReportTreeModel model(Sample());
  std::vector<ReportCommandEvent> events;
  model.SetChangeCallback([&](const ReportCommandEvent& event) { events.push_back(event); });
  EXPECT_EQ(model.TotalSize(), 511u);
  EXPECT_EQ(Layout(model), "H1/0 H2/0 H3/0");
  // Nodes are numbered in pre-order, so groups 1, 11, 12 and 2 take 0 to 3, and the second top
  // node is node 3 although it shows at row 1.
  EXPECT_EQ(model.RowAt(1), (ReportRowRef{true, model.top_nodes()[1], 0, 0}));

  struct Step {
    uint64_t row;
    bool accepted;
    std::string layout;
    ReportCommandEvent event;
  } steps[] = {
      {0, true, "H1/0 H11/1 H12/1 101/1 102/1 103/1 104/1 105/1 H2/0 H3/0", {2116, 0, 1, true}},
      {1, true, "H1/0 H11/1 111/2 112/2 H12/1 101/1 102/1 103/1 104/1 105/1 H2/0 H3/0", {2116, 0, 11, true}},
      {4, false, "H1/0 H11/1 111/2 112/2 H12/1 101/1 102/1 103/1 104/1 105/1 H2/0 H3/0", {}},  // nothing below
      {5, false, "H1/0 H11/1 111/2 112/2 H12/1 101/1 102/1 103/1 104/1 105/1 H2/0 H3/0", {}},  // an item
      {99, false, "H1/0 H11/1 111/2 112/2 H12/1 101/1 102/1 103/1 104/1 105/1 H2/0 H3/0", {}},
      {0, true, "H1/0 H2/0 H3/0", {2117, 0, 1, false}},
      {2, true, "H1/0 H2/0 H3/0 301/1", {2116, 0, 3, true}},  // disabled groups expand too
      {0, true, "H1/0 H11/1 111/2 112/2 H12/1 101/1 102/1 103/1 104/1 105/1 H2/0 H3/0 301/1", {2116, 0, 1, true}},
  };
  // Refused clicks must leave the layout as it was and raise no event. Collapsing group 1 keeps
  // the expanded flag of group 11, so the last step brings back items 111 and 112 without another
  // click on it.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.row);
    events.clear();
    EXPECT_EQ(model.ToggleExpandAtRow(step.row), step.accepted);
    EXPECT_EQ(Layout(model), step.layout);
    EXPECT_EQ(events, step.accepted ? std::vector<ReportCommandEvent>{step.event} : std::vector<ReportCommandEvent>{});
  }
  EXPECT_TRUE(model.IsRowExpanded(0));
  // Row 2 is item 111 and row 4 is the empty group 12; neither counts as expanded.
  EXPECT_FALSE(model.IsRowExpanded(2));
  EXPECT_FALSE(model.IsRowExpanded(4));
  EXPECT_TRUE(model.IsExpandableRow(0));
  EXPECT_FALSE(model.IsExpandableRow(4));
  EXPECT_THROW(model.RowAt(model.RowCount()), std::out_of_range);
  // Row 7 is item 103: for an item row the owning group is returned.
  EXPECT_EQ(model.GroupAtRow(7)->id, 1u);
  EXPECT_EQ(model.ItemAtRow(0), nullptr);
  EXPECT_EQ(model.ItemAtRow(model.RowCount()), nullptr);
}

TEST(ReportTreeModelTest, RowOfFollowsCollapseAndReExpand) {
  ReportTreeModel model(Sample());
  // Group 2 is opened while group 1 is still collapsed and it sits at row 1; opening group 1
  // afterwards moves it to row 8.
  ASSERT_TRUE(model.ToggleExpandAtRow(1));  // group 2
  ASSERT_TRUE(model.ToggleExpandAtRow(0));  // group 1
  EXPECT_EQ(Layout(model), "H1/0 H11/1 H12/1 101/1 102/1 103/1 104/1 105/1 H2/0 201/1 H3/0");
  EXPECT_EQ(RowOfGroup(model, 2, 0), 9u);
  // The items of group 1 start at row 3, after its header and two sub-groups, so position 4 is row
  // 3 + 4 = 7.
  EXPECT_EQ(RowOfGroup(model, 1, 4), 7u);
  EXPECT_EQ(RowOfGroup(model, 1, 5), std::nullopt);  // past the items
  EXPECT_EQ(RowOfGroup(model, 11), 1u);
  EXPECT_EQ(RowOfGroup(model, 11, 0), std::nullopt);  // collapsed: items hidden

  ASSERT_TRUE(model.ToggleExpandAtRow(0));
  // Two different reasons for being hidden: group 1 is still laid out but has no item rows, while
  // group 11 was left out of the layout and keeps an older generation.
  EXPECT_EQ(RowOfGroup(model, 1, 4), std::nullopt);
  EXPECT_EQ(RowOfGroup(model, 11), std::nullopt);
  EXPECT_EQ(RowOfGroup(model, 1), 0u);
  EXPECT_EQ(RowOfGroup(model, 2, 0), 2u);

  ASSERT_TRUE(model.ToggleExpandAtRow(0));
  EXPECT_EQ(RowOfGroup(model, 1, 4), 7u);
  EXPECT_EQ(RowOfGroup(model, 11), 1u);
  // A node index one past the end is refused before any node is read.
  EXPECT_EQ(model.RowOf({true, model.nodes().size(), 0, 0}), std::nullopt);
}

TEST(ReportTreeModelTest, CheckTogglesKeepCountersAndRaiseEvents) {
  ReportTreeModel model(Delivered({
      Group(1, {Item(101, 1, true), Item(102, 2, true), Item(103, 4, true, false)},
            {Group(11, {Item(111, 8, false), Item(112, 16, true, false)})}),
      Group(2, {Item(201, 32), Item(202, 64, true)}),
      Group(3, {Item(301, 128, true, false)}),
  }));
  std::vector<ReportCommandEvent> events;
  model.SetChangeCallback([&](const ReportCommandEvent& event) { events.push_back(event); });
  model.ToggleExpandAtRow(0);
  model.ToggleExpandAtRow(1);
  ASSERT_EQ(Layout(model), "H1/0 H11/1 111/2 112/2 101/1 102/1 103/1 H2/0 H3/0");
  model.ToggleExpandAtRow(7);
  // Opening group 2 added two rows, which moved group 3 from row 8 to row 10.
  model.ToggleExpandAtRow(10);
  ASSERT_EQ(Layout(model), "H1/0 H11/1 111/2 112/2 101/1 102/1 103/1 H2/0 201/1 202/1 H3/0 301/1");
  // Items 101, 102 and 202 count: 1 + 2 + 64 = 67. Items 103, 112 and 301 are checked but disabled
  // and stay out.
  EXPECT_EQ(model.SelectionTotals(), (ReportSelectionTotals{3, 67}));
  EXPECT_EQ(model.RowCheckState(0), sessions::kPartlyChecked);
  // Item 111 is the only enabled item of group 11 and is unchecked; the checked but disabled 112
  // doesn't make the group partly checked.
  EXPECT_EQ(model.RowCheckState(1), sessions::kUnchecked);
  EXPECT_FALSE(model.IsRowEnabled(3));
  EXPECT_TRUE(model.IsRowEnabled(0));
  EXPECT_TRUE(model.IsRowEnabled(9));
  EXPECT_FALSE(model.IsRowEnabled(10));  // a group without enabled items
  EXPECT_FALSE(model.IsRowEnabled(11));
  EXPECT_FALSE(model.IsRowEnabled(12));

  struct Step {
    const char* name;
    uint64_t row;
    bool accepted;
    std::vector<ReportCommandEvent> events;
    ReportSelectionTotals totals;
    ReportCheckState group1;
  } steps[] = {
      {"item of a sub-group", 2, true, {{2101, 111, 11, true}}, {4, 75}, sessions::kChecked},
      {"a fully checked group unchecks", 0, true, {{2102, 0, 1, false}}, {1, 64}, sessions::kUnchecked},
      {"an unchecked group checks", 0, true, {{2102, 0, 1, true}}, {4, 75}, sessions::kChecked},
      {"item unchecks", 4, true, {{2101, 101, 1, false}}, {3, 74}, sessions::kPartlyChecked},
      {"a partly checked group checks", 0, true, {{2102, 0, 1, true}}, {4, 75}, sessions::kChecked},
      {"disabled item", 3, false, {}, {4, 75}, sessions::kChecked},
      {"disabled item of a group", 6, false, {}, {4, 75}, sessions::kChecked},
      {"group without enabled items", 10, false, {}, {4, 75}, sessions::kChecked},
      {"item of a disabled group", 11, false, {}, {4, 75}, sessions::kChecked},
      {"no such row", 12, false, {}, {4, 75}, sessions::kChecked},
  };
  // The totals follow from step to step: checking 111 adds 8 to 67 and gives 75, then unchecking
  // group 1 takes away 1 + 2 + 8 and leaves 64. Group 1 is looked at after a click in its
  // sub-group as well, which shows that the change reached the ancestor.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    events.clear();
    EXPECT_EQ(model.ToggleCheckAtRow(step.row), step.accepted);
    EXPECT_EQ(events, step.events);
    EXPECT_EQ(model.SelectionTotals(), step.totals);
    EXPECT_EQ(model.RowCheckState(0), step.group1);
  }
  // Disabled items never changed.
  EXPECT_TRUE(model.ItemAtRow(3)->checked);
  EXPECT_TRUE(model.ItemAtRow(6)->checked);
  EXPECT_TRUE(model.ItemAtRow(11)->checked);
  // The item's flag is still set, but its row shows unchecked because its group is disabled.
  EXPECT_EQ(model.RowCheckState(11), sessions::kUnchecked);
  // Item 201 is the one enabled item still unchecked.
  EXPECT_EQ(model.CheckState(), sessions::kPartlyChecked);

  events.clear();
  model.SetAllChecked(true);
  EXPECT_EQ(model.CheckState(), sessions::kChecked);
  // All five enabled items: 1 + 2 + 8 + 32 + 64 = 107.
  EXPECT_EQ(model.SelectionTotals(), (ReportSelectionTotals{5, 107}));
  model.SetAllChecked(false);
  EXPECT_EQ(model.CheckState(), sessions::kUnchecked);
  EXPECT_EQ(model.SelectionTotals(), (ReportSelectionTotals{0, 0}));
  EXPECT_TRUE(model.ItemAtRow(11)->checked);
  EXPECT_EQ(events, (std::vector<ReportCommandEvent>{{2103, 0, 0, true}, {2103, 0, 0, false}}));
}

TEST(ReportTreeModelTest, CheckedRowIdsOrder) {
  std::vector<ReportGroup> groups = Delivered({
      Group(1, {Item(10, 1, true), Item(0, 1, true), Item(11, 1, true, false)},
            {Group(2, {Item(20, 1, true)}, {Group(3, {Item(30, 1, true)})}), Group(4, {Item(40, 1, true)})}),
      Group(5, {Item(50, 1, true), Item(51, 1, false)}),
      Group(6, {}, {Group(7, {Item(70, 1, true)})}),
  });
  // A subtree whose group has no enabled items is skipped whole, whatever lies beneath.
  groups[2].has_enabled_items = false;
  ReportTreeModel model(std::move(groups));
  // Each value is the item id minus 1. Item 11 is disabled, 51 is unchecked, 70 lies under the
  // group switched off above, and id 0 has no row id.
  EXPECT_EQ(model.CheckedRowIds(), (std::vector<uint64_t>{9, 19, 29, 39, 49}));
  // Every item has size 1, so the size equals the count: items 10, 20, 30, 40, 50 and the one with
  // id 0.
  EXPECT_EQ(model.SelectionTotals(), (ReportSelectionTotals{6, 6}));  // id 0 is counted, not listed
}

TEST(ReportTreeModelTest, GenerationWrapShowsNoStaleNode) {
  constexpr uint64_t kLargest = std::numeric_limits<uint64_t>::max();
  // The first layout takes the number after the one passed in, so this model starts at the largest
  // value and the next layout has to wrap.
  ReportTreeModel model(Sample(), kLargest - 1);
  EXPECT_EQ(model.generation(), kLargest);
  model.RebuildRows();
  // Sub-group 11 was never laid out (generation 0): a wrap to 0 would show it.
  EXPECT_EQ(model.generation(), 1u);
  EXPECT_EQ(RowOfGroup(model, 11), std::nullopt);
  EXPECT_EQ(RowOfGroup(model, 2), 1u);

  // Starts one lower, so the constructor's layout and the expansion use the last two values, and
  // group 11 is stamped with the largest one. The collapse then wraps, and that stamp must not
  // keep the group visible.
  model = ReportTreeModel(Sample(), kLargest - 2);
  ASSERT_TRUE(model.ToggleExpandAtRow(0));
  EXPECT_EQ(model.generation(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(RowOfGroup(model, 11), 1u);
  ASSERT_TRUE(model.ToggleExpandAtRow(0));
  EXPECT_EQ(model.generation(), 1u);
  EXPECT_EQ(RowOfGroup(model, 11), std::nullopt);
  EXPECT_EQ(RowOfGroup(model, 3), 2u);
}

TEST(ReportTreeModelTest, ReindexMendsCountersAfterSetChecks) {
  ReportTreeModel model(Sample());
  ASSERT_TRUE(model.SetGroupCheckedAt(1, true));  // the set's own rule: counters stay as they were
  // The item's flag has changed in the groups, but the totals were counted when the model was
  // built.
  EXPECT_EQ(model.SelectionTotals(), (ReportSelectionTotals{0, 0}));
  model.Reindex();
  // Reindex made new nodes that no layout has reached, so the rows have to be laid out again
  // before they can be used.
  model.RebuildRows();
  EXPECT_EQ(model.SelectionTotals(), (ReportSelectionTotals{1, 128}));
  EXPECT_EQ(Layout(model), "H1/0 H2/0 H3/0");

  // Moving a vector hands over its storage, so the groups keep their addresses and both the node
  // pointers and the index keyed by address still match.
  ReportTreeModel moved = std::move(model);  // handed over: nodes still point at its groups
  EXPECT_EQ(moved.GroupAtRow(1)->id, 2u);
  // Group 2 was fully checked, so this click unchecks it and nothing remains checked.
  EXPECT_TRUE(moved.ToggleCheckAtRow(1));
  EXPECT_EQ(moved.CheckState(), sessions::kUnchecked);
}

}  // namespace
}  // namespace sarnovel::report
