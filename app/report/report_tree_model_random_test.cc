// Random trees and random clicks, each step checked against a plain recomputation from a
// shadow copy of the groups that the test changes by the rules alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/report/report_tree_model.h"

namespace sarnovel::report {
namespace {

using sessions::ReportGroup;
using sessions::ReportItem;

// Draws the tree and the later clicks from one generator, so the seed settles the whole run and a
// failing seed can be repeated.
class TreeMaker {
 public:
  explicit TreeMaker(uint64_t seed) : random_(seed) {}

  // Gives zero to five top groups, so the empty model is covered as well. Totals are computed once
  // per top group, after its subtree is complete.
  std::vector<ReportGroup> Make() {
    std::vector<ReportGroup> groups(Below(6));
    for (ReportGroup& group : groups) {
      Fill(group, 0);
      group.RecomputeTotals();
    }
    return groups;
  }

  // Uniform in 0 to n - 1. `n` must be at least 1, since 0 - 1 would wrap and open the full range.
  uint64_t Below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random_); }

 private:
  // Numbers groups in pre-order and gives each of them zero to six items. Groups are left
  // collapsed, so deeper levels show only after clicks.
  void Fill(ReportGroup& group, int depth) {
    group.id = ++next_group_id_;
    for (uint64_t i = Below(7); i > 0; --i) {
      ReportItem item;
      // About one item in twenty has id 0, the case that counts towards the totals but is missing
      // from the checked ids. The other ids are unique across the tree.
      item.id = Below(20) == 0 ? 0 : ++next_item_id_;
      item.size = Below(1000000);
      item.enabled = Below(4) != 0;
      // Drawn independently of `enabled`, so items that are checked but disabled occur, and the
      // counters must ignore them.
      item.checked = Below(5) < 2;
      group.items.push_back(item);
    }
    if (depth < 3) {
      // The limit shrinks with depth: up to three children at the top, then two, then one, and
      // none at depth 3.
      group.children.resize(Below(4 - depth));
      for (ReportGroup& child : group.children) Fill(child, depth + 1);
    }
  }

  std::mt19937_64 random_;
  uint64_t next_group_id_ = 0;
  uint64_t next_item_id_ = 0;
};

// One expected row. It points into the shadow groups, and a list of these is out of date as soon
// as a group is expanded or collapsed.
struct ShadowRow {
  ReportGroup* group;
  bool header;
  size_t item;
  uint64_t depth;
  bool enabled;  // the group and every ancestor have enabled items
};

// Expected rows by plain recursion: header, child groups, then items one level deeper. Disabled
// groups are laid out too; `on` merely passes their state down.
void LayOut(std::vector<ReportGroup>& groups, uint64_t depth, bool enabled, std::vector<ShadowRow>& rows) {
  for (ReportGroup& group : groups) {
    const bool on = enabled && group.has_enabled_items;
    rows.push_back({&group, true, 0, depth, on});
    if (!group.expanded) continue;
    LayOut(group.children, depth + 1, on, rows);
    for (size_t i = 0; i < group.items.size(); ++i) rows.push_back({&group, false, i, depth + 1, on});
  }
}

// Counts a subtree without regard to its ancestors. A group beneath a disabled one therefore still
// has counters of its own, which is also what BuildNode stores in its node.
ReportCheckCounters Count(const ReportGroup& group) {
  ReportCheckCounters out;
  if (!group.has_enabled_items) return out;
  for (const ReportItem& item : group.items) {
    if (!item.enabled) continue;
    ++out.enabled_items;
    out.enabled_size += item.size;
    if (item.checked) {
      ++out.checked_items;
      out.checked_size += item.size;
    }
  }
  for (const ReportGroup& child : group.children) {
    const ReportCheckCounters more = Count(child);
    out.enabled_items += more.enabled_items;
    out.checked_items += more.checked_items;
    out.enabled_size += more.enabled_size;
    out.checked_size += more.checked_size;
  }
  return out;
}

// Stops at a group without enabled items, so enabled flags deeper down are not reached through it.
void SetChecked(ReportGroup& group, bool checked) {
  if (!group.has_enabled_items) return;
  for (ReportItem& item : group.items) {
    if (item.enabled) item.checked = checked;
  }
  for (ReportGroup& child : group.children) SetChecked(child, checked);
}

// Visits a group's items before its children, which is the reverse of the order on screen.
void CollectIds(const ReportGroup& group, std::vector<uint64_t>& ids) {
  if (!group.has_enabled_items) return;
  for (const ReportItem& item : group.items) {
    if (item.enabled && item.checked && item.id != 0) ids.push_back(item.id - 1);
  }
  for (const ReportGroup& child : group.children) CollectIds(child, ids);
}

// Compares the two trees level by level. A failed ASSERT leaves only the current call; the step
// loop notices it through HasFatalFailure.
void ExpectSameFlags(const std::vector<ReportGroup>& got, const std::vector<ReportGroup>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t g = 0; g < got.size(); ++g) {
    ASSERT_EQ(got[g].id, want[g].id);
    EXPECT_EQ(got[g].expanded, want[g].expanded) << "group " << got[g].id;
    for (size_t i = 0; i < got[g].items.size(); ++i) {
      EXPECT_EQ(got[g].items[i].checked, want[g].items[i].checked) << "group " << got[g].id << " item " << i;
    }
    ExpectSameFlags(got[g].children, want[g].children);
  }
}

