/*
 * Checks both check rules of a ReportGroupSet against layouts written as text: GroupOf and Groups
 * turn flag characters into items, and Flags prints a set back in the same characters.
 * RunRuleCases runs tables of accepted and refused operations and compares the resulting flags and
 * events. Nested groups are put together by hand, with children attached before the totals are
 * recomputed and the groups moved into a set. A random walk then compares the set's group states
 * with counts taken straight from the items, and the last test changes checks through a
 * ReportTreeModel.
 */
#include "app/report/report_group_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/foundation/testing/fake_environment.h"
#include "app/report/report_tree_model.h"

namespace sarnovel::report {
namespace {

using sessions::ReportGroup;
using sessions::ReportItem;

// One group per '|'-separated part; per item '.' enabled, 'x' enabled and checked, 'd'
// disabled, 'D' disabled and checked. Group g has id 100 + g; its item i id 1000 * (g + 1) + i
// and size 10 * (i + 1).
ReportGroup GroupOf(const std::string& flags, uint64_t id, uint64_t first_item_id) {
  // Totals are left uncomputed here. Callers run RecomputeTotals on the top-level group once its
  // children are attached, so a child built with this helper gets no call of its own.
  ReportGroup group;
  group.id = id;
  for (size_t i = 0; i < flags.size(); ++i) {
    ReportItem item;
    item.id = first_item_id + i;
    item.size = 10 * (i + 1);
    item.enabled = flags[i] == '.' || flags[i] == 'x';
    item.checked = flags[i] == 'x' || flags[i] == 'D';
    group.items.push_back(item);
  }
  return group;
}

// An empty layout means no groups at all, not one group without items. The pass that finds no
// further bar takes the rest of the text and ends the loop, so "x.|d" gives groups 100 and 101
// with items 1000, 1001 and 2000.
std::vector<ReportGroup> Groups(const std::string& layout) {
  std::vector<ReportGroup> groups;
  if (layout.empty()) return groups;
  size_t start = 0;
  for (uint64_t g = 0;; ++g) {
    const size_t bar = layout.find('|', start);
    groups.push_back(GroupOf(layout.substr(start, bar - start), 100 + g, 1000 * (g + 1)));
    groups.back().RecomputeTotals();
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return groups;
}

// The inverse of GroupOf, except that child groups, which a layout cannot express, follow their
// parent's own items in parentheses. A child of a child nests them again, as in "..(xd(x))(dD)".
void AppendFlags(const ReportGroup& group, std::string& out) {
  for (const ReportItem& item : group.items)
    out += item.enabled ? (item.checked ? 'x' : '.') : (item.checked ? 'D' : 'd');
  for (const ReportGroup& child : group.children) {
    out += '(';
    AppendFlags(child, out);
    out += ')';
  }
}

std::string Flags(const ReportGroupSet& set) {
  std::string out;
  for (size_t g = 0; g < set.groups().size(); ++g) {
    if (g > 0) out += '|';
    AppendFlags(set.groups()[g], out);
  }
  return out;
}

struct RuleCase {
  const char* name;
  std::string before;
  std::function<bool(ReportGroupSet&)> op;
  bool accepted;
  std::string after;  // unchanged when refused
  std::vector<ReportCommandEvent> events;
};

void RunRuleCases(const std::vector<RuleCase>& cases) {
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReportGroupSet set(Groups(c.before));
    std::vector<ReportCommandEvent> events;
    // Recording starts before the operation and the whole list is compared, so a stray second
    // event fails an accepted row and any event at all fails a refused one.
    set.SetChangeCallback([&](const ReportCommandEvent& event) { events.push_back(event); });
    EXPECT_EQ(c.op(set), c.accepted);
    EXPECT_EQ(Flags(set), c.accepted ? c.after : c.before);
    EXPECT_EQ(events, c.events);
  }
}

// The ids in an expected event come from the layout: group 0 is 100 and its second item 1001.
// Member operations raise 2101 with both ids, group operations 2102 with item id 0, and the
// set-wide ones 2103 with both ids 0.
TEST(ReportGroupSetTest, PlainRuleChangesEnabledItemsAndRaisesOneEvent) {
  // A group whose items are all disabled has no enabled items: every group call on it is refused.
  const std::string before = "x.D|.|dD";
  RunRuleCases({
      {"check a group",
       before,
       [](auto& s) { return s.SetGroupCheckedAt(0, true); },
       true,
       "xxD|.|dD",
       {{2102, 0, 100, true}}},
      {"uncheck a group",
       before,
       [](auto& s) { return s.SetGroupCheckedAt(0, false); },
       true,
       "..D|.|dD",
       {{2102, 0, 100, false}}},
      {"group without enabled items", before, [](auto& s) { return s.SetGroupCheckedAt(2, true); }, false, "", {}},
      {"group out of range", before, [](auto& s) { return s.SetGroupCheckedAt(3, true); }, false, "", {}},
      {"group by path",
       before,
       [](auto& s) { return s.SetGroupCheckedByPath({1}, true); },
       true,
       "x.D|x|dD",
       {{2102, 0, 101, true}}},
      {"empty path", before, [](auto& s) { return s.SetGroupCheckedByPath({}, true); }, false, "", {}},
      {"path past a leaf",
       before,
       [](auto& s) {
         // Group 0 has no children, so the second index is out of range and the whole call is
         // refused rather than falling back to group 0.
         return s.SetGroupCheckedByPath({0, 0}, true);
       },
       false,
       "",
       {}},
      {"check a member",
       before,
       [](auto& s) { return s.SetMemberCheckedAt(0, 1, true); },
       true,
       "xxD|.|dD",
       {{2101, 1001, 100, true}}},
      {"uncheck a member by path",
       before,
       [](auto& s) { return s.SetMemberCheckedByPath({0}, 0, false); },
       true,
       "..D|.|dD",
       {{2101, 1000, 100, false}}},
      {"disabled member", before, [](auto& s) { return s.SetMemberCheckedAt(0, 2, false); }, false, "", {}},
      {"member out of range", before, [](auto& s) { return s.SetMemberCheckedAt(0, 3, true); }, false, "", {}},
      {"member of a group without enabled items",
       before,
       [](auto& s) { return s.SetMemberCheckedAt(2, 0, true); },
       false,
       "",
       {}},
      {"member of a missing group",
       before,
       [](auto& s) { return s.SetMemberCheckedByPath({5}, 0, true); },
       false,
       "",
       {}},
      {"check all",
       before,
       [](auto& s) {
         // This operation returns nothing, so the row answers true itself. Items 1001 and 2000
         // change in two different groups, yet a single event is expected.
         s.SetAllCheckedPlain(true);
         return true;
       },
       true,
       "xxD|x|dD",
       {{2103, 0, 0, true}}},
      {"uncheck all",
       before,
       [](auto& s) {
         s.SetAllCheckedPlain(false);
         return true;
       },
       true,
       "..D|.|dD",
       {{2103, 0, 0, false}}},
  });
}

// The tree is group 100 with two enabled items, child 200 with one enabled and one disabled item
// and its own child 300 with one enabled item, and child 201 with disabled items only. That makes
// four enabled items in all.
TEST(ReportGroupSetTest, PlainRuleReachesChildGroupsWithEnabledItems) {
  std::vector<ReportGroup> groups = Groups("..");
  groups[0].children.push_back(GroupOf(".d", 200, 2000));
  groups[0].children.push_back(GroupOf("dD", 201, 2010));
  groups[0].children[0].children.push_back(GroupOf(".", 300, 3000));
  groups[0].RecomputeTotals();
  ReportGroupSet set(std::move(groups));
  std::vector<ReportCommandEvent> events;
  set.SetChangeCallback([&](const ReportCommandEvent& event) { events.push_back(event); });

  EXPECT_EQ(set.CheckStateByPath({0, 0}), sessions::kUnchecked);
  // The check goes down to grandchild 300 but leaves the parent's two items alone, so group 0 then
  // has 2 of 4 enabled items checked and reads partly checked. Items 2000 and 3000 are of size 10
  // each, hence the total of 20.
  ASSERT_TRUE(set.SetGroupCheckedByPath({0, 0}, true));
  EXPECT_EQ(Flags(set), "..(xd(x))(dD)");
  EXPECT_EQ(set.CheckStateByPath({0, 0}), sessions::kChecked);
  EXPECT_EQ(set.CheckStateByPath({0}), sessions::kPartlyChecked);
  EXPECT_EQ(set.CheckStateByPath({0, 1}), sessions::kUnchecked);  // no enabled items
  EXPECT_EQ(set.CheckStateByPath({0, 2}), sessions::kUnchecked);  // no such group
  EXPECT_EQ(set.SelectionTotals(), (ReportSelectionTotals{2, 20}));
  EXPECT_FALSE(set.SetGroupCheckedByPath({0, 1}, true));
  ASSERT_TRUE(set.SetMemberCheckedByPath({0, 0, 0}, 0, false));
  EXPECT_EQ(events, (std::vector<ReportCommandEvent>{{2102, 0, 200, true}, {2101, 3000, 300, false}}));

  // Disabled items do not hold the state back: the four enabled ones are checked, with sizes 10 +
  // 20 + 10 + 10 = 50.
  set.SetAllCheckedPlain(true);
  EXPECT_EQ(Flags(set), "xx(xd(x))(dD)");
  EXPECT_EQ(set.PlainCheckState(), sessions::kChecked);
  EXPECT_EQ(set.SelectionTotals(), (ReportSelectionTotals{4, 50}));
  ASSERT_NE(set.GroupByPath({0, 0, 0}), nullptr);
  EXPECT_EQ(set.GroupByPath({0, 0, 0})->id, 300u);
  EXPECT_EQ(set.GroupByPath({0, 0, 1}), nullptr);
}

// In "xd|x" the first item of each group is checked at size 10, giving 2 items and 20; the
// disabled one neither adds to the totals nor keeps the state from being full. A set with nothing
// enabled reads unchecked, not full.
TEST(ReportGroupSetTest, PlainStateAndTotalsCountOnlyEnabledItems) {
  struct Case {
    const char* name;
    std::string groups;
    ReportCheckState state;
    ReportSelectionTotals totals;
  } cases[] = {
      {"no groups", "", sessions::kUnchecked, {0, 0}},
      {"nothing checked", "..|.", sessions::kUnchecked, {0, 0}},
      {"some checked", "x.|.", sessions::kPartlyChecked, {1, 10}},
      {"all enabled checked", "xd|x", sessions::kChecked, {2, 20}},
      {"disabled checks never count", "D.|D", sessions::kUnchecked, {0, 0}},
      {"only disabled items", "dD", sessions::kUnchecked, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportGroupSet set(Groups(c.groups));
    EXPECT_EQ(set.PlainCheckState(), c.state);
    EXPECT_EQ(set.SelectionTotals(), c.totals);
  }
}

// A group's capacity is its enabled members less one, or 0 below two. "xx" holds two checks
// against a capacity of 1 and still reads checked, so testing for equality would not do. "x.|..."
// has capacity 1 + 2 = 3 and one check, so the set is partly checked while its first group is
// full. In "xdd|x." the first group adds neither capacity nor checks, and the second decides alone
// with 1 of 1.
TEST(ReportGroupSetTest, KeepOneCountsCapacityAndChecks) {
  struct Case {
    const char* name;
    std::string groups;
    ReportCheckState first_group;
    bool first_checkable;
    ReportCheckState all;
    bool any_checkable;
  } cases[] = {
      {"no groups", "", sessions::kUnchecked, false, sessions::kUnchecked, false},
      {"two unchecked", "..", sessions::kUnchecked, true, sessions::kUnchecked, true},
      {"all but one checked", "x.", sessions::kChecked, true, sessions::kChecked, true},
      {"every member checked", "xx", sessions::kChecked, true, sessions::kChecked, true},
      {"one of three checked", "x..", sessions::kPartlyChecked, true, sessions::kPartlyChecked, true},
      {"one enabled, two disabled", ".dd", sessions::kUnchecked, false, sessions::kUnchecked, false},
      {"one enabled checked, two disabled", "xDd", sessions::kUnchecked, false, sessions::kUnchecked, false},
      {"never-counting group beside a full one", "xdd|x.", sessions::kUnchecked, false, sessions::kChecked, true},
      {"partly over the set", "x.|...", sessions::kChecked, true, sessions::kPartlyChecked, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportGroupSet set(Groups(c.groups));
    EXPECT_EQ(set.KeepOneGroupState(0), c.first_group);
    EXPECT_EQ(set.IsGroupCheckable(0), c.first_checkable);
    EXPECT_EQ(set.GetDuplicateCheckState(), c.all);
    EXPECT_EQ(set.AnyGroupCheckable(), c.any_checkable);
    // Index 9 lies past the groups of every case; it is answered like an uncheckable group rather
    // than failing.
    EXPECT_EQ(set.KeepOneGroupState(9), sessions::kUnchecked);
    EXPECT_FALSE(set.IsGroupCheckable(9));
  }
}

// Checking a group passes over its first unchecked enabled member and checks the rest: "x.." has
// capacity 2 and one check, so item 1 is kept and item 2 checked. Asking for a state the group
// already has is refused.
TEST(ReportGroupSetTest, KeepOneRuleAlwaysLeavesOneCopy) {
  // A swap changes two items but raises one event, for the member that was asked for: ".x" becomes
  // "x." with only 1000 reported. In ".x.." the capacity is 3 and one check is held, so nothing is
  // swapped. Unchecking just the group "xdd" is refused, while unchecking all of ".x|xdd" clears
  // its lone check as well.
  RunRuleCases({
      {"check a pair: the first unchecked is kept",
       "..",
       [](auto& s) { return s.SetGroupCheckedKeepOne(0, true); },
       true,
       ".x",
       {{2102, 0, 100, true}}},
      {"check a partly checked group",
       "x..",
       [](auto& s) { return s.SetGroupCheckedKeepOne(0, true); },
       true,
       "x.x",
       {{2102, 0, 100, true}}},
      {"disabled members stay as they are",
       "D..",
       [](auto& s) { return s.SetGroupCheckedKeepOne(0, true); },
       true,
       "D.x",
       {{2102, 0, 100, true}}},
      {"group already full", "x.", [](auto& s) { return s.SetGroupCheckedKeepOne(0, true); }, false, "", {}},
      {"every member checked reads full",
       "xx",
       [](auto& s) { return s.SetGroupCheckedKeepOne(0, true); },
       false,
       "",
       {}},
      {"one enabled, two disabled", ".dd", [](auto& s) { return s.SetGroupCheckedKeepOne(0, true); }, false, "", {}},
      {"a checked lone member never counts",
       "xdd",
       [](auto& s) { return s.SetGroupCheckedKeepOne(0, false); },
       false,
       "",
       {}},
      {"uncheck a group",
       "xx",
       [](auto& s) { return s.SetGroupCheckedKeepOne(0, false); },
       true,
       "..",
       {{2102, 0, 100, false}}},
      {"uncheck an unchecked group", "..", [](auto& s) { return s.SetGroupCheckedKeepOne(0, false); }, false, "", {}},
      {"group out of range", "..", [](auto& s) { return s.SetGroupCheckedKeepOne(1, true); }, false, "", {}},
      {"group without enabled items", "dd", [](auto& s) { return s.SetGroupCheckedKeepOne(0, true); }, false, "", {}},

      {"check a member",
       "..",
       [](auto& s) { return s.SetMemberCheckedKeepOne(0, 1, true); },
       true,
       ".x",
       {{2101, 1001, 100, true}}},
      {"checking the last copy swaps",
       ".x",
       [](auto& s) { return s.SetMemberCheckedKeepOne(0, 0, true); },
       true,
       "x.",
       {{2101, 1000, 100, true}}},
      {"the swap skips disabled checks",
       "D.x",
       [](auto& s) { return s.SetMemberCheckedKeepOne(0, 1, true); },
       true,
       "Dx.",
       {{2101, 1001, 100, true}}},
      {"room left: no swap",
       ".x..",
       [](auto& s) { return s.SetMemberCheckedKeepOne(0, 0, true); },
       true,
       "xx..",
       {{2101, 1000, 100, true}}},
      {"uncheck a member",
       ".x",
       [](auto& s) { return s.SetMemberCheckedKeepOne(0, 1, false); },
       true,
       "..",
       {{2101, 1001, 100, false}}},
      {"uncheck the only check of a full group",
       "xx",
       [](auto& s) { return s.SetMemberCheckedKeepOne(0, 0, false); },
       true,
       ".x",
       {{2101, 1000, 100, false}}},
      {"already checked", ".x", [](auto& s) { return s.SetMemberCheckedKeepOne(0, 1, true); }, false, "", {}},
      {"already unchecked", ".x", [](auto& s) { return s.SetMemberCheckedKeepOne(0, 0, false); }, false, "", {}},
      {"a lone enabled member", ".dd", [](auto& s) { return s.SetMemberCheckedKeepOne(0, 0, true); }, false, "", {}},
      {"disabled member", "..d", [](auto& s) { return s.SetMemberCheckedKeepOne(0, 2, true); }, false, "", {}},
      {"member out of range", "..", [](auto& s) { return s.SetMemberCheckedKeepOne(0, 2, true); }, false, "", {}},
      {"member of a missing group", "..", [](auto& s) { return s.SetMemberCheckedKeepOne(1, 0, true); }, false, "", {}},

      {"check all",
       "..|.dd|x.",
       [](auto& s) { return s.SetAllCheckedKeepOne(true); },
       true,
       ".x|.dd|x.",
       {{2103, 0, 0, true}}},
      {"uncheck all",
       ".x|xdd",
       [](auto& s) { return s.SetAllCheckedKeepOne(false); },
       true,
       "..|.dd",
       {{2103, 0, 0, false}}},
      {"check all with no groups", "", [](auto& s) { return s.SetAllCheckedKeepOne(true); }, false, "", {}},
      {"check all with nothing checkable",
       ".dd|.",
       [](auto& s) { return s.SetAllCheckedKeepOne(true); },
       false,
       "",
       {}},
      {"check all when full", ".x|x.", [](auto& s) { return s.SetAllCheckedKeepOne(true); }, false, "", {}},
      {"uncheck all when empty", "..|..", [](auto& s) { return s.SetAllCheckedKeepOne(false); }, false, "", {}},
  });
}

// Each group in the tree keeps a copy of its own. "x." and ".." have room for one check each and
// the groups with one or no enabled member for none, which gives 1 + 1 = 2; pooling the five
// enabled items would give 4 and could leave child 200 without a kept copy.
TEST(ReportGroupSetTest, KeepOneGroupCheckReachesChildGroups) {
  std::vector<ReportGroup> groups = Groups("x.");
  groups[0].children.push_back(GroupOf("..", 200, 2000));
  groups[0].children.push_back(GroupOf(".d", 201, 2010));
  groups[0].children.push_back(GroupOf("dd", 202, 2020));
  groups[0].RecomputeTotals();
  ReportGroupSet set(std::move(groups));
  EXPECT_EQ(set.KeepOneGroupState(0), sessions::kPartlyChecked);  // capacity 2, one check

  ASSERT_TRUE(set.SetGroupCheckedKeepOne(0, true));
  EXPECT_EQ(Flags(set), "x.(.x)(.d)(dd)");
  EXPECT_EQ(set.KeepOneGroupState(0), sessions::kChecked);
  ASSERT_TRUE(set.SetAllCheckedKeepOne(false));
  EXPECT_EQ(Flags(set), "..(..)(.d)(dd)");
}

TEST(ReportGroupSetTest, PlumbingAndSelection) {
  ReportGroupSet empty;
  EXPECT_FALSE(empty.selected_group().has_value());
  EXPECT_TRUE(empty.SelectedGroupItems().empty());
  EXPECT_EQ(empty.GetDuplicateCheckState(), sessions::kUnchecked);
  empty.RaiseCommand(2103, 0, 0, true);  // no callback: nothing to reach

  ReportGroupSet set(Groups("..|x"));
  EXPECT_EQ(set.selected_group(), 0u);
  EXPECT_EQ(set.SelectedGroupItems().size(), 2u);
  set.SelectGroup(1);
  EXPECT_EQ(set.SelectedGroupItems()[0].id, 2000u);
  // SelectGroup stores the index without checking it; the range matters only when the items are
  // read, which then gives an empty list.
  set.SelectGroup(2);
  EXPECT_TRUE(set.SelectedGroupItems().empty());

  std::vector<ReportCommandEvent> events;
  set.SetChangeCallback([&](const ReportCommandEvent& event) { events.push_back(event); });
  set.RaiseCommand(2116, 0, 101, true);
  set.SetChangeCallback(nullptr);
  set.RaiseCommand(2117, 0, 101, false);
  EXPECT_EQ(events, (std::vector<ReportCommandEvent>{{2116, 0, 101, true}}));

  // A language that cannot be resolved throws before the stored locale is touched, so it is still
  // unset afterwards.
  EXPECT_THROW(set.SetSortLanguage(u"not a locale at all", sarnovel::testing::NoVariables()), std::invalid_argument);
  EXPECT_FALSE(set.sort_locale().has_value());
  set.SetSortLanguage(u"cn", sarnovel::testing::NoVariables());
  EXPECT_EQ(set.sort_locale(), u"zh-CN");
}

// The plain state of a group worked out from its items alone.
void CountBeneath(const ReportGroup& group, uint64_t& enabled, uint64_t& checked) {
  if (!group.has_enabled_items) return;
  for (const ReportItem& item : group.items) {
    enabled += item.enabled;
    checked += item.enabled && item.checked;
  }
  for (const ReportGroup& child : group.children) CountBeneath(child, enabled, checked);
}

sessions::ReportCheckState StateFromItems(const ReportGroup& group) {
  uint64_t enabled = 0, checked = 0;
  CountBeneath(group, enabled, checked);
  // The zero test has to come first: a group without enabled items has checked == enabled == 0 and
  // would otherwise read as checked.
  return checked == 0 ? sessions::kUnchecked : checked == enabled ? sessions::kChecked : sessions::kPartlyChecked;
}

// A top-level group's state, once asked, is kept by the set rather than counted again: every
// check operation, rule and sort must leave it as the items say.
TEST(ReportGroupSetTest, TopGroupStatesFollowEveryCheckOperationAndSort) {
  // The seed is fixed, so a failing step and group can be reproduced by running the test again.
  std::mt19937 rng(7);
  std::vector<ReportGroup> groups;
  for (uint64_t g = 0; g < 9; ++g) {
    std::string flags;
    for (size_t i = 1 + rng() % 5; i > 0; --i) flags += ".xdD"[rng() % 4];
    groups.push_back(GroupOf(flags, 100 + g, 1000 * (g + 1)));
    groups.back().name = std::u16string(1, static_cast<char16_t>(u'a' + rng() % 26));
    // Groups 0, 3 and 6 get a child, so a change made beneath it has to show in the state of the
    // top-level group.
    if (g % 3 == 0) groups.back().children.push_back(GroupOf(".x.", 200 + g, 5000 + 10 * g));
    groups.back().RecomputeTotals();
  }
  ReportGroupSet set(std::move(groups));
  set.SetSortLanguage(u"CN", sarnovel::testing::NoVariables());
  for (int step = 0; step < 2000; ++step) {
    // g is a position, so after a sort it can name another group than before. An item of 5 is past
    // the end of every group, and {g, 0} misses where there is no child; such refused calls must
    // leave the states alone too.
    const size_t g = rng() % 9;
    const bool on = rng() % 2 == 0;
    const size_t item = rng() % 6;
    switch (rng() % 11) {
      case 0:
        set.SetAllCheckedPlain(on);
        break;
      case 1:
        set.SetGroupCheckedAt(g, on);
        break;
      case 2:
        set.SetGroupCheckedByPath({g, 0}, on);
        break;
      case 3:
        set.SetMemberCheckedAt(g, item, on);
        break;
      case 4:
        set.SetMemberCheckedByPath({g, 0}, item % 3, on);
        break;
      case 5:
        set.SetMemberCheckedKeepOne(g, item, on);
        break;
      case 6:
        set.SetGroupCheckedKeepOne(g, on);
        break;
      case 7:
        set.SetAllCheckedKeepOne(on);
        break;
      case 8:
        set.SortGroups(rng() % 2 ? ReportSortKey::Name : ReportSortKey::Size, on);
        break;
      default:
        break;  // only asked
    }
    // Reading every group after each step means the kept counts exist from the first step on, and
    // each later operation has to carry them along, moving them with their groups in a sort. An
    // error shows at the step that made it.
    for (size_t i = 0; i < set.groups().size(); ++i)
      ASSERT_EQ(set.CheckStateByPath({i}), StateFromItems(set.groups()[i])) << "step " << step << " group " << i;
  }
}

// A model changes its groups' checks through its own nodes, behind the set's operations.
TEST(ReportGroupSetTest, AModelsOwnCheckChangesShowInTheSetsGroupStates) {
  ReportTreeModel model(Groups("..|x."));
  // Asking both states first matters: it is what would let the set hold on to counts that the
  // model's own changes then leave behind.
  EXPECT_EQ(model.CheckStateByPath({0}), sessions::kUnchecked);
  EXPECT_EQ(model.CheckStateByPath({1}), sessions::kPartlyChecked);
  ASSERT_TRUE(model.ToggleCheckAtRow(0));  // the first group's line
  EXPECT_EQ(model.CheckStateByPath({0}), sessions::kChecked);
  model.SetAllChecked(false);
  EXPECT_EQ(model.CheckStateByPath({1}), sessions::kUnchecked);
}

}  // namespace
}  // namespace sarnovel::report
