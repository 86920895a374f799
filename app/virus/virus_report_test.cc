/*
 * Checks size texts and display names against tables of cases, then whole rows built from a small
 * list of threats. The Threat helper makes the records for both the name and the row tests.
 */
#include "app/virus/virus_report.h"

#include <gtest/gtest.h>

#include "app/sessions/testing/session_test_support.h"

namespace sarnovel::virus {
namespace {

using sessions::testing::U8;

TEST(VirusReportTest, OneDecimalSizeTexts) {
  // The cases sit on the edges of units and rounding. The cast drops the fraction of 99.95 *
  // 1048576 = 104805171.2, which alone would print "99.9 MB"; adding 1 puts the value just past
  // the rounding point.
  const std::pair<uint64_t, const char16_t*> cases[] = {
      {0, u"0 B"},
      {512, u"512 B"},
      {1536, u"1.5 KB"},
      {102400, u"100 KB"},
      {104857600, u"100 MB"},
      {1073741824, u"1.0 GB"},
      {static_cast<uint64_t>(99.95 * 1048576) + 1, u"100.0 MB"},  // one decimal below 100, rounded up
      {static_cast<uint64_t>(99.94 * 1048576), u"99.9 MB"},
      {1023, u"1023 B"},
  };
  for (const auto& [size, text] : cases) {
    SCOPED_TRACE(size);
    EXPECT_EQ(FormatReportSizeOneDecimal(size), text);
  }
}

// The signature is the same in every record, which lets the row test compare it in one loop.
NativeVirusThreat Threat(const char16_t* path, const char16_t* file_name, uint64_t index, bool removed,
                         uint64_t size = 1536) {
  NativeVirusThreat t;
  t.path = path;
  t.fileName = file_name;
  t.threatName = u"Eicar-Test-Signature";
  t.sizeBytes = size;
  t.index = index;
  t.removed = removed;
  return t;
}

TEST(VirusReportTest, DisplayNames) {
  // An empty file_name forces the name to come from the path; the last case sets both, and the
  // given name must win.
  const struct {
    const char16_t* path;
    const char16_t* file_name;
    const char16_t* shown;
  } cases[] = {
      {u"/home/u/dl/b.exe", u"", u"b.exe"},
      {u"/home/u/dl/a\\b.exe", u"", u"a\\b.exe"},  // '\' is ordinary in a POSIX name
      {u"/", u"", u"/"},
      {u"/home/u/dl/", u"", u"/home/u/dl/"},
      {u"C:\\", u"", u"C:\\"},
      {u"C:\\dir\\b.exe", u"", u"b.exe"},
      {u"C:/dir/b.exe", u"", u"b.exe"},
      {u"\\\\server\\share\\", u"", u"\\\\server\\share\\"},
      {u"\\\\server\\share\\x.dll", u"", u"x.dll"},
      {u"/home/u/b.exe", u"given.exe", u"given.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.path));
    EXPECT_EQ(ThreatDisplayName(Threat(c.path, c.file_name, 0, false)), c.shown);
  }
}

TEST(VirusReportTest, EntriesKeepOrderIdsAndStatus) {
  // Indexes 0 to 2 must come back as ids 1 to 3. The cast of -5 wraps to a huge unsigned value,
  // which must show as 0 bytes.
  const auto entries = BuildVirusReportEntries({
      Threat(u"/h/a.exe", u"a.exe", 0, true),
      Threat(u"/h/b.exe", u"", 1, false, static_cast<uint64_t>(-5)),  // a negative size read back
      Threat(u"/h/c.exe", u"c.exe", 2, false, 2048),
  });
  // ASSERT ends the test on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].item.id, 1u);
  EXPECT_FALSE(entries[0].item.checked);
  EXPECT_FALSE(entries[0].item.enabled);
  EXPECT_EQ(entries[0].status_text, u"Cleaned");
  EXPECT_EQ(entries[1].item.id, 2u);
  EXPECT_EQ(entries[1].item.name, u"b.exe");
  EXPECT_EQ(entries[1].item.size, 0u);
  EXPECT_EQ(entries[1].item.size_text, u"0 B");
  EXPECT_TRUE(entries[1].item.checked);
  EXPECT_TRUE(entries[1].item.enabled);
  EXPECT_EQ(entries[1].status_text, u"Detected");
  EXPECT_EQ(entries[2].item.size_text, u"2.0 KB");
  for (const auto& e : entries) {
    EXPECT_EQ(e.item.icon_id, sessions::kThreatIcon);
    // The builder leaves the icon path and detail unset, so they must still be empty.
    EXPECT_TRUE(e.item.icon_path.empty());
    EXPECT_TRUE(e.item.detail.empty());
    EXPECT_EQ(e.threat_name, u"Eicar-Test-Signature");
    EXPECT_EQ(e.item.command, sessions::kReportItemCommand);
  }
}

}  // namespace
}  // namespace sarnovel::virus