// Checks every public answer of the model against values worked out anew from the shadow. Flags
// come first, because the node check further down counts the model's own groups and relies on them
// being right.
void ExpectMatches(const ReportTreeModel& model, std::vector<ReportGroup>& shadow) {
  ExpectSameFlags(model.groups(), shadow);

  std::vector<ShadowRow> rows;
  LayOut(shadow, 0, true, rows);
  ASSERT_EQ(model.RowCount(), rows.size());
  EXPECT_FALSE(model.FindRow(rows.size()).has_value());
  for (uint64_t row = 0; row < rows.size(); ++row) {
    const ShadowRow& want = rows[row];
    const std::optional<ReportRowRef> ref = model.FindRow(row);
    ASSERT_TRUE(ref.has_value()) << row;
    EXPECT_EQ(ref->header, want.header) << row;
    EXPECT_EQ(ref->item, want.item) << row;
    EXPECT_EQ(ref->depth, want.depth) << row;
    EXPECT_EQ(model.GroupAtRow(row)->id, want.group->id) << row;
    // Finding a row and asking for its place again must lead back to the same row.
    EXPECT_EQ(model.RowOf(*ref), row);
    EXPECT_EQ(model.IsRowEnabled(row), want.enabled && (want.header || want.group->items[want.item].enabled)) << row;
    ReportCheckState state = sessions::kUnchecked;
    if (want.enabled && want.header) {
      const ReportCheckCounters c = Count(*want.group);
      state = CheckStateOf(c.enabled_items, c.checked_items);
    } else if (want.enabled && want.group->items[want.item].enabled && want.group->items[want.item].checked) {
      state = sessions::kChecked;
    }
    EXPECT_EQ(model.RowCheckState(row), state) << row;
  }

  // Goes through all nodes rather than rows, so counters hidden inside collapsed groups are
  // checked after each step too.
  for (const ReportModelNode& node : model.nodes()) {
    EXPECT_EQ(node.counters, Count(*node.group)) << "group " << node.group->id;
  }
  ReportCheckCounters totals;
  std::vector<uint64_t> ids;
  for (const ReportGroup& group : shadow) {
    const ReportCheckCounters c = Count(group);
    totals.enabled_items += c.enabled_items;
    totals.checked_items += c.checked_items;
    totals.enabled_size += c.enabled_size;
    totals.checked_size += c.checked_size;
    CollectIds(group, ids);
  }
  EXPECT_EQ(model.totals(), totals);
  EXPECT_EQ(model.CheckState(), CheckStateOf(totals.enabled_items, totals.checked_items));
  EXPECT_EQ(model.SelectionTotals(), (ReportSelectionTotals{totals.checked_items, totals.checked_size}));
  EXPECT_EQ(model.CheckedRowIds(), ids);
}

TEST(ReportTreeModelRandomTest, MatchesAPlainRecomputation) {
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TreeMaker maker(seed);
    std::vector<ReportGroup> shadow = maker.Make();
    // The model receives its own copy of the groups, so a click on it cannot change the shadow.
    ReportTreeModel model(shadow);
    std::vector<ReportCommandEvent> events;
    model.SetChangeCallback([&](const ReportCommandEvent& event) { events.push_back(event); });
    ExpectMatches(model, shadow);

    // Each step applies one action to both sides and compares them. A fatal failure ends the loop,
    // as later steps would start from trees that already differ.
    for (int step = 0; step < 80 && !::testing::Test::HasFatalFailure(); ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      std::vector<ShadowRow> rows;
      LayOut(shadow, 0, true, rows);
      // The two extra values fall past the last row and must be refused. They also keep the
      // argument of Below above zero when the tree is empty.
      const uint64_t row = maker.Below(rows.size() + 2);
      const ShadowRow* at = row < rows.size() ? &rows[row] : nullptr;
      std::vector<ReportCommandEvent> want_events;
      bool want = false;
      bool got = false;
      events.clear();
      // One action in ten sets all checks, four toggle expansion and five click a check box.
      switch (maker.Below(10)) {
        case 0: {
          const bool checked = maker.Below(2) == 0;
          for (ReportGroup& group : shadow) SetChecked(group, checked);
          want_events.push_back({2103, 0, 0, checked});
          model.SetAllChecked(checked);
          want = got = true;
          break;
        }
        case 1:
        case 2:
        case 3:
        case 4: {
          // The enabled state plays no part here: a disabled group with children or items must
          // still toggle.
          want = at != nullptr && at->header && (!at->group->children.empty() || !at->group->items.empty());
          if (want) {
            at->group->expanded = !at->group->expanded;
            want_events.push_back({at->group->expanded ? 2116u : 2117u, 0, at->group->id, at->group->expanded});
          }
          got = model.ToggleExpandAtRow(row);
          break;
        }
        default: {
          if (at != nullptr && at->enabled && at->header) {
            const ReportCheckCounters c = Count(*at->group);
            // Worked out before SetChecked changes the flags it depends on.
            const bool checked = CheckStateOf(c.enabled_items, c.checked_items) != sessions::kChecked;
            SetChecked(*at->group, checked);
            want_events.push_back({at->group->command, 0, at->group->id, checked});
            want = true;
          } else if (at != nullptr && at->enabled && at->group->items[at->item].enabled) {
            ReportItem& item = at->group->items[at->item];
            item.checked = !item.checked;
            want_events.push_back({item.command, item.id, at->group->id, item.checked});
            want = true;
          }
          got = model.ToggleCheckAtRow(row);
          break;
        }
      }
      EXPECT_EQ(got, want);
      // A refused click leaves `want_events` empty, so this also proves that it raised nothing.
      EXPECT_EQ(events, want_events);
      ExpectMatches(model, shadow);
    }
  }
}

}  // namespace
}  // namespace sarnovel::report
