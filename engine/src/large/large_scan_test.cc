/*
 * Runs whole scans over temporary trees and checks the rows and totals they report. The fixture
 * makes large files cheaply with Sparse and looks rows up by full path with Row, so most tests do
 * not depend on row order. The last test does: it repeats large-file and duplicate scans with
 * different walk thread settings and compares the results row by row with the one-thread run.
 */
#include "engine/src/large/large_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "engine/src/fs/walk.h"
#include "engine/src/scan/scan_harness.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

using platform::testing::TempTree;
using testing::RunScan;
using testing::ScanOutcome;

constexpr off_t kLimit = 10 * 1024 * 1024;

class LargeScanTest : public ::testing::Test {
 protected:
  // Extending an empty file with truncate sets its size without writing data, so many files over
  // 10 MiB take little disk space. A failed ASSERT leaves only this helper, not the calling test.
  void Sparse(const std::string& relative, off_t size) {
    tree_.Write(relative, "");
    ASSERT_EQ(::truncate(tree_.Path(relative).c_str(), size), 0);
  }
  // The pointer leads into outcome.rows, so the outcome must outlive it; null means that no row
  // has this path.
  const testing::ScannedRow* Row(const ScanOutcome& outcome, const std::string& relative) const {
    const std::u16string path = tree_.Path16(relative);
    const auto it =
        std::find_if(outcome.rows.begin(), outcome.rows.end(), [&](const auto& r) { return r.text1 == path; });
    return it == outcome.rows.end() ? nullptr : &*it;
  }

  TempTree tree_;
};

TEST_F(LargeScanTest, RowsDescribeEachLargeFile) {
  Sparse("Movies/film.MKV", 2 * kLimit);
  Sparse("Movies/notes", 2 * kLimit);
  Sparse("at-limit.bin", kLimit);
  Sparse("over-limit.zip", kLimit + 1);
  // Well over the limit at 11 MiB, so only its name, that of a Windows paging file, can keep it
  // out of the rows.
  Sparse("sys/pagefile.sys", kLimit + kLimit / 10);
  tree_.Write("small.txt", "hello");

  // Nested and repeated roots are walked once.
  const ScanOutcome outcome =
      RunScan(SN_MODE_LARGE, {tree_.Path16("Movies"), tree_.Path16(""), tree_.Path16("Movies")}, tree_.Path16("home"));
  ASSERT_EQ(outcome.status, SN_OK);
  // Of six files, at-limit.bin is exactly 10 MiB and not above it, pagefile.sys is a system file
  // and small.txt is tiny, which leaves three.
  ASSERT_EQ(outcome.rows.size(), 3u);
  EXPECT_EQ(Row(outcome, "at-limit.bin"), nullptr);
  EXPECT_EQ(Row(outcome, "sys/pagefile.sys"), nullptr);

  struct Expect {
    std::string relative;
    std::u16string type_text;
    uint64_t group;
    uint32_t type;
  };
  // The upper-case MKV must still be typed as media, and a name without an extension falls to
  // Other.
  const Expect expects[] = {{"Movies/film.MKV", u"Media files", 4, SN_TYPE_MEDIA},
                            {"Movies/notes", u"Other", 5, SN_TYPE_OTHER},
                            {"over-limit.zip", u"Archives", 1, SN_TYPE_ARCHIVES}};
  for (const auto& e : expects) {
    SCOPED_TRACE(e.relative);
    const testing::ScannedRow* row = Row(outcome, e.relative);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text2, tree_.Path16(e.relative).substr(tree_.Path16(e.relative).find_last_of(u'/') + 1));
    EXPECT_EQ(row->text3, e.type_text);
    EXPECT_EQ(row->text4, tree_.Path16(e.relative).substr(0, tree_.Path16(e.relative).find_last_of(u'/')));
    EXPECT_EQ(row->info.group_id, e.group);
    EXPECT_EQ(row->info.file_type, e.type);
    EXPECT_EQ(row->info.kind, SN_ROW_LARGE_FILE);
    EXPECT_EQ(row->info.cleanable, 1u);
    EXPECT_EQ(row->info.default_selected, 0u);
  }
  // Every file walked counts, large or not.
  EXPECT_EQ(outcome.performance.files_visited, 6u);
  // The terms are the two files in Movies, at-limit.bin, over-limit.zip, pagefile.sys and the 5
  // bytes of "hello". Movies is named twice and also lies below the tree's root, so walking it
  // again would raise this sum.
  EXPECT_EQ(outcome.performance.bytes_visited,
            uint64_t(2 * kLimit) * 2 + kLimit + kLimit + 1 + kLimit + kLimit / 10 + 5);
}

TEST_F(LargeScanTest, MissingRootsCompleteWithoutRows) {
  const ScanOutcome outcome =
      RunScan(SN_MODE_LARGE, {tree_.Path16("nope"), tree_.Path16("gone")}, tree_.Path16("home"));
  EXPECT_EQ(outcome.status, SN_OK);
  EXPECT_TRUE(outcome.rows.empty());
}

