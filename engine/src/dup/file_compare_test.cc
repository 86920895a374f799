/*
 * Runs the check made before a duplicate is deleted against real files in a temporary tree. Each
 * test writes files, takes snapshots of them as a scan would, then expects one result per
 * situation. Snapshots come before the changes a case is about, since one taken later would
 * describe the changed file and match it. Two tests drive the comparison of a single pair; the
 * last drives the walk through a list of kept members.
 */
#include "engine/src/dup/file_compare.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/file_time.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::duplicate {
namespace {

using platform::testing::PatternBytes;
using platform::testing::TempTree;

class FileCompareTest : public ::testing::Test {
 protected:
  // Leaves the identity unset, so in these tests a changed file is told by size and time alone,
  // not by device and inode.
  FileSnapshot Seen(const std::string& relative) const {
    struct stat info {};
    EXPECT_EQ(::stat(tree_.Path(relative).c_str(), &info), 0);
    return FileSnapshot{info.st_size, platform::FileTimeFromTimespec(info.st_mtim)};
  }
  // Rewrites a file in place and puts its old modification time back.
  void AlterKeepingTime(const std::string& relative, std::size_t offset) {
    struct stat info {};
    ASSERT_EQ(::stat(tree_.Path(relative).c_str(), &info), 0);
    const int fd = ::open(tree_.Path(relative).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "#", 1, static_cast<off_t>(offset)), 1);
    // The write moves the modification time, so the times read before it go back afterwards; with
    // the size also unchanged, only reading the bytes can reveal the change.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
  }
  CompareResult Compare(const std::string& remove, const FileSnapshot& remove_seen, const std::string& keep,
                        const FileSnapshot& keep_seen, const hash::CancelWord& cancel = hash::CancelWord()) {
    return CompareBeforeRemoval(tree_.Path16(remove), remove_seen, tree_.Path16(keep), keep_seen, cancel).result;
  }

  TempTree tree_;
};

TEST_F(FileCompareTest, OnlyUnchangedIdenticalFilesMayBeRemoved) {
  // 3145733 bytes: three full 1 MiB blocks, a block of 5 bytes, then the empty read that ends the
  // loop.
  const std::string content = PatternBytes((3 << 20) + 5, 1);  // spans several read blocks
  tree_.Write("keep", content);
  tree_.Write("copy", content);
  tree_.Write("altered", content);
  tree_.Write("grown", content);
  const FileSnapshot keep = Seen("keep"), copy = Seen("copy"), altered = Seen("altered"), grown = Seen("grown");
  // Offset 2097152 is the first byte of the third block, so two blocks compare equal before the
  // difference shows.
  AlterKeepingTime("altered", 2 << 20);  // same size, same time, other bytes
  tree_.Write("grown", content + "x");
  // The link shares the inode of "keep", which is noticed before sizes and times are looked at.
  ASSERT_EQ(::link(tree_.Path("keep").c_str(), tree_.Path("keep-link").c_str()), 0);
  ASSERT_EQ(::symlink(tree_.Path("copy").c_str(), tree_.Path("copy-symlink").c_str()), 0);
  FileSnapshot wrong_time = copy;
  wrong_time.utc_file_time += 1;

  struct Case {
    const char* name;
    std::string remove;
    FileSnapshot remove_seen;
    CompareResult result;
  };
  const Case cases[] = {
      {"identical copy", "copy", copy, CompareResult::kIdentical},
      {"altered with its time put back", "altered", altered, CompareResult::kDifferent},
      {"grown since the scan", "grown", grown, CompareResult::kChanged},
      {"time differs from the scan", "copy", wrong_time, CompareResult::kChanged},
      {"hard link of the kept file", "keep-link", keep, CompareResult::kSameFile},
      {"symbolic link", "copy-symlink", copy, CompareResult::kUnreadable},
      {"vanished", "missing", copy, CompareResult::kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compare(c.remove, c.remove_seen, "keep", keep), c.result);
  }
  // The member that stays is checked as strictly.
  AlterKeepingTime("keep", 10);
  EXPECT_EQ(Compare("copy", copy, "keep", keep), CompareResult::kDifferent);
  // The right bytes come back but with a newer modification time, so the snapshot no longer
  // matches and no block is read.
  tree_.Write("keep", content);
  EXPECT_EQ(Compare("copy", copy, "keep", keep), CompareResult::kChanged);
}

TEST_F(FileCompareTest, ReportsTheComparedFileAndStopsOnCancel) {
  tree_.Write("a", "same");
  tree_.Write("b", "same");
  const CompareOutcome outcome =
      CompareBeforeRemoval(tree_.Path16("a"), Seen("a"), tree_.Path16("b"), Seen("b"), hash::CancelWord());
  ASSERT_EQ(outcome.result, CompareResult::kIdentical);
  struct stat info {};
  ASSERT_EQ(::stat(tree_.Path("a").c_str(), &info), 0);
  EXPECT_EQ(outcome.removed_identity, (FileIdentity{info.st_dev, info.st_ino}));
  // A word already set is seen before the first read, so even a pair just found identical ends as
  // cancelled.
  uint32_t cancel = 1;
  EXPECT_EQ(Compare("a", Seen("a"), "b", Seen("b"), hash::CancelWord(&cancel)), CompareResult::kCancelled);
  // Both first reads return 0, which ends the loop; empty files count as identical.
  tree_.Write("empty-1", "");
  tree_.Write("empty-2", "");
  EXPECT_EQ(Compare("empty-1", Seen("empty-1"), "empty-2", Seen("empty-2")), CompareResult::kIdentical);
}

TEST_F(FileCompareTest, GroupCheckAsksTheNextKeptMemberOnlyWhenOneCannotAnswer) {
  const std::string content = PatternBytes(5000, 2);
  tree_.Write("dup", content);
  tree_.Write("keep-1", content);
  tree_.Write("keep-2", content);
  tree_.Write("other", PatternBytes(5000, 3));
  tree_.Write("open/keep", content);
  ASSERT_EQ(::chmod(tree_.Path("open").c_str(), 0777), 0);
  const FileSnapshot dup = Seen("dup");
  // Its snapshot is never looked at, because opening the missing path fails first.
  const KeptFile gone{tree_.Path16("gone"), dup};
  const KeptFile keep1{tree_.Path16("keep-1"), Seen("keep-1")}, keep2{tree_.Path16("keep-2"), Seen("keep-2")};
  const KeptFile other{tree_.Path16("other"), Seen("other")};
  const KeptFile exposed{tree_.Path16("open/keep"), Seen("open/keep")};  // anyone may remove it
  struct Case {
    const char* name;
    std::vector<KeptFile> kept;
    CompareResult result;
  };
  // A differing member ends the walk at once, so keep-1 is not asked although it would match. With
  // an empty list the loop never runs and the default result, unreadable, stands.
  const Case cases[] = {
      {"first kept member identical", {keep1, keep2}, CompareResult::kIdentical},
      {"first kept member vanished", {gone, keep2}, CompareResult::kIdentical},
      {"a kept member differs", {other, keep1}, CompareResult::kDifferent},
      {"first kept member exposed", {exposed, keep2}, CompareResult::kIdentical},
      {"only kept member exposed", {exposed}, CompareResult::kKeptExposed},
      {"no kept member readable", {gone}, CompareResult::kUnreadable},
      {"no kept member", {}, CompareResult::kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckDuplicateBeforeRemoval(tree_.Path16("dup"), dup, c.kept, hash::CancelWord()).result, c.result);
  }
}

}  // namespace
}  // namespace sarnovel::duplicate
