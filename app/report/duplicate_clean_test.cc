// A duplicate scan by the real engine, its report checked through the keep-one rule, and the
// checked files cleaned by the real clean session: one copy of each file survives.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/foundation/testing/fake_environment.h"
#include "app/report/duplicate_report_adapter.h"
#include "app/sessions/clean_session.h"
#include "app/sessions/duplicate_report.h"
#include "app/sessions/report_record.h"
#include "app/sessions/scan_session.h"
#include "app/sessions/session_set.h"
#include "app/sessions/testing/session_test_support.h"

namespace sarnovel::report {
namespace {

using sessions::testing::ListFiles;
using sessions::testing::U8;
using sessions::testing::WriteFileWithFolders;

// A file that cannot be opened reads as empty. No fixture file is empty, so a missing one fails
// the comparisons below.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DuplicateClean : public sessions::testing::FolderTreeTest {
 protected:
  void SetUp() override {
    FolderTreeTest::SetUp();
    set_ = sessions::CreateNativeSessionSet(ui_.Poster(), ui_.Wake());
  }
  void TearDown() override {
    // The sessions go before the base fixture takes down what it set up, the reverse of SetUp.
    set_.reset();
    FolderTreeTest::TearDown();
  }

  // Declared before set_, which is built with this harness's poster and wake, so it is also
  // destroyed after it.
  sessions::testing::UiHarness ui_;
  std::unique_ptr<sessions::NativeSessionSet> set_;
};

TEST_F(DuplicateClean, CheckingEverythingLeavesOneIdenticalCopyOfEachFile) {
  const std::string dir = home_ + "/files";
  std::map<std::string, std::string> fixture;
  // Keeps the bytes under the relative path, the same form ListFiles returns, so survivors can be
  // looked up directly.
  auto put = [&](const std::string& rel, const std::string& bytes) {
    WriteFileWithFolders(dir + "/" + rel, bytes);
    fixture[rel] = bytes;
  };
  const std::string pair(5000, 'p');
  put("a/pair.txt", pair);
  put("b/pair copy.txt", pair);
  std::string triple(9000, 't');
  // The odd byte lies outside both the first 4096 bytes and the last 4096, which start at 9000 -
  // 4096 = 4904.
  triple[4500] = 'x';
  put("a/triple.bin", triple);
  put("b/triple.bin", triple);
  put("c/triple.bin", triple);
  // Same size, other content.
  put("a/same_size_1", std::string(5000, 'q'));
  // With the pair, four files now have 5000 bytes, so size alone would group them all.
  put("b/same_size_2", std::string(5000, 'r'));
  // Same first and last 4096 bytes, another middle.
  std::string middle1 = std::string(4096, 'h') + std::string(300, '1') + std::string(4096, 'e');
  // Both are 8492 bytes long and differ only in bytes 4096 to 4395, so comparing just the ends
  // would take them for duplicates.
  std::string middle2 = std::string(4096, 'h') + std::string(300, '2') + std::string(4096, 'e');
  put("c/middle_1", middle1);
  put("c/middle_2", middle2);

  sessions::NativeScanSession& scan = *sessions::GetScanSession(*set_, 2);
  sessions::testing::Recorder<sessions::NativeScanUpdate> scanned;
  ASSERT_TRUE(
      scan.StartProductScan(sessions::testing::RootScanRequest(SN_MODE_DUPLICATE, home_, dir), scanned.Callback()));
  ASSERT_TRUE(scanned.WaitForTerminal());
  // Join waits for the scan's work to end and Flush runs what is still queued for the UI, so the
  // last update is final when it is read.
  scan.Join();
  ui_.Flush();
  ASSERT_EQ(scanned.updates().back().state, SN_STATE_COMPLETED);

  auto adapter = DuplicateReportAdapter::Create(
      sessions::BuildDuplicateReportGroups(sessions::ToReportRecords(scan.ReadReportRows())), u"CN",
      sarnovel::testing::NoVariables());
  ASSERT_TRUE(adapter);
  ASSERT_EQ(adapter->group_set().groups().size(), 2u);  // the pair and the triple, nothing else
  adapter->SetAllChecked(true);
  // Item ids start at 1 and the clean session takes rows from 0, hence the id - 1 below.
  std::vector<uint64_t> rows;
  for (const sessions::ReportGroup& g : adapter->group_set().groups())
    for (const sessions::ReportItem& i : g.items)
      if (i.checked && i.enabled) rows.push_back(i.id - 1);
  // Checking everything still leaves one item per group unchecked: (2 - 1) + (3 - 1) = 3.
  ASSERT_EQ(rows.size(), 3u);

  sessions::NativeCleanSession& clean = *sessions::GetCleanSession(*set_, 2);
  sessions::testing::Recorder<sessions::NativeCleanUpdate> cleaned;
  // The rows refer to the report of the scan above, so the clean session is taken from the same
  // set and with the same number, 2.
  ASSERT_TRUE(clean.StartClean(rows, cleaned.Callback()));
  ASSERT_TRUE(cleaned.WaitForTerminal());
  clean.Join();
  ui_.Flush();
  const sessions::NativeCleanUpdate end = cleaned.updates().back();
  EXPECT_EQ(end.state, SN_STATE_COMPLETED);
  EXPECT_EQ(end.cleaned, 3u);
  EXPECT_EQ(end.failed, 0u);

  // What is left: one copy of each duplicated file, byte for byte, and every other file.
  int pairs = 0, triples = 0;
  // The test does not fix which copy survives, so copies are counted by content, not by path.
  for (const std::string& rel : ListFiles(dir)) {
    ASSERT_TRUE(fixture.count(rel)) << rel;
    EXPECT_EQ(Read(dir + "/" + rel), fixture[rel]) << rel;
    pairs += fixture[rel] == pair;
    triples += fixture[rel] == triple;
  }
  EXPECT_EQ(pairs, 1);
  EXPECT_EQ(triples, 1);
  for (const char* kept : {"a/same_size_1", "b/same_size_2", "c/middle_1", "c/middle_2"})
    EXPECT_EQ(Read(dir + "/" + kept), fixture[kept]) << kept;
  // Nine files were written and three cleaned, so six must remain; this also catches a file lost
  // outside the groups.
  EXPECT_EQ(ListFiles(dir).size(), fixture.size() - 3);
}

}  // namespace
}  // namespace sarnovel::report
