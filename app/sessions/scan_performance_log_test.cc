/*
 * Checks the text of a performance line and what appending one does to the disk. The formatting
 * tests call FormatScanPerformanceLine on hand-made records and compare substrings and the whole
 * pattern. The others call AppendScanPerformanceLog inside a temporary tree and then look at the
 * files: folders created, rotation at the exact size limit, nothing changed after a failure, and
 * whole lines after writes from several threads.
 */
#include "app/sessions/scan_performance_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/foundation/base/diagnostic_log_line.h"
#include "app/sessions/testing/session_test_support.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"

namespace sarnovel::sessions {
namespace {

using platform::testing::TempTree;

// One whole line of the log, without its line feed.
const char kLinePattern[] =
    "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} event=scan\\.performance version=1 "
    "pid=[0-9]+ run_id=[0-9]+ module=(junk|large|duplicate|unknown) outcome=(completed|cancelled|failed) "
    "result=[0-9]+ total_us=[0-9]+ root_filter_us=[0-9]+ rules_parse_us=[0-9]+ enumerate_us=[0-9]+ "
    "size_group_us=[0-9]+ sample_hash_us=[0-9]+ sample_group_us=[0-9]+ full_hash_prepare_us=[0-9]+ "
    "full_hash_us=[0-9]+ result_group_us=[0-9]+ measured_phase_us=[0-9]+ unattributed_us=[0-9]+ "
    "files_visited=[0-9]+ bytes_visited=[0-9]+ candidate_files=[0-9]+ sampled_files=[0-9]+ "
    "full_hashed_files=[0-9]+ duplicate_groups=[0-9]+ report_records=[0-9]+ cleanable_rows=[0-9]+";

bool IsLogLine(const std::string& line) { return testing::MatchesEre(line, kLinePattern); }

// Sets struct_size as well, because AppendScanPerformanceLog refuses a record shorter than the
// struct; all times and counts stay zero.
sn_scan_performance Record(uint32_t mode, int32_t result) {
  sn_scan_performance p{};
  p.struct_size = sizeof p;
  p.mode = mode;
  p.result = result;
  return p;
}

// getline drops the line feed, so the results fit kLinePattern as they are. A file that does not
// exist gives an empty vector.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// lstat does not follow links, so a dangling link in the place of a file still counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

class ScanPerformanceLogTest : public testing::FolderTreeTest {
 protected:
  void SetUp() override {
    FolderTreeTest::SetUp();
    // Spelled out here instead of taken from ScanPerformanceLogFolder, so a change of the folder
    // or file name in the code makes the tests fail.
    folder_ = tree_.root() + "/data/Orvantis/Brevalo/logs";
    log_ = folder_ + "/scan-performance.log";
    rotated_ = log_ + ".1";
  }
  std::string folder_, log_, rotated_;
};

TEST_F(ScanPerformanceLogTest, LineNamesModuleOutcomeAndEveryField) {
  struct Case {
    const char* name;
    uint32_t mode;
    int32_t result;
    const char* module_outcome;
  };
  const Case cases[] = {
      {"completed junk", 0, 0, " module=junk outcome=completed result=0 "},
      {"cancelled duplicate", 2, 5, " module=duplicate outcome=cancelled result=5 "},
      {"failed large", 1, 3, " module=large outcome=failed result=3 "},
      {"unknown mode", 9, 7, " module=unknown outcome=failed result=7 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = FormatScanPerformanceLine("2026-01-02T03:04:05.006", 42, Record(c.mode, c.result));
    ASSERT_EQ(line.back(), '\n');
    EXPECT_TRUE(IsLogLine(line.substr(0, line.size() - 1))) << line;
    EXPECT_NE(line.find(c.module_outcome), std::string::npos) << line;
    EXPECT_NE(line.find(" run_id=42 "), std::string::npos);
    // rfind with position 0 can match only at the very start, which makes this a prefix check.
    EXPECT_EQ(line.rfind("2026-01-02T03:04:05.006 event=scan.performance version=1 pid=", 0), 0u);
  }
}

TEST_F(ScanPerformanceLogTest, UnattributedTimeIsTotalMinusPhasesOrZero) {
  sn_scan_performance p = Record(0, 0);
  p.total_us = 10;
  p.root_filter_us = 5;
  // The phases add up to 12, more than the total of 10, so the remainder must stop at 0; with a
  // total of 100 it is 88.
  p.full_hash_us = 7;
  std::string line = FormatScanPerformanceLine("t", 1, p);
  EXPECT_NE(line.find(" measured_phase_us=12 unattributed_us=0 "), std::string::npos) << line;
  p.total_us = 100;
  line = FormatScanPerformanceLine("t", 1, p);
  EXPECT_NE(line.find(" total_us=100 "), std::string::npos);
  EXPECT_NE(line.find(" measured_phase_us=12 unattributed_us=88 "), std::string::npos) << line;
}

TEST_F(ScanPerformanceLogTest, FirstLineCreatesFoldersAndLog) {
  ASSERT_TRUE(AppendScanPerformanceLog(7, Record(1, 0)));
  const auto lines = Lines(log_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(IsLogLine(lines[0]));
  EXPECT_NE(lines[0].find(" run_id=7 module=large "), std::string::npos);
}

TEST_F(ScanPerformanceLogTest, RotatesOnlyWhenTheLineWouldPassOneMebibyte) {
  // The line appended below has the same length: same process id, run id 1, zero times and counts,
  // and a timestamp of fixed width. That lets the cases hit the limit to the byte.
  const size_t line_size = FormatScanPerformanceLine(DiagnosticLogTimestamp(), 1, Record(0, 0)).size();
  struct Case {
    const char* name;
    uint64_t existing;  // bytes already in the log
    bool rotated;
  };
  const Case cases[] = {
      {"sum exactly 1048576 appends", kScanPerformanceLogMaxBytes - line_size, false},
      {"sum 1048577 rotates first", kScanPerformanceLogMaxBytes - line_size + 1, true},
      {"an empty log is never rotated", 0, false},
      {"a log already past the limit rotates", kScanPerformanceLogMaxBytes + 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets its own log size and starts without a rotated file, so a ".1" found
    // afterwards can only come from this append.
    testing::WriteFileWithFolders(log_, std::string(c.existing, 'x'));
    ::unlink(rotated_.c_str());
    ASSERT_TRUE(AppendScanPerformanceLog(1, Record(0, 0)));
    struct stat st {};
    ASSERT_EQ(::stat(log_.c_str(), &st), 0);
    if (c.rotated) {
      // After a rotation the log holds the new line alone, and the old content sits whole in the
      // rotated file.
      EXPECT_EQ(static_cast<size_t>(st.st_size), line_size);
      ASSERT_EQ(::stat(rotated_.c_str(), &st), 0);
      EXPECT_EQ(static_cast<uint64_t>(st.st_size), c.existing);
    } else {
      EXPECT_EQ(static_cast<uint64_t>(st.st_size), c.existing + line_size);
      EXPECT_FALSE(Exists(rotated_));
    }
  }
}

TEST_F(ScanPerformanceLogTest, FailuresDropTheLineEverywhere) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // Goes into struct_size. One byte less than the struct is already refused, before a folder is
    // made.
    uint32_t record_size;
  };
  const Case cases[] = {
      // The move cannot replace a folder that holds something: the rotation fails.
      {"failed rotation",
       [&] {
         // The log is exactly full, so a line of whatever length makes a rotation due.
         testing::WriteFileWithFolders(log_, std::string(kScanPerformanceLogMaxBytes, 'x'));
         testing::WriteFileWithFolders(rotated_ + "/keep", "k");
       },
       sizeof(sn_scan_performance)},
      // A link loop in the log's place: its size cannot be read.
      {"failed size query",
       [&] {
         // The placeholder brings the logs folder into being, which symlink needs as the parent of
         // the new link.
         testing::WriteFileWithFolders(folder_ + "/placeholder", "");
         ASSERT_EQ(::symlink("scan-performance.log", log_.c_str()), 0);
       },
       sizeof(sn_scan_performance)},
      {"short record", [] {}, sizeof(sn_scan_performance) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left behind; its log file would make the symlink call fail
    // because the name is taken.
    platform::DeleteTree(tree_.root() + "/data");
    c.arrange();
    // Listed after the arrangement, so the comparison shows only what the append itself changed,
    // sizes included.
    const auto before = testing::ListFilesWithSizes(tree_.root());
    sn_scan_performance p = Record(0, 0);
    p.struct_size = c.record_size;
    EXPECT_FALSE(AppendScanPerformanceLog(1, p));
    EXPECT_EQ(testing::ListFilesWithSizes(tree_.root()), before);
  }
}

TEST_F(ScanPerformanceLogTest, NoDataHomeWritesNothing) {
  // Lives to the end of the test, so both calls below run without a known data folder.
  const platform::testing::ScopedFolders nothing_known(platform::FolderInputs{});
  EXPECT_TRUE(ScanPerformanceLogFolder().empty());
  EXPECT_FALSE(AppendScanPerformanceLog(1, Record(0, 0)));
  EXPECT_TRUE(testing::ListFiles(tree_.root()).empty());
}

TEST_F(ScanPerformanceLogTest, ConcurrentAppendsLeaveWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Modes 0 to 2 vary the length of the lines. The 320 lines of some hundred bytes each stay
      // well below the limit, so no rotation takes lines out of the log.
      for (int i = 0; i < kLinesEach; ++i) AppendScanPerformanceLog(t * 1000 + i, Record(t % 3, 0));
    });
  }
  for (auto& t : threads) t.join();
  const auto lines = Lines(log_);
  // The count shows a dropped line, the pattern check below one that was mixed with another.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesEach));
  for (const auto& l : lines) EXPECT_TRUE(IsLogLine(l)) << l;
}

}  // namespace
}  // namespace sarnovel::sessions
