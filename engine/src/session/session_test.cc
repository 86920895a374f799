/*
 * Drives the session through its C interface, on one thread, against real files in a temporary
 * tree. The fixture gives each test a fresh tree and session; a test lays out files, runs a scan
 * that returns when the walk is over, and then reads progress and rows back. The cleaning tests
 * take row indexes from that scan, often change the disk or the clock offset first, and check both
 * the status and which files are left. A clean needs a completed scan before it, so the order of
 * calls is part of what is tested.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/os/file_time.h"
#include "platform/testing/temp_tree.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {
namespace {

using platform::testing::Exists;
using platform::testing::TempTree;

// A file of the given length without writing its bytes.
void SparseFile(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate sets the length without writing data, so files of over 10 MiB cost next to nothing
  // while stat still reports their full size.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sn_session_create(&session_), SN_OK); }
  void TearDown() override {
    // The offset set by the time-zone test outlives the fixture, so it is dropped here even when a
    // test ends early.
    platform::SetLocalOffsetForTesting(std::nullopt);
    EXPECT_EQ(sn_session_destroy(session_), SN_OK);
  }

  // Returns once the scan has ended, so the polls that follow read final values.
  sn_status Scan(uint32_t mode = 0) { return sn_session_start_scan(session_, tree_.root16().c_str(), mode); }
  sn_session_scan_progress PollScan() {
    sn_session_scan_progress p{};
    EXPECT_EQ(sn_session_poll_scan(session_, &p), SN_OK);
    return p;
  }
  sn_session_clean_progress PollClean() {
    sn_session_clean_progress p{};
    EXPECT_EQ(sn_session_poll_clean(session_, &p), SN_OK);
    return p;
  }
  std::u16string RowPath(uint64_t index, sn_session_row_info* info) {
    char16_t path[512];
    char16_t name[256];
    uint64_t path_needed = 0, name_needed = 0;
    // Expects SN_OK, so both texts must fit these buffers; a longer path would fail the test here.
    EXPECT_EQ(sn_session_report_row(session_, index, path, 512, &path_needed, name, 256, &name_needed, info), SN_OK);
    return path;
  }
  // Index of the row whose path ends with `suffix`.
  uint64_t IndexOf(const std::string& relative) {
    uint64_t count = 0;
    sn_session_report_count(session_, &count);
    // The whole path is compared, so "one" does not match a file "dir/one". Tests look rows up
    // this way because the order of the walk is not theirs to assume.
    const std::u16string want = tree_.Path16(relative);
    for (uint64_t i = 0; i < count; ++i) {
      sn_session_row_info info{};
      if (RowPath(i, &info) == want) return i;
    }
    ADD_FAILURE() << "no row for " << relative;
    // No row can have this index, so a clean given it is refused instead of removing some other
    // file.
    return UINT64_MAX;
  }

  TempTree tree_;
  sn_session* session_ = nullptr;
};

TEST_F(SessionTest, NullAndBadArguments) {
  uint64_t value = 0;
  sn_session_scan_progress scan_progress{};
  sn_session_clean_progress clean_progress{};
  sn_session_row_info info{};
  char16_t buffer[8];
  EXPECT_EQ(sn_session_create(nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_session_start_scan(nullptr, u"/", 0), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_session_start_scan(session_, nullptr, 0), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_session_start_scan(session_, u"", 0), SN_INVALID_ARGUMENT);
  // Modes 0 to 2 are accepted; 3 is the first value past them.
  EXPECT_EQ(sn_session_start_scan(session_, u"/", 3), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_session_poll_scan(session_, nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_session_poll_scan(nullptr, &scan_progress), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_session_poll_clean(session_, nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_session_poll_clean(nullptr, &clean_progress), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_session_report_count(session_, nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_session_report_row(session_, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr), SN_INVALID_ARGUMENT);
  // With the info pointer given, the same call gets as far as the index, and before a scan there
  // are no rows, so even 0 is out of range.
  EXPECT_EQ(sn_session_report_row(session_, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, &info), SN_INDEX_OUT_OF_RANGE);
  // The length pointer is required even with a large enough buffer.
  EXPECT_EQ(sn_session_scan_current_path(session_, buffer, 8, nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_session_scan_current_path(session_, buffer, 8, &value), SN_OK);
  // No path has been stored yet, so the length needed is 1, for the terminator alone.
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(sn_session_start_clean(nullptr, nullptr, 0), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_session_start_clean(session_, nullptr, 1), SN_INVALID_ARGUMENT);
  // A null list is allowed when the count is 0, so this call passes the argument check and is
  // stopped by the idle scan state.
  EXPECT_EQ(sn_session_start_clean(session_, nullptr, 0), SN_WRONG_STATE);  // never scanned
  EXPECT_EQ(sn_session_cancel_scan(nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_session_cancel_clean(nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_session_destroy(nullptr), SN_INVALID_ARGUMENT);
}

// Tests both sides of the limit: 10,485,760 bytes is exactly 10 MiB and gets no row, while one
// byte more does.
TEST_F(SessionTest, ModeOneKeepsOnlyFilesAboveTenMebibytes) {
  SparseFile(tree_.Path("at-limit.bin"), 10'485'760);
  SparseFile(tree_.Path("above.bin"), 10'485'761);
  tree_.Symlink(tree_.Path("above.bin"), "link-to-above");
  ASSERT_EQ(Scan(1), SN_OK);
  const auto progress = PollScan();
  EXPECT_EQ(progress.state, SN_STATE_COMPLETED);
  EXPECT_EQ(progress.files_visited, 2u);
  // 10,485,760 + 10,485,761 = 20,971,521: the file without a row still counts, and the link adds
  // neither a file nor bytes.
  EXPECT_EQ(progress.bytes_visited, 20'971'521u);
  ASSERT_EQ(progress.row_count, 1u);
  sn_session_row_info info{};
  EXPECT_EQ(RowPath(0, &info), tree_.Path16("above.bin"));
  EXPECT_EQ(info.size, 10'485'761);
  EXPECT_EQ(info.cleaned, 0u);
}

TEST_F(SessionTest, RowsReportPathNameAndTicksByTheTwoCallRule) {
  tree_.File("dir/file.txt", 3);
  ASSERT_EQ(Scan(0), SN_OK);
  uint64_t path_needed = 0, name_needed = 0;
  sn_session_row_info info{};
  // A nonzero start value, so the zero expected below proves that the call wrote the field.
  info.cleaned = 7;
  // Null buffers of capacity 0 ask for the lengths; the caller would then allocate and call again.
  EXPECT_EQ(sn_session_report_row(session_, 0, nullptr, 0, &path_needed, nullptr, 0, &name_needed, &info),
            SN_BUFFER_TOO_SMALL);
  EXPECT_EQ(path_needed, tree_.Path16("dir/file.txt").size() + 1);
  // "file.txt" has 8 units, and the terminator makes 9.
  EXPECT_EQ(name_needed, 9u);
  EXPECT_EQ(info.size, 3);  // written whatever the texts gave
  EXPECT_EQ(info.cleaned, 0u);
  struct stat st;
  ASSERT_EQ(::lstat(tree_.Path("dir/file.txt").c_str(), &st), 0);
  // The row reports local engine ticks, so the time from lstat goes through the same conversion
  // before it is compared.
  EXPECT_EQ(info.modified, platform::EngineTicksFromFileTime(platform::FileTimeFromTimespec(st.st_mtim)));
  uint64_t current = 0;
  char16_t buffer[512];
  ASSERT_EQ(sn_session_scan_current_path(session_, buffer, 512, &current), SN_OK);
  EXPECT_EQ(std::u16string(buffer), tree_.Path16("dir/file.txt"));  // every file, no throttle
}

TEST_F(SessionTest, ModeTwoCannotBeCleanedButAnEmptyScanCan) {
  tree_.File("a", 1);
  ASSERT_EQ(Scan(2), SN_OK);
  // Refused for the mode even though the scan completed and the selection is empty.
  EXPECT_EQ(sn_session_start_clean(session_, nullptr, 0), SN_WRONG_STATE);
  // A root that does not exist still ends as a completed scan with no rows, which is what lets the
  // empty clean below succeed.
  ASSERT_EQ(sn_session_start_scan(session_, tree_.Path16("missing").c_str(), 0), SN_OK);  // nothing to walk
  EXPECT_EQ(sn_session_start_clean(session_, nullptr, 0), SN_OK);
}

TEST_F(SessionTest, SelectionErrorsRemoveNothing) {
  for (const char* name : {"a", "b", "c", "d"}) tree_.File(name, 1);
  ASSERT_EQ(Scan(0), SN_OK);
  // With four rows the valid indexes are 0 to 3. The list {0, 4} matters most: 0 is valid and
  // comes first, yet its file must stay, because the whole list is checked before the first
  // removal.
  const struct {
    const char* name;
    std::vector<uint64_t> indexes;
    sn_status expected;
  } cases[] = {
      {"repeated index", {3, 3}, SN_INVALID_ARGUMENT},
      {"index equal to the row count", {0, 4}, SN_INDEX_OUT_OF_RANGE},
      {"far past the rows", {UINT64_MAX}, SN_INDEX_OUT_OF_RANGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sn_session_start_clean(session_, c.indexes.data(), c.indexes.size()), c.expected);
    for (const char* name : {"a", "b", "c", "d"}) EXPECT_TRUE(Exists(tree_.Path(name)));
  }
}

TEST_F(SessionTest, FirstFailedRemovalEndsTheClean) {
  for (const char* name : {"one", "two", "three"}) tree_.File(name, 4);
  ASSERT_EQ(Scan(0), SN_OK);
  const std::vector<uint64_t> indexes = {IndexOf("one"), IndexOf("two"), IndexOf("three")};
  // Seven more bytes make the file 11 long against the 4 in its row, so its removal is refused.
  std::ofstream(tree_.Path("two"), std::ios::app) << "changed";

  EXPECT_EQ(sn_session_start_clean(session_, indexes.data(), indexes.size()), SN_FAILURE);
  EXPECT_FALSE(Exists(tree_.Path("one")));
  EXPECT_TRUE(Exists(tree_.Path("two")));
  EXPECT_TRUE(Exists(tree_.Path("three")));
  const auto progress = PollClean();
  EXPECT_EQ(progress.state, SN_STATE_FAILED);
  // targets holds the whole selection, while cleaned stops at the one file removed before the
  // failure; "three" is not tried.
  EXPECT_EQ(progress.targets, 3u);
  EXPECT_EQ(progress.cleaned, 1u);
  EXPECT_EQ(progress.result, SN_FAILURE);
  sn_session_row_info info{};
  RowPath(indexes[0], &info);
  EXPECT_EQ(info.cleaned, 1u);

  // An already cleaned row fails again: its file is gone.
  EXPECT_EQ(sn_session_start_clean(session_, indexes.data(), 1), SN_FAILURE);
}

TEST_F(SessionTest, ANameNowHoldingAnotherFileOfTheSameSizeAndTimeIsKept) {
  tree_.File("one", 4);
  ASSERT_EQ(Scan(0), SN_OK);
  // Created while "one" still exists, so the two files cannot share an inode.
  tree_.File("other", 4);
  struct stat st;
  ASSERT_EQ(::lstat(tree_.Path("one").c_str(), &st), 0);
  // Copying the times down to the nanosecond leaves size and time equal, so the device and inode
  // kept in the row are what must tell the files apart.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, tree_.Path("other").c_str(), times, 0), 0);
  ASSERT_EQ(::rename(tree_.Path("other").c_str(), tree_.Path("one").c_str()), 0);
  // "other" was made after the scan, so the single row is the one for "one".
  const uint64_t index = 0;
  EXPECT_EQ(sn_session_start_clean(session_, &index, 1), SN_FAILURE);
  EXPECT_TRUE(Exists(tree_.Path("one")));
}

TEST_F(SessionTest, TimeZoneChangeBetweenScanAndCleanKeepsSnapshotsValid) {
  const int64_t hour = 3600 * static_cast<int64_t>(platform::kTicksPerSecond);
  // Set before the scan so that the rows' local ticks are taken at +2 hours. At -5 hours the same
  // file would give ticks seven hours lower, but the clean compares the UTC time, which does not
  // move.
  platform::SetLocalOffsetForTesting(2 * hour);
  for (const char* name : {"x", "y"}) tree_.File(name, 2);
  ASSERT_EQ(Scan(0), SN_OK);
  platform::SetLocalOffsetForTesting(-5 * hour);  // as after travelling or a daylight-saving change
  const std::vector<uint64_t> indexes = {0, 1};
  EXPECT_EQ(sn_session_start_clean(session_, indexes.data(), indexes.size()), SN_OK);
  EXPECT_FALSE(Exists(tree_.Path("x")));
  EXPECT_FALSE(Exists(tree_.Path("y")));
  EXPECT_EQ(PollClean().cleaned, 2u);
}

TEST_F(SessionTest, NewScanClearsRowsButKeepsTheLastClean) {
  tree_.File("a", 1);
  ASSERT_EQ(Scan(0), SN_OK);
  const uint64_t index = 0;
  ASSERT_EQ(sn_session_start_clean(session_, &index, 1), SN_OK);
  tree_.File("b", 1);
  ASSERT_EQ(Scan(0), SN_OK);
  // "a" was removed by the clean, so the new scan lists just "b"; the old rows were cleared, not
  // added to.
  EXPECT_EQ(PollScan().row_count, 1u);
  const auto clean = PollClean();
  // Starting a scan resets the scan's own fields and leaves those of the clean, so its outcome can
  // still be polled.
  EXPECT_EQ(clean.state, SN_STATE_COMPLETED);
  EXPECT_EQ(clean.cleaned, 1u);
}

}  // namespace
}  // namespace sarnovel::engine
