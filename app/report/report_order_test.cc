/*
 * Exercises the report ordering at three levels: the case-blind name comparison and the item
 * comparator are called directly on pairs, while the group order is observed through
 * ReportGroupSet. A group case sets the sort language first, then the selection, then sorts, and
 * reads back the ids and the selected index, because a sort has to carry the selection along with
 * its group. The length tests hand the set a name check of their own, which reports huge lengths
 * for two marker names and so reaches the comparison limit with short strings.
 */
#include "app/report/report_order.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/foundation/testing/fake_environment.h"
#include "app/report/report_group_set.h"
#include "app/sessions/report_sort.h"

namespace sarnovel::report {
namespace {

using sessions::ReportGroup;
using sessions::ReportItem;

TEST(ReportOrderTest, CaseBlindNamesFoldAsciiLettersOnly) {
  struct Case {
    std::u16string a, b;
    int expected;
  } cases[] = {
      {u"abc", u"ABC", 0},
      {u"ab", u"abc", -1},
      {u"abc", u"ab", 1},
      {u"", u"", 0},
      {u"", u"a", -1},
      {u"b", u"A", 1},
      // Letters fold down: '[' (0x5B) and '_' (0x5F) sort before any letter.
      {u"[", u"A", -1},
      {u"_x", u"Ax", -1},
      // Beyond ASCII nothing folds: U+00C4 against U+00E4 stays a difference.
      {u"\u00c4", u"\u00e4", -1},
      // Code units compare unsigned: U+FF21 sorts after every ASCII letter.
      {u"\xff21", u"a", 1},
  };
  // Each pair is compared both ways round, so a result that depends on argument order fails; for
  // equal names the expected 0 is its own negation.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(CompareNamesIgnoringAsciiCase(c.a, c.b), c.expected);
    EXPECT_EQ(CompareNamesIgnoringAsciiCase(c.b, c.a), -c.expected);
  }
}

TEST(ReportOrderTest, ItemOrderBreaksTiesById) {
  auto item = [](uint64_t id, std::u16string name, uint64_t size) {
    ReportItem out;
    out.id = id;
    out.name = std::move(name);
    out.size = size;
    return out;
  };
  // a and b tie on size (5) and, once case is folded, on name; their ids 2 and 1 run against the
  // order in which they are declared. c differs from both in size and name.
  const ReportItem a = item(2, u"Same", 5), b = item(1, u"same", 5), c = item(3, u"other", 9);
  EXPECT_TRUE(ReportItemOrder(ReportSortKey::Size, false)(b, a));
  // Descending reverses the tie-break as well: with sizes 5 and 5, id 2 now comes before id 1.
  EXPECT_TRUE(ReportItemOrder(ReportSortKey::Size, true)(a, b));
  // 9 against 5 settles it, so the larger id of c plays no part.
  EXPECT_TRUE(ReportItemOrder(ReportSortKey::Size, true)(c, a));
  EXPECT_TRUE(ReportItemOrder(ReportSortKey::Name, false)(b, a));
  // "other" sorts before "same" although id 3 is the largest: the id counts after the names
  // compare equal.
  EXPECT_TRUE(ReportItemOrder(ReportSortKey::Name, false)(c, a));
  // An element must not come before itself; a comparator that returned true here would break the
  // precondition of the standard sorts.
  EXPECT_FALSE(ReportItemOrder(ReportSortKey::Name, false)(a, a));
}

ReportGroup Group(uint64_t id, std::u16string name, uint64_t size) {
  ReportGroup group;
  group.id = id;
  group.name = std::move(name);
  group.size = size;
  return group;
}

std::vector<uint64_t> Ids(const ReportGroupSet& set) {
  std::vector<uint64_t> ids;
  for (const ReportGroup& group : set.groups()) ids.push_back(group.id);
  return ids;
}

TEST(ReportOrderTest, SortGroupsOrdersAndKeepsTheSelection) {
  const std::vector<ReportGroup> sizes = {Group(1, u"a", 1), Group(2, u"b", 3), Group(3, u"c", 2)};
  const std::vector<ReportGroup> tied = {Group(2, u"x", 7), Group(1, u"y", 7)};
  const std::vector<ReportGroup> cased = {Group(5, u"abc", 1), Group(3, u"ABC", 2), Group(4, u"ab", 3)};
  // Id 2 stands first on purpose: a tie broken by id would give {1, 2} ascending, so the expected
  // {2, 1} shows that equal names under a locale leave the input order alone.
  const std::vector<ReportGroup> same = {Group(2, u"Same", 1), Group(1, u"Same", 2)};
  const std::vector<ReportGroup> chinese = {Group(1, u"中", 1), Group(2, u"阿", 2)};
  struct Case {
    const char* name;
    std::vector<ReportGroup> groups;
    std::u16string language;  // empty: no sort locale
    // An index into the groups before the sort, not an id; selected_after is the index afterwards.
    // With sizes 1, 3, 2 sorted descending the ids become 2, 3, 1, so selected index 0 (id 1)
    // turns into 2.
    std::optional<size_t> selected;
    ReportSortKey key;
    bool descending;
    std::vector<uint64_t> order;
    std::optional<size_t> selected_after;
  } cases[] = {
      {"size ascending", sizes, u"", 0, ReportSortKey::Size, false, {1, 3, 2}, 0},
      {"the selection follows its group", sizes, u"", 0, ReportSortKey::Size, true, {2, 3, 1}, 2},
      {"no selection: the first", sizes, u"", std::nullopt, ReportSortKey::Size, true, {2, 3, 1}, 0},
      {"selection out of range: the first", sizes, u"", 7, ReportSortKey::Size, true, {2, 3, 1}, 0},
      {"equal sizes ascending: smaller id first", tied, u"", 0, ReportSortKey::Size, false, {1, 2}, 1},
      {"equal sizes descending: larger id first", tied, u"", 1, ReportSortKey::Size, true, {2, 1}, 1},
      {"names without a locale: prefix first, case equal, id decides",
       cased,
       u"",
       0,
       ReportSortKey::Name,
       false,
       {4, 3, 5},
       2},
      {"names without a locale, descending", cased, u"", 0, ReportSortKey::Name, true, {5, 3, 4}, 0},
      {"equal names under a locale keep their order", same, u"en", 0, ReportSortKey::Name, false, {2, 1}, 0},
      {"equal names under a locale, descending", same, u"en", 1, ReportSortKey::Name, true, {2, 1}, 1},
      {"a locale is not used for sizes", same, u"en", 0, ReportSortKey::Size, true, {1, 2}, 1},
      {"pinyin order under zh-CN", chinese, u"CN", 0, ReportSortKey::Name, false, {2, 1}, 1},
      {"pinyin order under zh-CN, descending", chinese, u"CN", 0, ReportSortKey::Name, true, {1, 2}, 0},
      {"code units without a locale", chinese, u"", 0, ReportSortKey::Name, false, {1, 2}, 0},
      {"an empty set", {}, u"", std::nullopt, ReportSortKey::Size, true, {}, std::nullopt},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportGroupSet set(c.groups);
    // The language has to be in place before SortGroups, which is where names are compared; cases
    // with an empty language leave the set without a sort locale.
    if (!c.language.empty()) set.SetSortLanguage(c.language, sarnovel::testing::NoVariables());
    set.SelectGroup(c.selected);
    set.SortGroups(c.key, c.descending);
    EXPECT_EQ(Ids(set), c.order);
    EXPECT_EQ(set.selected_group(), c.selected_after);
    set.SortGroups(c.key, c.descending);  // the same choice again changes nothing
    EXPECT_EQ(Ids(set), c.order);
  }
}

// Sorting the groups must leave the order inside each group untouched, for its items and its
// children alike.
TEST(ReportOrderTest, SortGroupsMovesGroupsWhole) {
  std::vector<ReportGroup> groups = {Group(1, u"small", 1), Group(2, u"big", 9)};
  // The ids 30, 10, 20 are in neither ascending nor descending order, and the child sizes 70, 90,
  // 80 are not either, so a sort that reached into the group would move something the checks below
  // look at.
  for (uint64_t id : {30, 10, 20}) {
    ReportItem item;
    item.id = id;
    item.size = id;
    groups[0].items.push_back(item);
    groups[0].children.push_back(Group(id, u"child", 100 - id));
  }
  ReportGroupSet set(std::move(groups));
  set.SortGroups(ReportSortKey::Size, true);
  ASSERT_EQ(Ids(set), (std::vector<uint64_t>{2, 1}));
  // The group with id 1 went from index 0 to index 1, since its size 1 is below 9.
  const ReportGroup& moved = set.groups()[1];
  EXPECT_EQ(moved.items[0].id, 30u);
  EXPECT_EQ(moved.items[2].id, 20u);
  EXPECT_EQ(moved.children[0].id, 30u);
  EXPECT_EQ(moved.children[2].id, 20u);
}

// A readable region the size of the longest names, without memory behind it: the comparison
// limit is checked on real views of 2^31 - 1 and 2^31 units, never on built strings.
const char16_t* LongNameUnits() {
  // Mapped once and kept for the life of the process. 2^31 units of two bytes take 2^32 bytes, and
  // the extra 2 bytes leave room for one more unit; MAP_NORESERVE asks for no swap space to back
  // it.
  static void* region =
      mmap(nullptr, (size_t{1} << 32) + 2, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null, so it is turned into the null that
  // SetUp tests for.
  return region == MAP_FAILED ? nullptr : static_cast<const char16_t*>(region);
}

// Passed to ReportGroupSet as its name check. The two marker names are checked with the length
// they stand for, any other name with its own; the sort itself still compares the short strings.
void CheckStandInNames(std::u16string_view name) {
  if (name == u"at the limit") {
    sessions::CheckReportNameLength(std::u16string_view(LongNameUnits(), 2147483647));
  } else if (name == u"over the limit") {
    sessions::CheckReportNameLength(std::u16string_view(LongNameUnits(), 2147483648));
  } else {
    sessions::CheckReportNameLength(name);
  }
}

class SortLengthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no view is built on a null
    // pointer.
    if (LongNameUnits() == nullptr) GTEST_SKIP() << "no address space for a 2^31-unit view";
  }
};

