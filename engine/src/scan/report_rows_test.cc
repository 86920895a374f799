/*
 * Checks how rows are appended, shared and read back, on a scan handle built directly on the stack
 * with no scan run. Rows go in through the append functions and are then checked either in the
 * store, under the mutex, or through the row reader with real buffers. The reader takes that mutex
 * itself, so the tests call it only while they hold no lock. Literal counts and lengths below
 * follow from the inputs, so a changed input needs its numbers worked out again.
 */
#include "engine/src/scan/report_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sarnovel::engine {
namespace {

// Has just the four fields a group member must have. Without the optional UTC time and file
// identity, the `requires` branches of AddDuplicateGroupRows drop out and those row fields keep
// their defaults.
struct Member {
  std::u16string path;
  std::u16string name;
  int64_t size;
  uint64_t modified;
};

// Two members of 10 bytes give ids 0 and 1 and 20 reported bytes. The key goes in as 8-bit text
// and must compare equal to its UTF-16 form.
TEST(ReportRows, DuplicateGroupRowsCarryFirstNameAndWidenedKey) {
  sn_product_scan scan;
  const std::vector<Member> members = {{u"/a/x.bin", u"x.bin", 10, 111}, {u"/b/y.bin", u"y.bin", 10, 222}};
  AddDuplicateGroupRows(&scan, 4, "0a1b2c3d|ff", members);
  // An empty group has to return before its first member is read. It adds nothing, so the store
  // stays at two rows.
  AddDuplicateGroupRows(&scan, 5, "k", std::vector<Member>{});
  platform::MutexLock lock(scan.mutex);
  ASSERT_EQ(scan.rows.size(), 2u);
  const auto& second = scan.rows[1];
  EXPECT_EQ(second.text1, u"/b/y.bin");
  EXPECT_EQ(second.name(), u"y.bin");
  EXPECT_EQ(second.text3, u"x.bin");
  EXPECT_EQ(second.text4, u"0a1b2c3d|ff");
  EXPECT_EQ(second.info.row_id, 1u);
  EXPECT_EQ(second.info.group_id, 4u);
  EXPECT_EQ(second.info.kind, SN_ROW_DUPLICATE_FILE);
  EXPECT_EQ(second.info.modified, 222u);
  EXPECT_EQ(second.info.cleanable, 1u);
  // No append step sets this field, so it keeps the zero from the row's value-initialised record.
  EXPECT_EQ(second.info.default_selected, 0u);
  EXPECT_EQ(second.info.file_type, SN_TYPE_OTHER);
  EXPECT_EQ(scan.progress.reported_bytes, 20u);
  EXPECT_EQ(scan.progress.reported_rows, 2u);
  EXPECT_EQ(scan.rows[0].name(), u"x.bin");
  // Tests for shared storage, which equal text alone would not prove.
  EXPECT_TRUE(scan.rows[0].text2.SharesWith(second.text3)) << "the first name is held once";
  EXPECT_TRUE(second.text2.empty()) << "a name that ends the path is read from it";
}

// Reads a row's four texts through the handle's row reader.
std::vector<std::u16string> ReadTexts(sn_product_scan* scan, uint64_t index) {
  // 400 units hold the longest text used here, a 304-character key with its terminator. The helper
  // expects SN_OK, so a longer text would fail the calling test.
  std::vector<std::u16string> out(4, std::u16string(400, u'\0'));
  char16_t* const texts[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
  const uint64_t capacities[4] = {400, 400, 400, 400};
  uint64_t lengths[4] = {};
  uint64_t* const needed[4] = {&lengths[0], &lengths[1], &lengths[2], &lengths[3]};
  sn_report_row_info info{};
  EXPECT_EQ(ProductScanReportRow(scan, index, texts, capacities, needed, &info), SN_OK);
  // The needed length counts the terminator, which is taken off here: a needed length of 6 leaves
  // 5 characters.
  for (int i = 0; i < 4; ++i) out[i].resize(lengths[i] - 1);
  return out;
}

// Lets the store outgrow its reservation many times, then checks that the earliest rows still read
// correctly. Moving rows to a new block must keep their shared texts intact, and each group must
// keep its own key even though the names and sizes repeat.
TEST(ReportRows, GroupsKeepTheirOwnKeyWhileTheStoreGrows) {
  sn_product_scan scan;
  const std::string long_key = "150 " + std::string(300, '7');  // a small file's whole-content key
  const std::vector<Member> a = {{u"/a/1", u"1", 150, 1}, {u"/a/2", u"2", 150, 2}, {u"/a/3", u"3", 150, 3}};
  const std::vector<Member> b = {{u"/b/1", u"1", 150, 1}, {u"/b/2", u"2", 150, 2}};
  ReserveReportRows(&scan, 3);  // too small on purpose: the store must still grow safely
  AddDuplicateGroupRows(&scan, 1, long_key, a);
  AddDuplicateGroupRows(&scan, 2, "150 " + std::string(300, '8'), b);
  for (int i = 0; i < 1000; ++i) AddDuplicateGroupRows(&scan, 3 + i, "9 k" + std::to_string(i), b);

  uint64_t count = 0;
  ProductScanReportCount(&scan, &count);
  // 3 rows of the first group, 2 of the second and 1000 groups of 2 make 2005.
  ASSERT_EQ(count, 2005u);
  const std::u16string wide_a(long_key.begin(), long_key.end());
  for (uint64_t i = 0; i < 5; ++i) {
    const std::vector<std::u16string> texts = ReadTexts(&scan, i);
    const bool in_a = i < 3;
    EXPECT_EQ(texts[0], in_a ? a[i].path : b[i - 3].path);
    EXPECT_EQ(texts[3], in_a ? wide_a : u"150 " + std::u16string(300, u'8')) << i;
  }
  // Index 2004 is the last row, so it belongs to the group added with i = 999.
  EXPECT_EQ(ReadTexts(&scan, 2004)[3], u"9 k999");
  platform::MutexLock lock(scan.mutex);
  // One copy of the key per group, and none shared across groups.
  EXPECT_TRUE(scan.rows[0].text4.SharesWith(scan.rows[2].text4));
  EXPECT_TRUE(scan.rows[3].text4.SharesWith(scan.rows[4].text4));
  EXPECT_FALSE(scan.rows[2].text4.SharesWith(scan.rows[3].text4));
}

// Follows a key stored one byte per character through comparison, substr and the row reader. Byte
// 0xe9 must come out as the single character U+00E9, so the key counts 7 characters and is not
// decoded as UTF-8.
TEST(ReportRows, AGroupKeyHeldAByteACharacterReadsAsItsText) {
  sn_product_scan scan;
  const std::vector<Member> members = {{u"/a/1", u"1", 9, 1}, {u"/a/2", u"2", 9, 1}};
  AddDuplicateGroupRows(&scan, 1, "9 ab|c\xe9", members);  // a byte over 0x7f is its own code point
  SharedText key;
  {
    // The lock covers just this block, because the reader called further down takes the same
    // mutex. The copied key stays usable after the lock is gone.
    platform::MutexLock lock(scan.mutex);
    ASSERT_EQ(scan.rows.size(), 2u);
    key = scan.rows[1].text4;
  }
  EXPECT_TRUE(key.narrow());
  EXPECT_EQ(key, u"9 ab|c\u00e9");
  EXPECT_EQ(key, SharedText(u"9 ab|c\u00e9"));
  EXPECT_FALSE(key == u"9 ab|c\u00e8");
  EXPECT_EQ(key.size(), 7u);
  EXPECT_EQ(key.substr(2, 4), u"ab|c");

  // The two-call rule holds for it as for any text.
  char16_t b1[16], b2[16], b3[16], b4[16];
  b4[0] = u'#';
  uint64_t n4 = 0;
  char16_t* const texts[4] = {b1, b2, b3, b4};
  // The fourth capacity is one short: 7 characters need 8 units with the terminator. The other
  // three texts fit, so the status below comes from the key alone.
  uint64_t capacities[4] = {16, 16, 16, 7};
  uint64_t* const needed[4] = {nullptr, nullptr, nullptr, &n4};
  sn_report_row_info info{};
  EXPECT_EQ(ProductScanReportRow(&scan, 1, texts, capacities, needed, &info), SN_BUFFER_TOO_SMALL);
  EXPECT_EQ(n4, 8u);
  EXPECT_EQ(b4[0], u'#') << "a text that does not fit is not copied";
  capacities[3] = 8;
  EXPECT_EQ(ProductScanReportRow(&scan, 1, texts, capacities, needed, &info), SN_OK);
  EXPECT_EQ(std::u16string(b4), u"9 ab|c\u00e9");
}

// Covers the ways a name is stored. The first row holds its name; the second reads it from offset
// 8 - 5 = 3 of its path; the third's does not end its path, so it is held. The last would start at
// offset 0, which name() takes as unset, so a name equal to the whole path has to be held too.
TEST(ReportRows, RowReaderGivesTheNameWhetherReadFromThePathOrHeld) {
  sn_product_scan scan;
  const std::vector<Member> members = {{u"/a/x.bin", u"x.bin", 1, 1},
                                       {u"/b/y.bin", u"y.bin", 1, 1},
                                       {u"/c/z.bin", u"shown", 1, 1},
                                       {u"/w", u"/w", 1, 1}};
  AddDuplicateGroupRows(&scan, 1, "k", members);
  EXPECT_EQ(ReadTexts(&scan, 0)[1], u"x.bin");
  EXPECT_EQ(ReadTexts(&scan, 1)[1], u"y.bin");
  EXPECT_EQ(ReadTexts(&scan, 2)[1], u"shown") << "a name that does not end the path is held";
  EXPECT_EQ(ReadTexts(&scan, 3)[1], u"/w") << "a name that is the whole path is held";
  platform::MutexLock lock(scan.mutex);
  EXPECT_FALSE(scan.rows[2].text2.empty());
}

// A header leaves the id counter at 0 and the second text empty, and carries the folder as both
// first and fourth text.
TEST(ReportRows, JunkFolderHeader) {
  sn_product_scan scan;
  AddJunkFolderRow(&scan, u"/home/u/.cache/thumbnails", 1152921504606846976ull, 2, u"Thumbnails");
  platform::MutexLock lock(scan.mutex);
  ASSERT_EQ(scan.rows.size(), 1u);
  const auto& row = scan.rows[0];
  EXPECT_EQ(row.text1, u"/home/u/.cache/thumbnails");
  EXPECT_EQ(row.text2, u"");
  EXPECT_EQ(row.text3, u"Thumbnails");
  EXPECT_EQ(row.text4, row.text1);
  EXPECT_EQ(row.info.row_id, SN_HEADER_ROW_ID);
  EXPECT_EQ(row.info.cleanable, 0u);
  EXPECT_EQ(row.parent_group_id, 2u);
  EXPECT_EQ(scan.next_row_id, 0u);
}

// Each text is judged on its own: three fit their 8 units and are copied, while the fourth needs
// 20 + 1 = 21 and leaves its buffer untouched.
TEST(ReportRows, ReadAppliesTheTwoCallRuleToEachText) {
  sn_product_scan scan;
  ReportRow row;
  row.text1 = u"one";
  row.text2 = u"two";
  row.text3 = u"three";
  row.text4 = u"a longer fourth text";
  row.info.kind = SN_ROW_LARGE_FILE;
  row.info.size = 3;
  AddReportRow(&scan, row);

  char16_t b1[8], b2[8], b3[8], b4[8];
  b4[0] = u'#';
  uint64_t n1 = 0, n2 = 0, n3 = 0, n4 = 0;
  char16_t* const texts[4] = {b1, b2, b3, b4};
  const uint64_t capacities[4] = {8, 8, 8, 8};
  uint64_t* const needed[4] = {&n1, &n2, &n3, &n4};
  sn_report_row_info info{};
  EXPECT_EQ(ProductScanReportRow(&scan, 0, texts, capacities, needed, &info), SN_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::u16string(b1), u"one");
  EXPECT_EQ(std::u16string(b2), u"two");
  EXPECT_EQ(std::u16string(b3), u"three");
  EXPECT_EQ(b4[0], u'#');
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n3, 6u);
  EXPECT_EQ(n4, 21u);
  EXPECT_EQ(info.kind, SN_ROW_LARGE_FILE);  // info is copied even when a text does not fit
  EXPECT_EQ(info.size, 3);

  // A null buffer counts as not copied; null length pointers are allowed.
  char16_t* const some_null[4] = {b1, nullptr, b3, b4};
  uint64_t* const no_lengths[4] = {nullptr, nullptr, nullptr, nullptr};
  const uint64_t big[4] = {8, 8, 8, 8};
  EXPECT_EQ(ProductScanReportRow(&scan, 0, some_null, big, no_lengths, &info), SN_BUFFER_TOO_SMALL);
  char16_t l1[32], l2[32], l3[32], l4[32];
  char16_t* const all[4] = {l1, l2, l3, l4};
  // 32 units are enough for the longest text with its terminator, so the same row now reads with
  // SN_OK.
  const uint64_t large[4] = {32, 32, 32, 32};
  EXPECT_EQ(ProductScanReportRow(&scan, 0, all, large, no_lengths, &info), SN_OK);
  EXPECT_EQ(std::u16string(l4), u"a longer fourth text");
}

}  // namespace
}  // namespace sarnovel::engine
