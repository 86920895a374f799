/*
 * Feeds handmade records to the item, totals, lookup and report-building code and compares the
 * results with figures worked out by hand. The helpers fill in ordinary records, and each test
 * changes only the fields its case is about. The junk builder's result is rendered as text, so one
 * comparison covers nesting, order, sums and flags together.
 */
#include "app/sessions/report_model.h"

#include <gtest/gtest.h>

#include "app/sessions/duplicate_report.h"
#include "app/sessions/junk_report.h"
#include "app/sessions/testing/session_test_support.h"

namespace sarnovel::sessions {
namespace {

using testing::U8;

// The values sit on both sides of each unit's edge: 1023 is still bytes and 1024 is 1 KB, 1048575
// is 1023 KB and 1048576 is 1 MB. 1610612736 shows that halves are cut off, and the largest 64-bit
// value, shifted right by 30, is 17179869183.
TEST(ReportModelTest, IntegerSizeTexts) {
  const std::pair<uint64_t, const char16_t*> cases[] = {
      {0, u"0 B"},        {1023, u"1023 B"},        {1024, u"1 KB"},       {1048575, u"1023 KB"},
      {1048576, u"1 MB"}, {1073741823, u"1023 MB"}, {1610612736, u"1 GB"}, {UINT64_MAX, u"17179869183 GB"},
  };
  for (const auto& [size, text] : cases) {
    SCOPED_TRACE(size);
    EXPECT_EQ(FormatReportSize(size), text);
  }
}

// Path and name end in the last digit of the row id, so row 41 is f1 and rows ten apart share a
// path. Records start selected here, unlike a default ReportRecord, so a test has to clear the
// flag to get an unchecked item.
ReportRecord FileRecord(uint64_t row_id, uint64_t group, uint64_t size, bool cleanable = true, bool cleaned = false) {
  ReportRecord r;
  r.row_id = row_id;
  r.group_id = group;
  r.row_kind = SN_ROW_JUNK_FILE;
  r.texts = ReportTexts(u"/h/c/f" + std::u16string(1, static_cast<char16_t>(u'0' + row_id % 10)),
                        u"f" + std::u16string(1, static_cast<char16_t>(u'0' + row_id % 10)),
                        u"Page_JunkFiles_Report_Category_SystemCaches", u"Page_JunkFiles_Report_Cache");
  r.size = size;
  r.cleanable = cleanable;
  r.cleaned = cleaned;
  r.default_selected = true;
  return r;
}

TEST(ReportModelTest, ItemFromRecord) {
  struct Case {
    const char* name;
    bool cleanable, cleaned, checked_arg;
    bool enabled, checked;
  };
  // The last two cases separate the flags: a cleaned row loses its tick and is disabled, while a
  // row that is merely not cleanable is disabled but keeps its tick.
  const Case cases[] = {
      {"plain, checked", true, false, true, true, true},
      {"plain, unchecked", true, false, false, true, false},
      {"cleaned wins over checked", true, true, true, false, false},
      {"not cleanable but checked", false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportItem item = MakeReportItem(FileRecord(41, 3, 2048, c.cleanable, c.cleaned), c.checked_arg);
    EXPECT_EQ(item.id, 42u);
    EXPECT_EQ(item.name, u"f1");
    EXPECT_EQ(item.path, u"/h/c/f1");
    EXPECT_EQ(item.icon_path, u"/h/c/f1");
    EXPECT_EQ(item.size_text, u"2 KB");
    EXPECT_EQ(item.detail, u"Page_JunkFiles_Report_Cache");
    EXPECT_EQ(item.size, 2048u);
    EXPECT_EQ(item.icon_id, kFileIcon);
    EXPECT_EQ(item.enabled, c.enabled);
    EXPECT_EQ(item.checked, c.checked);
    EXPECT_EQ(item.command, kReportItemCommand);
  }
}

// The row's size is signed and the record's is not, so -5 has to become 0; a plain conversion
// would wrap to a huge number. The other fields get distinct values, so two swapped in the copy
// would show.
TEST(ReportModelTest, RecordFromRowKeepsTextsAndClampsNegativeSize) {
  NativeReportRow row;
  row.texts = ReportTexts(u"/p", u"n", u"k", u"d");
  row.size = -5;
  row.row_id = 7;
  row.group_id = 8;
  row.parent_group_id = 9;
  row.row_kind = SN_ROW_DUPLICATE_FILE;
  row.cleaned = true;
  row.cleanable = false;
  row.default_selected = true;
  row.file_type = SN_TYPE_IMAGES;
  row.modified_ticks = 11;
  const ReportRecord r = ToReportRecord(row);
  EXPECT_EQ(r.size, 0u);
  // Joining the four one-letter texts checks in one step that each landed in its own place.
  EXPECT_EQ(r.texts.path() + r.texts.name() + r.texts.category() + r.texts.detail(), u"/pnkd");
  EXPECT_EQ(r.row_id, 7u);
  EXPECT_EQ(r.group_id, 8u);
  EXPECT_EQ(r.parent_group_id, 9u);
  EXPECT_EQ(r.row_kind, SN_ROW_DUPLICATE_FILE);
  EXPECT_TRUE(r.cleaned);
  EXPECT_FALSE(r.cleanable);
  EXPECT_TRUE(r.default_selected);
  EXPECT_EQ(r.file_type, SN_TYPE_IMAGES);
  EXPECT_EQ(r.modified_ticks, 11u);
  row.size = 12;
  EXPECT_EQ(ToReportRecords({row, row})[1].size, 12u);
  // A fresh record can be cleaned but is not selected, so code that fills one in has to ask for
  // selection.
  const ReportRecord defaults;
  EXPECT_TRUE(defaults.cleanable);
  EXPECT_FALSE(defaults.cleaned);
  EXPECT_FALSE(defaults.default_selected);
  EXPECT_EQ(defaults.file_type, SN_TYPE_OTHER);
}

// Worked from the bottom: 2000, then 100 + 100 + 2000 = 2200, then 100 + 2200 + 0 = 2300, which is
// cut to 2 KB. Disabled items count towards the size but not towards the enabled flag.
TEST(ReportModelTest, TotalsCountEveryLevelAndCollapse) {
  ReportGroup top;
  top.id = 1;
  ReportGroup middle;
  middle.id = 2;
  ReportGroup bottom;
  bottom.id = 3;
  ReportItem disabled;
  disabled.size = 100;
  disabled.enabled = false;
  ReportItem enabled;
  enabled.size = 2000;
  top.items = {disabled};
  middle.items = {disabled, disabled};
  bottom.items = {enabled};
  // Groups hold their children by value, so each level must be complete before it is copied into
  // its parent. Later changes to `bottom` or `middle` would not reach `top`.
  middle.children = {bottom};
  // A default group starts expanded and with enabled items, so finding both false afterwards shows
  // that the recomputation reset them.
  top.children = {middle, ReportGroup{}};
  top.RecomputeTotals();
  EXPECT_EQ(top.size, 2300u);
  EXPECT_EQ(top.size_text, u"2 KB");
  EXPECT_TRUE(top.has_enabled_items);  // only two levels down
  EXPECT_FALSE(top.expanded);
  EXPECT_EQ(top.children[0].size, 2200u);
  EXPECT_FALSE(top.children[0].expanded);
  EXPECT_EQ(top.children[0].children[0].size, 2000u);
  const ReportGroup& empty = top.children[1];
  EXPECT_EQ(empty.size, 0u);
  EXPECT_EQ(empty.size_text, u"0 B");
  EXPECT_FALSE(empty.has_enabled_items);
  EXPECT_FALSE(empty.expanded);

  // The vector holds a copy of `top`, so the expected address is taken inside `tree`.
  std::vector<ReportGroup> tree = {top};
  EXPECT_EQ(FindReportGroup(tree, 3), &tree[0].children[0].children[0]);
  EXPECT_EQ(FindReportGroup(tree, 9), nullptr);
  std::vector<ReportGroup> none;
  EXPECT_EQ(FindReportGroup(none, 0), nullptr);
}

// Keys must match exactly: the lower-case form and an unknown key come back unchanged with the
// file icon. Having a display text does not bring an icon of its own, as the two plain cache keys
// show.
TEST(ReportModelTest, JunkCategoryTextsAndIcons) {
  const struct {
    const char16_t* key;
    const char16_t* text;
    uint32_t icon;
  } cases[] = {
      {u"Page_JunkFiles_Report_Category_SystemCaches", u"系统缓存", 3},
      {u"Page_JunkFiles_Report_Category_Downloads", u"下载", 8},
      {u"Page_JunkFiles_Report_Category_EdgeCache", u"Edge缓存", 11},
      {u"Page_JunkFiles_Report_Cache", u"缓存", 1},
      {u"Page_JunkFiles_Report_OfficeCache", u"Office缓存", 1},
      {u"page_junkfiles_report_cache", u"page_junkfiles_report_cache", 1},
      {u"Unknown_Key", u"Unknown_Key", 1},
      {u"", u"", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.key));
    EXPECT_EQ(JunkCategoryDisplayName(c.key), c.text);
    EXPECT_EQ(JunkCategoryIconId(c.key), c.icon);
  }
}

// A header describes a group, not a file: it carries the shared header row id, its folder in the
// path text and its key in the category text.
ReportRecord Header(uint64_t group, uint64_t parent, const char16_t* key, const char16_t* folder) {
  ReportRecord r;
  r.row_id = SN_HEADER_ROW_ID;
  r.group_id = group;
  r.parent_group_id = parent;
  r.row_kind = SN_ROW_GROUP_HEADER;
  r.texts = ReportTexts(folder, u"", key);
  r.cleanable = false;
  return r;
}

// One line per group and item, indented by depth.
void Dump(const std::vector<ReportGroup>& groups, int depth, std::string& out) {
  for (const ReportGroup& g : groups) {
    // The word "open" is printed only for an expanded group, so its absence from the expected text
    // checks that every group ended collapsed.
    out += std::string(depth * 2, ' ') + "G" + std::to_string(g.id) + " " + U8(g.name) +
           " icon=" + std::to_string(g.icon_id) + " detail=" + U8(g.detail) + " size=" + U8(g.size_text) +
           (g.has_enabled_items ? " enabled" : " disabled") + (g.expanded ? " open" : "") + "\n";
    for (const ReportItem& i : g.items) {
      out += std::string(depth * 2 + 2, ' ') + "#" + std::to_string(i.id) + " " + U8(i.name) + " " + U8(i.detail) +
             " " + U8(i.size_text) + (i.checked ? " [x]" : " [ ]") + (i.enabled ? "" : " off") + "\n";
    }
    Dump(g.children, depth + 1, out);
  }
}

// Groups appear in the order in which their ids first arrive, from a header or from a file row. A
// parent counts only if it is already known at that moment, and the nesting is not revised later.
TEST(ReportModelTest, JunkBuilderKeepsArrivalOrderAndAwkwardParents) {
  const char16_t* kSys = u"Page_JunkFiles_Report_Category_SystemCaches";
  const char16_t* kDl = u"Page_JunkFiles_Report_Category_Downloads";
  std::vector<ReportRecord> records;
  // A header without any files still yields a group, shown as 0 B and disabled.
  records.push_back(Header(0, 0, kSys, u""));
  records.push_back(Header(1, 0, kSys, u"/h/.cache/thumbnails"));
  records.back().parent_group_id = 0;  // 0 means none: a top-level group
  records.push_back(FileRecord(0, 1, 10));
  // A child arriving before its parent stays at the top level.
  ReportRecord orphan = FileRecord(1, 7, 20);
  // Group 5 is unknown at this point, so group 7 becomes a top-level group named by the row's own
  // category. The header for 5 that follows does not pull it in.
  orphan.parent_group_id = 5;
  orphan.texts = ReportTexts(orphan.texts.path(), orphan.texts.name(), u"Custom_Key", orphan.texts.detail());
  records.push_back(orphan);
  records.push_back(Header(5, 0, kDl, u""));
  ReportRecord download = FileRecord(2, 5, 30);
  download.default_selected = false;
  // The row's category differs from the header's key, yet group 5 keeps the header's name; the
  // detail key is translated for the item.
  download.texts = ReportTexts(download.texts.path(), download.texts.name(), download.texts.category(), kDl);
  records.push_back(download);
  records.push_back(FileRecord(3, 1, 4096, true, true));  // already cleaned
  // This row and the duplicate after it name a valid group but are not junk rows, so neither #5
  // nor #6 appears and their bytes are not counted.
  ReportRecord large = FileRecord(4, 1, 5);
  large.row_kind = SN_ROW_LARGE_FILE;
  records.push_back(large);
  ReportRecord dup = FileRecord(5, 1, 5);
  dup.row_kind = SN_ROW_DUPLICATE_FILE;
  records.push_back(dup);
  // A nested group under a known parent, and a later header overwriting the folder.
  records.push_back(Header(6, 5, kDl, u"/h/Downloads"));
  records.push_back(FileRecord(6, 6, 1));
  records.push_back(Header(6, 5, kDl, u"/h/Downloads2"));
  // An empty folder does not erase a known one, so the detail stays /h/Downloads2.
  records.push_back(Header(6, 5, kDl, u""));
  std::string dump;
  // G1 is 10 + 4096 = 4106 bytes, cut to 4 KB, with the cleaned file included. G5 is 30 plus the 1
  // of its sub-group, so 31 B.
  Dump(BuildJunkReportGroups(records), 0, dump);
  EXPECT_EQ(dump,
            "G0 系统缓存 icon=3 detail= size=0 B disabled\n"
            "G1 系统缓存 icon=3 detail=/h/.cache/thumbnails size=4 KB enabled\n"
            "  #1 f0 缓存 10 B [x]\n"
            "  #4 f3 缓存 4 KB [ ] off\n"
            "G7 Custom_Key icon=1 detail= size=20 B enabled\n"
            "  #2 f1 缓存 20 B [x]\n"
            "G5 下载 icon=8 detail= size=31 B enabled\n"
            "  #3 f2 下载 30 B [ ]\n"
            "  G6 下载 icon=8 detail=/h/Downloads2 size=1 B enabled\n"
            "    #7 f6 缓存 1 B [x]\n");
  EXPECT_TRUE(BuildJunkReportGroups({}).empty());
}

// Rows of sets 0 and 9 arrive interleaved; each set must gather its own members, and the sets keep
// the order of their first rows.
TEST(ReportModelTest, DuplicateGroupsCollectScatteredMembers) {
  std::vector<ReportRecord> records;
  // The detail text holds the set's key, which the builder moves to `group_key` while leaving the
  // items' detail empty. Members of set 0 have 1048576 bytes each, the others 7.
  auto member = [](uint64_t row, uint64_t group, const char16_t* path, const char16_t* name, bool cleaned) {
    ReportRecord r;
    r.row_id = row;
    r.group_id = group;
    r.row_kind = SN_ROW_DUPLICATE_FILE;
    r.texts = ReportTexts(path, name, group == 0 ? u"a.bin" : u"x.iso", group == 0 ? u"1048576 key-a" : u"7 key-x");
    r.size = group == 0 ? 1048576 : 7;
    r.cleaned = cleaned;
    return r;
  };
  records.push_back(member(0, 0, u"/d/a.bin", u"a.bin", false));
  records.push_back(member(1, 9, u"/d/x.iso", u"x.iso", false));
  // A cleaned member still counts: the set has three files and 3 * 1048576 = 3145728 bytes, but
  // this item is disabled.
  records.push_back(member(2, 0, u"/e/a copy.bin", u"a copy.bin", true));
  // A junk row with the id of set 0; if it were taken in, the set would show four files and 4 MB.
  ReportRecord junk = member(3, 0, u"/j", u"j", false);
  junk.row_kind = SN_ROW_JUNK_FILE;
  records.push_back(junk);
  records.push_back(member(4, 9, u"/e/x.iso", u"x.iso", false));
  records.push_back(member(5, 0, u"/f/a.bin", u"a.bin", false));
  const auto groups = BuildDuplicateReportGroups(records);
  ASSERT_EQ(groups.size(), 2u);
  const DuplicateReportGroup& a = groups[0];
  EXPECT_EQ(a.id, 0u);
  EXPECT_EQ(a.name, u"a.bin");
  EXPECT_EQ(a.path, u"/d/a.bin");
  EXPECT_EQ(a.group_key, u"1048576 key-a");
  EXPECT_EQ(a.size, 3145728u);
  EXPECT_EQ(a.size_text, u"3 MB");
  EXPECT_EQ(a.detail, u"3 MB，3 个文件");
  EXPECT_EQ(a.icon_id, kFileIcon);
  EXPECT_FALSE(a.expanded);
  EXPECT_TRUE(a.has_enabled_items);
  ASSERT_EQ(a.items.size(), 3u);
  EXPECT_EQ(a.items[1].path, u"/e/a copy.bin");
  EXPECT_FALSE(a.items[1].enabled);
  for (const auto& i : a.items) {
    EXPECT_FALSE(i.checked);
    EXPECT_TRUE(i.detail.empty());
  }
  EXPECT_EQ(groups[1].detail, u"14 B，2 个文件");
  // With only a foreign row there is no group at all, not an empty one.
  EXPECT_TRUE(BuildDuplicateReportGroups({junk}).empty());
}

}  // namespace
}  // namespace sarnovel::sessions
