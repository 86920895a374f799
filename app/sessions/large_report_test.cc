/*
 * Checks the large-file report from scan records through filters, totals and sorting to check
 * marks, using small hand-made entry lists. Sizes and ages sit on or near the engine's limits, so
 * a shifted limit changes an expected id list or sum. Within a test the model carries its filter,
 * order and marks from one step to the next, so the expectations depend on the order of the
 * statements. Ids are compared in sequence, which also verifies that engine order survives where
 * it should.
 */
#include "app/sessions/large_report.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/foundation/testing/fake_environment.h"
#include "app/sessions/local_now_ticks.h"
#include "app/sessions/testing/session_test_support.h"

namespace sarnovel::sessions {
namespace {

using testing::U8;

constexpr uint64_t kGiB = 1073741824;
// 86,400 seconds of 10,000,000 ticks each, so one tick is 100 nanoseconds.
constexpr uint64_t kDay = 864000000000;  // engine ticks

LargeReportEntry Entry(uint64_t id, const char16_t* name, uint64_t size, const char16_t* type_text,
                       uint64_t modified_ticks, bool enabled = true, bool checked = false) {
  LargeReportEntry e;
  e.item.id = id;
  e.item.name = name;
  // The path ends in the name, so an entry with an unknown type text can still be classified by
  // the extension given in its name.
  e.item.path = std::u16string(u"/d/") + name;
  e.item.size = size;
  e.item.enabled = enabled;
  e.item.checked = checked;
  e.type_text = type_text;
  e.modified_ticks = modified_ticks;
  return e;
}

std::vector<uint64_t> Ids(const std::vector<LargeReportEntry>& entries) {
  std::vector<uint64_t> ids;
  for (const auto& e : entries) ids.push_back(e.item.id);
  return ids;
}

class LargeReportTest : public ::testing::Test {
 protected:
  // Read once per test object, so entry ages and the filter calls of a test are measured from the
  // same instant.
  const uint64_t now_ = LocalNowTicks();
};

TEST_F(LargeReportTest, EntriesFromLargeRowsOnly) {
  std::vector<ReportRecord> records(3);
  for (uint64_t i = 0; i < 3; ++i) {
    records[i].row_id = i;
    records[i].row_kind = SN_ROW_LARGE_FILE;
    records[i].texts =
        ReportTexts(u"/d/f" + std::u16string(1, u'0' + i), u"f" + std::u16string(1, u'0' + i), u"", u"detail");
    records[i].size = 11 << 20;
    // Types 0, 1 and 9: the last lies outside the table and must come out as "其他".
    records[i].file_type = static_cast<sn_file_type>(i == 2 ? 9 : i);
    records[i].modified_ticks = 1234;
  }
  records.push_back(records[0]);
  // A copy of a valid row that differs only in kind, so the kind alone must keep it out of the
  // result.
  records.back().row_kind = SN_ROW_JUNK_FILE;
  // Expected below as a disabled entry: a cleaned row stays in the report but cannot be checked.
  records[1].cleaned = true;
  const auto entries = BuildLargeReportEntries(records);
  ASSERT_EQ(entries.size(), 3u);
  // The item id is the row id plus one: row 0 becomes id 1.
  EXPECT_EQ(entries[0].item.id, 1u);
  EXPECT_EQ(entries[0].type_text, u"压缩包");
  EXPECT_EQ(entries[1].type_text, u"文档");
  EXPECT_EQ(entries[2].type_text, u"其他");
  EXPECT_FALSE(entries[1].item.enabled);
  EXPECT_FALSE(entries[0].item.checked);
  EXPECT_EQ(entries[0].item.detail, u"detail");
  EXPECT_EQ(entries[0].modified_ticks, 1234u);
}

TEST_F(LargeReportTest, FiltersAtTheirEdges) {
  // The three ages of 400, 60 and 2 days fall differently under the date filters: code 10 takes
  // only the oldest, 11 the two older ones, 12 only the newest.
  const uint64_t old = now_ - 400 * kDay;
  const uint64_t recent = now_ - 2 * kDay;
  const uint64_t month_ago = now_ - 60 * kDay;
  LargeReportModel model({
      Entry(1, u"gib.zip", kGiB, u"压缩包", old),  // exactly 1 GiB: no size class
      Entry(2, u"huge.doc", kGiB + 1, u"文档", recent, true, true),
      Entry(3, u"med.png", 536870913, u"图片", month_ago),
      Entry(4, u"edge.mp4", 536870912, u"媒体文件", recent),        // passes no size filter
      Entry(5, u"media2", 524288000, u"媒体", recent, true, true),  // "媒体" is media
      Entry(6, u"x.7z", 524288001, u"", old),                       // type from the extension
      Entry(7, u"other.bin", 11 << 20, u"其他", month_ago, false, true),
  });
  const struct {
    LargeReportFilter filter;
    // Codes 13 and -1 at the end of the table are outside the known range and must let all seven
    // entries through.
    std::vector<uint64_t> ids;  // in engine order
  } cases[] = {
      {0, {1, 2, 3, 4, 5, 6, 7}},
      {1, {2, 5, 7}},
      {2, {1, 6}},
      {3, {2}},
      {4, {3}},
      {5, {4, 5}},
      {6, {7}},
      {7, {2}},
      {8, {3}},
      {9, {5, 6, 7}},
      {10, {1, 6}},
      {11, {1, 3, 6, 7}},
      {12, {2, 4, 5}},
      {13, {1, 2, 3, 4, 5, 6, 7}},
      {-1, {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    model.filter = c.filter;
    std::vector<uint64_t> ids;
    for (const auto& e : model.entries()) {
      if (model.MatchesFilter(e, now_)) ids.push_back(e.item.id);
    }
    EXPECT_EQ(ids, c.ids);
  }

  // Filter 2 passes entries 1 and 6, both unchecked, so the selected total is 0 while the other
  // totals still cover the whole report.
  model.filter = 2;
  const LargeReportSummary s = model.Summarize(now_);
  const uint64_t all = kGiB + kGiB + 1 + 536870913 + 536870912 + 524288000 + 524288001 + (11 << 20);
  EXPECT_EQ(s[0], all);
  EXPECT_EQ(s[1], 0u);  // checked entries, but none of them passes filter 2
  // Entry 6 has an empty type text and is counted as an archive through its .7z extension.
  EXPECT_EQ(s[2], kGiB + 524288001);
  EXPECT_EQ(s[3], kGiB + 1);
  EXPECT_EQ(s[4], 536870913u);
  EXPECT_EQ(s[5], 536870912u + 524288000u);
  EXPECT_EQ(s[6], uint64_t{11} << 20);
  EXPECT_EQ(s[7], kGiB + 1);
  // Entries 3, 4 and 6. Filter 8 passes only entry 3, so the bucket limits behind the totals
  // differ from those of the size filter.
  EXPECT_EQ(s[8], 536870913u + 536870912u + 524288001u);  // 1 GiB and 524288000 count nowhere
  // Only entry 7; entry 5 passes filter 9 but is in no bucket total.
  EXPECT_EQ(s[9], uint64_t{11} << 20);
  EXPECT_EQ(s[10], kGiB + 524288001);
  // Entries 1, 3, 6 and 7: the 400-day entries count here as well as in the total for code 10.
  EXPECT_EQ(s[11], kGiB + 536870913 + 524288001 + (11 << 20));
  EXPECT_EQ(s[12], kGiB + 1 + 536870912 + 524288000);
  model.filter = 1;
  // Entries 2, 5 and 7; the last is disabled, yet its check mark still counts.
  EXPECT_EQ(model.Summarize(now_)[1], kGiB + 1 + 524288000 + (11 << 20));
  // 13 is the first code past the array, so this and -1 test both bounds.
  EXPECT_EQ(SummaryValue(s, 13), 0u);
  EXPECT_EQ(SummaryValue(s, -1), 0u);
  EXPECT_EQ(SummaryValue(s, 12), s[12]);
  EXPECT_EQ(SizeFilterMode(8), 2u);
  EXPECT_EQ(DateFilterMode(12), 3u);
  EXPECT_EQ(SizeFilterMode(10), 0u);
}

TEST_F(LargeReportTest, StableSortsBySizeAndName) {
  LargeReportModel model({
      Entry(1, u"中文", 100, u"其他", now_),
      Entry(2, u"b", 300, u"其他", now_),
      Entry(3, u"阿", 100, u"其他", now_),
      Entry(4, u"A", 300, u"其他", now_),
      Entry(5, u"a", 100, u"其他", now_),
  });
  EXPECT_EQ(model.sort_key(), 0u);
  EXPECT_EQ(model.descending(), 1u);
  EXPECT_EQ(model.sort_locale(), u"zh-CN");
  // The sizes are 100, 300, 100, 300, 100, so the order within each size shows whether the sort is
  // stable.
  EXPECT_EQ(Ids(model.FilteredSorted(now_)), (std::vector<uint64_t>{2, 4, 1, 3, 5}));
  model.SetSort(0, false);
  EXPECT_EQ(Ids(model.FilteredSorted(now_)), (std::vector<uint64_t>{1, 3, 5, 2, 4}));
  model.SetSort(1, false);
  const auto by_name = model.FilteredSorted(now_);
  std::vector<std::string> names;
  for (const auto& e : by_name) names.push_back(U8(e.item.name));
  // zh-CN puts Han first, in pinyin order (阿 a before 中 zhong), then Latin, lower case first.
  EXPECT_EQ(names, (std::vector<std::string>{"阿", "中文", "a", "A", "b"}));
  model.SetSort(1, true);
  // The five names are all different, so this is the exact reverse of the ascending order 3, 1, 5,
  // 4, 2.
  EXPECT_EQ(Ids(model.FilteredSorted(now_)), (std::vector<uint64_t>{2, 4, 5, 1, 3}));
  // Equal names keep engine order in both directions.
  LargeReportModel twins({Entry(1, u"same", 1, u"", now_), Entry(2, u"same", 2, u"", now_)});
  // The sizes differ while the names match, so a fallback to size would show: largest first would
  // give 2, 1.
  twins.SetSort(1, true);
  EXPECT_EQ(Ids(twins.FilteredSorted(now_)), (std::vector<uint64_t>{1, 2}));
  twins.SetSort(1, false);
  EXPECT_EQ(Ids(twins.FilteredSorted(now_)), (std::vector<uint64_t>{1, 2}));

  // A new report resets the filter and the order, not the locale.
  model.SetSortLanguage(u"EN", sarnovel::testing::NoVariables());
  model.filter = 3;
  model.SetEntries({Entry(9, u"z", 1, u"", now_)});
  EXPECT_EQ(model.filter, 0);
  EXPECT_EQ(model.sort_key(), 0u);
  EXPECT_EQ(model.descending(), 1u);
  // The code was set as "EN" and is held as "en", so the model stores the resolved locale, not the
  // text it was given.
  EXPECT_EQ(model.sort_locale(), u"en");
  EXPECT_THROW(model.SetSortLanguage(u"xx-QQ", sarnovel::testing::NoVariables()), std::invalid_argument);
  // The failed call must leave the earlier locale in place.
  EXPECT_EQ(model.sort_locale(), u"en");
}

TEST_F(LargeReportTest, CheckOperationsAndTriState) {
  LargeReportModel model({
      Entry(1, u"a", 10, u"压缩包", now_),
      Entry(2, u"b", 20, u"压缩包", now_, false, false),
      Entry(3, u"c", 30, u"文档", now_, true, true),
      Entry(1, u"dup-id", 40, u"文档", now_),
  });
  // Entries a, c and dup-id are enabled and only c is checked: one of three.
  EXPECT_EQ(model.CheckStateOfFiltered(now_), kPartlyChecked);
  EXPECT_FALSE(model.SetCheckedById(99, true));
  EXPECT_FALSE(model.SetCheckedById(2, true));  // disabled
  EXPECT_FALSE(model.entries()[1].item.checked);
  EXPECT_TRUE(model.SetCheckedById(1, true));  // the first entry with the id only
  EXPECT_TRUE(model.entries()[0].item.checked);
  EXPECT_FALSE(model.entries()[3].item.checked);

  model.filter = 1;
  // Entries a and c pass and are checked already; the second entry with id 1 is unchecked, so the
  // filter leaves it out.
  model.SetCheckedForFiltered(true, now_);  // nothing unchecked passes "selected"
  EXPECT_FALSE(model.entries()[3].item.checked);
  EXPECT_EQ(model.CheckStateOfFiltered(now_), kChecked);
  // Each entry leaves the filter as it is unchecked, so this must clear both in one pass.
  model.SetCheckedForFiltered(false, now_);
  for (const auto& e : model.entries()) EXPECT_FALSE(e.item.checked);
  EXPECT_EQ(model.CheckStateOfFiltered(now_), kUnchecked);  // nothing passes now

  model.filter = 2;  // archives: one enabled entry, one disabled
  model.SetCheckedForFiltered(true, now_);
  EXPECT_TRUE(model.entries()[0].item.checked);
  EXPECT_FALSE(model.entries()[1].item.checked);
  // The disabled archive is unchecked but not counted, so one of one gives fully checked.
  EXPECT_EQ(model.CheckStateOfFiltered(now_), kChecked);
  model.filter = 0;
  // The same marks under filter 0: one of three enabled entries is checked.
  EXPECT_EQ(model.CheckStateOfFiltered(now_), kPartlyChecked);
  LargeReportModel empty;
  EXPECT_EQ(empty.CheckStateOfFiltered(now_), kUnchecked);
  LargeReportModel disabled({Entry(1, u"a", 1, u"", now_, false, true)});
  // The only entry is checked but disabled, so nothing counts and the state is unchecked.
  EXPECT_EQ(disabled.CheckStateOfFiltered(now_), kUnchecked);
}

}  // namespace
}  // namespace sarnovel::sessions