TEST_F(LargeScanTest, OnlyRegularFilesOutsidePseudoFileSystems) {
  Sparse("real.bin", kLimit + 1);
  ASSERT_EQ(::mkfifo(tree_.Path("fifo").c_str(), 0600), 0);
  // The link leads to a file that does qualify, so following it would give a second row.
  ASSERT_EQ(::symlink(tree_.Path("real.bin").c_str(), tree_.Path("link.bin").c_str()), 0);
  // /proc/kcore is a "regular" file of many terabytes; /dev and /run hold devices and sockets.
  const ScanOutcome outcome =
      RunScan(SN_MODE_LARGE, {tree_.Path16(""), u"/proc", u"/sys", u"/dev", u"/run"}, tree_.Path16("home"));
  ASSERT_EQ(outcome.status, SN_OK);
  ASSERT_EQ(outcome.rows.size(), 1u);
  EXPECT_EQ(outcome.rows[0].text1, tree_.Path16("real.bin"));
}

TEST_F(LargeScanTest, ProtectionLeavesProtectedFoldersAlone) {
  Sparse("home/.cache/big.bin", kLimit + 1);
  Sparse("home/Videos/big.bin", kLimit + 1);
  const std::u16string root = tree_.Path16("home");
  for (const uint32_t protect : {0u, 1u}) {
    SCOPED_TRACE(protect);
    testing::ScanRequestTexts request;
    request.mode = SN_MODE_LARGE;
    request.roots = {root};
    request.user_home = root;
    request.protect = protect;
    const ScanOutcome outcome = testing::RunScan(request);
    // With protection on, the file under the home's .cache is dropped and the one in Videos stays;
    // with it off, both are reported.
    EXPECT_EQ(outcome.rows.size(), protect ? 1u : 2u);
    EXPECT_NE(Row(outcome, "home/Videos/big.bin"), nullptr);
  }
}

// Listing folders on several threads changes no row: a large-file and a duplicate scan of a
// tree of many folders give byte-for-byte the rows of the one-thread walk. Equal sizes and equal
// contents in many folders leave the walk's order visible in the rows.
TEST_F(LargeScanTest, RowsAreTheOneThreadWalksRows) {
  for (int i = 0; i < 150; ++i) {
    // Spreads the files over t0 to t6, and two of every three folders sit one level deeper, so the
    // folders to list lie at different depths.
    const std::string folder = "data/t" + std::to_string(i % 7) + "/f" + std::to_string(i) + (i % 3 ? "/deeper" : "");
    Sparse(folder + "/same-size.bin", kLimit + 1);
    // Sizes differ from folder to folder, but for i = 0 the size equals that of same-size.bin.
    Sparse(folder + "/own-size.bin", kLimit + 1 + i);
    tree_.Write(folder + "/copy.txt", "duplicate contents " + std::to_string(i % 4));
    tree_.Write(folder + "/single.txt", "single " + std::to_string(i));
  }
  struct Walked {
    uint32_t mode;
    int threads;
    ScanOutcome outcome;
  };
  std::vector<Walked> walked;
  for (const uint32_t mode : {uint32_t{SN_MODE_LARGE}, uint32_t{SN_MODE_DUPLICATE}}) {
    // The one-thread run must come first in each mode, because the comparison below takes the
    // first entry of a mode as its baseline.
    for (const int threads : {1, 0, 3}) {
      SetWalkThreads(threads);
      // Each run gets its own home, outside data, so nothing placed there adds to the files
      // walked.
      const std::string home = "home-" + std::to_string(mode) + "-" + std::to_string(threads);
      walked.push_back({mode, threads, RunScan(mode, {tree_.Path16("data")}, tree_.Path16(home))});
    }
  }
  // The thread setting outlasts a scan, so it is put back before the assertions, which may leave
  // the test early.
  SetWalkThreads(0);
  for (const Walked& w : walked) {
    SCOPED_TRACE("mode " + std::to_string(w.mode) + ", threads " + std::to_string(w.threads));
    const Walked& one = *std::find_if(walked.begin(), walked.end(), [&](const Walked& x) { return x.mode == w.mode; });
    ASSERT_EQ(w.outcome.status, SN_OK);
    // The large-file scan alone gives 300 rows, two for each of the 150 folders.
    ASSERT_GT(w.outcome.rows.size(), 150u);
    ASSERT_EQ(w.outcome.rows.size(), one.outcome.rows.size());
    for (size_t i = 0; i < w.outcome.rows.size(); ++i) {
      const testing::ScannedRow& a = w.outcome.rows[i];
      const testing::ScannedRow& b = one.outcome.rows[i];
      EXPECT_EQ(std::tie(a.text1, a.text2, a.text3, a.text4), std::tie(b.text1, b.text2, b.text3, b.text4)) << i;
      // Compares the whole record, so group ids, sizes and times must match at the same row index.
      EXPECT_EQ(std::memcmp(&a.info, &b.info, sizeof a.info), 0) << i;
    }
    EXPECT_EQ(w.outcome.performance.files_visited, one.outcome.performance.files_visited);
    EXPECT_EQ(w.outcome.performance.bytes_visited, one.outcome.performance.bytes_visited);
  }
}

}  // namespace
}  // namespace sarnovel::engine