TEST_F(SortLengthTest, NameOverTheLimitChangesNothing) {
  ReportGroupSet set({Group(1, u"zeta", 1), Group(2, u"over the limit", 2), Group(3, u"alpha", 3)}, &CheckStandInNames);
  set.SetSortLanguage(u"en", sarnovel::testing::NoVariables());
  // Index 2 is the last group, so a selection reset to the first by the failed sort would show.
  set.SelectGroup(2);
  try {
    set.SortGroups(ReportSortKey::Name, false);
    ADD_FAILURE() << "no length error";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "Report name exceeds Windows comparison length");
  }
  // The exception leaves SortGroups with neither the order nor the selection changed: the set is
  // still usable and is sorted by size next.
  EXPECT_EQ(Ids(set), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(set.selected_group(), 2u);

  // The limit applies to locale-aware names alone.
  set.SortGroups(ReportSortKey::Size, true);
  EXPECT_EQ(Ids(set), (std::vector<uint64_t>{3, 2, 1}));
  ReportGroupSet plain({Group(1, u"zeta", 1), Group(2, u"over the limit", 2)}, &CheckStandInNames);
  plain.SortGroups(ReportSortKey::Name, false);
  // The same name check is installed, but no language is set, so nothing throws and "over the
  // limit" simply sorts before "zeta".
  EXPECT_EQ(Ids(plain), (std::vector<uint64_t>{2, 1}));
}

TEST_F(SortLengthTest, NameAtTheLimitSorts) {
  ReportGroupSet set({Group(1, u"zeta", 1), Group(2, u"at the limit", 2), Group(3, u"alpha", 3)}, &CheckStandInNames);
  set.SetSortLanguage(u"en", sarnovel::testing::NoVariables());
  set.SortGroups(ReportSortKey::Name, false);
  // Exactly 2^31 - 1 units is still accepted, and the groups follow their short names: alpha, at
  // the limit, zeta.
  EXPECT_EQ(Ids(set), (std::vector<uint64_t>{3, 2, 1}));
}

}  // namespace
}  // namespace sarnovel::report
