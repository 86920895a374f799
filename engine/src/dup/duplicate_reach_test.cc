// What a duplicate scan and its clean read is what the walk saw: a folder of the tree swapped for
// a link, or renamed away with another put in its place, between the walk and the reads or
// between the scan and the clean, makes no group and removes nothing. And a scan that cannot have
// the descriptors its reads need fails instead of leaving files out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/src/dup/duplicate_scan.h"
#include "engine/src/scan/scan_harness.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {
namespace {

using platform::testing::Exists;
using platform::testing::PatternBytes;
using platform::testing::TempTree;

constexpr int kSwappedFiles = 6;

void CopyTime(const std::string& from, const std::string& to) {
  struct stat st {};
  ASSERT_EQ(::stat(from.c_str(), &st), 0);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, to.c_str(), times, 0), 0);
}

enum class Swap { kLink, kRenamed };

// data/pub/D holds files only the walk sees; outside/V holds files of D's names, sizes and times
// with the bytes of data/bait/x.dat, the one file of its content in the tree. `d_holds_x` gives
// D's first file x.dat's bytes too (a real group, kept before x.dat in walk order).
class SwappedFolder {
 public:
  SwappedFolder(int64_t size, bool d_holds_x) : x_(PatternBytes(static_cast<size_t>(size), 99)) {
    tree_.Folder("home");
    tree_.Write("data/bait/x.dat", x_);
    for (int i = 0; i < kSwappedFiles; ++i) {
      const std::string name = "f" + std::to_string(i);
      const std::string own = i == 0 && d_holds_x ? x_ : PatternBytes(static_cast<size_t>(size), 10 + i);
      tree_.Write("data/pub/D/" + name, own);
      tree_.Write("outside/V/" + name, x_);
      CopyTime(tree_.Path("data/pub/D/" + name), tree_.Path("outside/V/" + name));
    }
  }

  void Do(Swap swap) const {
    ASSERT_EQ(::rename(tree_.Path("data/pub/D").c_str(), tree_.Path("data/pub/D.away").c_str()), 0);
    if (swap == Swap::kLink) {
      tree_.Symlink(tree_.Path("outside/V"), "data/pub/D");
    } else {
      ASSERT_EQ(::rename(tree_.Path("outside/V").c_str(), tree_.Path("data/pub/D").c_str()), 0);
    }
  }
  void Undo(Swap swap) const {
    if (swap == Swap::kLink) {
      ASSERT_EQ(::unlink(tree_.Path("data/pub/D").c_str()), 0);
    } else {
      ASSERT_EQ(::rename(tree_.Path("data/pub/D").c_str(), tree_.Path("outside/V").c_str()), 0);
    }
    ASSERT_EQ(::rename(tree_.Path("data/pub/D.away").c_str(), tree_.Path("data/pub/D").c_str()), 0);
  }

  std::u16string root() const { return tree_.Path16("data"); }
  std::u16string home() const { return tree_.Path16("home"); }
  std::string x_path() const { return tree_.Path("data/bait/x.dat"); }
  const TempTree& tree() const { return tree_; }

 private:
  TempTree tree_;
  std::string x_;
};

bool NamesX(const std::vector<testing::ScannedRow>& rows) {
  for (const auto& row : rows)
    if (row.text2 == u"x.dat") return true;
  return false;
}

// Runs `hook` between the walk and the first read of every scan while it lives.
class AfterWalk {
 public:
  explicit AfterWalk(std::function<void()> hook) { SetAfterDuplicateWalkForTest(std::move(hook)); }
  ~AfterWalk() { SetAfterDuplicateWalkForTest(nullptr); }
};

struct Case {
  const char* name;
  Swap swap;
  int64_t size;  // small files are grouped by their sample, larger ones by a whole-file hash too
};

const Case kCases[] = {
    {"link, small files", Swap::kLink, 64},
    {"renamed, small files", Swap::kRenamed, 64},
    {"link, read whole at the sample", Swap::kLink, 10'000},
    {"renamed, read whole at the sample", Swap::kRenamed, 10'000},
    {"link, hashed whole", Swap::kLink, 100'000},
    {"renamed, hashed whole", Swap::kRenamed, 100'000},
};

TEST(DuplicateReach, AFolderSwappedBetweenTheWalkAndTheReadsIsLeftOutAndNeverCached) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const SwappedFolder tree(c.size, /*d_holds_x=*/false);
    {
      const AfterWalk swap([&] { tree.Do(c.swap); });
      const testing::ScanOutcome swapped = testing::RunScan(SN_MODE_DUPLICATE, {tree.root()}, tree.home());
      ASSERT_EQ(swapped.status, SN_OK);
      EXPECT_FALSE(NamesX(swapped.rows)) << swapped.rows.size() << " rows";
    }
    // Swapped back, the files are the walk's again: a rescan finds them in the cache only if what
    // was read through the swap was kept there.
    tree.Undo(c.swap);
    const testing::ScanOutcome rescan = testing::RunScan(SN_MODE_DUPLICATE, {tree.root()}, tree.home());
    ASSERT_EQ(rescan.status, SN_OK);
    EXPECT_FALSE(NamesX(rescan.rows)) << rescan.rows.size() << " rows";
  }
}

TEST(DuplicateReach, AFolderSwappedBetweenTheScanAndTheCleanRemovesNothing) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const SwappedFolder tree(c.size, /*d_holds_x=*/true);
    sn_product_scan* scan = nullptr;
    ASSERT_EQ(sn_product_scan_create(&scan), SN_OK);
    testing::ScanRequestTexts request;
    request.mode = SN_MODE_DUPLICATE;
    request.roots = {tree.root()};
    request.user_home = tree.home();
    ASSERT_EQ(testing::StartScan(scan, request), SN_OK);
    // D's first file comes first in the walk and stays; x.dat is selected.
    const std::vector<testing::RowView> rows = testing::ReadRows(scan);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[1].text1, tree.x_path());
    tree.Do(c.swap);
    const uint64_t id = rows[1].info.row_id;
    EXPECT_EQ(sn_product_scan_start_clean(scan, &id, 1), SN_FAILURE);
    sn_clean_progress_detailed progress{};
    progress.struct_size = sizeof progress;
    ASSERT_EQ(sn_product_scan_poll_clean_detailed(scan, &progress), SN_OK);
    EXPECT_EQ(progress.cleaned, 0u);
    EXPECT_TRUE(Exists(tree.x_path()));
    EXPECT_EQ(sn_product_scan_destroy(scan), SN_OK);

    // The other way round: the swapped folder's file is selected, x.dat kept.
    tree.Undo(c.swap);
    ASSERT_EQ(sn_product_scan_create(&scan), SN_OK);
    ASSERT_EQ(testing::StartScan(scan, request), SN_OK);
    tree.Do(c.swap);
    const std::vector<testing::RowView> again = testing::ReadRows(scan);
    ASSERT_EQ(again.size(), 2u);
    const uint64_t first = again[0].info.row_id;
    EXPECT_EQ(sn_product_scan_start_clean(scan, &first, 1), SN_FAILURE);
    EXPECT_TRUE(Exists(tree.tree().Path("data/pub/D/f0")));
    EXPECT_TRUE(Exists(tree.tree().Path("data/pub/D.away/f0")));
    EXPECT_EQ(sn_product_scan_destroy(scan), SN_OK);
  }
}

// A root reached through a link is scanned as any other: only names below it must not be links.
TEST(DuplicateReach, ARootReachedThroughALinkIsStillScanned) {
  TempTree tree;
  tree.Folder("home");
  const std::string bytes = PatternBytes(20'000, 5);
  tree.Write("real/data/a/one", bytes);
  tree.Write("real/data/b/two", bytes);
  tree.Write("real/data/small-1", "tiny");
  tree.Write("real/data/b/small-2", "tiny");
  tree.Symlink(tree.Path("real"), "via");
  tree.Symlink(tree.Path("real/data"), "data-link");
  for (const char* root : {"real/data", "via/data", "data-link"}) {
    SCOPED_TRACE(root);
    const testing::ScanOutcome outcome = testing::RunScan(SN_MODE_DUPLICATE, {tree.Path16(root)}, tree.Path16("home"));
    ASSERT_EQ(outcome.status, SN_OK);
    EXPECT_EQ(outcome.rows.size(), 4u);
  }
}

// A root that changes between the walk and the reads (a link in its place or on its way, or
// renamed away) is read through no link: its files, and the other folder's, make no group, the
// other root's groups stand, and the scan completes leaving the root as its current path.
TEST(DuplicateReach, ARootChangedBetweenTheWalkAndTheReadsIsLeftOutAndNamed) {
  struct Change {
    const char* name;
    std::function<void(const TempTree&)> make;
  };
  const Change changes[] = {
      {"the root exchanged for a link",
       [](const TempTree& tree) {
         ASSERT_EQ(::rename(tree.Path("A/x/root").c_str(), tree.Path("A/x/away").c_str()), 0);
         tree.Symlink(tree.Path("S/root"), "A/x/root");
       }},
      {"a folder on its way exchanged for a link",
       [](const TempTree& tree) {
         tree.Symlink(tree.Path("S"), "A/link");
         ASSERT_EQ(
             ::renameat2(AT_FDCWD, tree.Path("A/x").c_str(), AT_FDCWD, tree.Path("A/link").c_str(), RENAME_EXCHANGE),
             0);
       }},
      {"the root renamed away",
       [](const TempTree& tree) { ASSERT_EQ(::rename(tree.Path("A/x").c_str(), tree.Path("A/gone").c_str()), 0); }},
  };
  // Small files are grouped by their sample, larger ones read whole at it or hashed whole.
  for (const int64_t size : {64, 10'000, 100'000}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.name) + ", " + std::to_string(size) + " bytes");
      TempTree tree;
      tree.Folder("home");
      const std::string mine = PatternBytes(static_cast<size_t>(size), 1);
      const std::string theirs = PatternBytes(static_cast<size_t>(size), 2);
      const std::string other = PatternBytes(static_cast<size_t>(size), 3);
      for (const char* name : {"a", "b"}) {
        tree.Write(std::string("A/x/root/") + name, mine);
        tree.Write(std::string("S/root/") + name, theirs);
        CopyTime(tree.Path(std::string("A/x/root/") + name), tree.Path(std::string("S/root/") + name));
        tree.Write(std::string("other/folder/") + name, other);
      }
      const AfterWalk swap([&] { change.make(tree); });
      const testing::ScanOutcome outcome = testing::RunScan(
          SN_MODE_DUPLICATE, {tree.Path16("A/x/root"), tree.Path16("other/folder")}, tree.Path16("home"));
      EXPECT_EQ(outcome.status, SN_OK);
      EXPECT_EQ(outcome.progress.state, SN_STATE_COMPLETED);
      std::vector<std::string> files;
      for (const auto& row : outcome.rows) files.push_back(platform::Utf16ToUtf8Lossless(row.text1));
      EXPECT_EQ(files, (std::vector<std::string>{tree.Path("other/folder/a"), tree.Path("other/folder/b")}));
      EXPECT_EQ(outcome.current_path, tree.Path16("A/x/root"));
    }
  }
}

// Files whose keys the cache holds are never opened: once a read of another file found their root
// changed, their group goes too, and the groups left are numbered from 1 on.
TEST(DuplicateReach, ACachedGroupOfARootFoundChangedIsLeftOut) {
  TempTree tree;
  tree.Folder("home");
  for (const char* name : {"a", "b"}) {
    tree.Write(std::string("A/x/root/") + name, PatternBytes(64, 1));
    tree.Write(std::string("other/folder/") + name, PatternBytes(64, 3));
  }
  const std::vector<std::u16string> roots = {tree.Path16("A/x/root"), tree.Path16("other/folder")};
  ASSERT_EQ(testing::RunScan(SN_MODE_DUPLICATE, roots, tree.Path16("home")).rows.size(), 4u);
  // New files, read in the rescan; a and b come from the cache.
  tree.Write("A/x/root/c", PatternBytes(70, 4));
  tree.Write("A/x/root/d", PatternBytes(70, 4));
  const AfterWalk gone([&] { ASSERT_EQ(::rename(tree.Path("A/x").c_str(), tree.Path("A/gone").c_str()), 0); });
  const testing::ScanOutcome outcome = testing::RunScan(SN_MODE_DUPLICATE, roots, tree.Path16("home"));
  EXPECT_EQ(outcome.status, SN_OK);
  std::vector<std::string> files;
  for (const auto& row : outcome.rows) {
    files.push_back(platform::Utf16ToUtf8Lossless(row.text1));
    EXPECT_EQ(row.info.group_id, 1u);
  }
  EXPECT_EQ(files, (std::vector<std::string>{tree.Path("other/folder/a"), tree.Path("other/folder/b")}));
  EXPECT_EQ(outcome.current_path, tree.Path16("A/x/root"));
}

// A scan with a home of its own, so no cache of an earlier scan spares it its reads.
std::string ScanReport(TempTree& tree, const std::string& home) {
  tree.Folder(home);
  const testing::ScanOutcome outcome = testing::RunScan(SN_MODE_DUPLICATE, {tree.Path16("data")}, tree.Path16(home));
  std::string report = "status " + std::to_string(outcome.status) + " rows " + std::to_string(outcome.rows.size());
  if (outcome.status != SN_OK && outcome.performance.candidate_files == 0) report += " (in the walk)";
  return report;
}

// 24 files in 12 pairs over nested folders, each read whole by the hash.
void MakePairs(TempTree& tree) {
  tree.Folder("home");
  for (int i = 0; i < 12; ++i) {
    const std::string bytes = PatternBytes(40'000 + static_cast<size_t>(i), 200 + i);
    tree.Write("data/p" + std::to_string(i % 3) + "/q" + std::to_string(i % 2) + "/a" + std::to_string(i), bytes);
    tree.Write("data/r" + std::to_string(i % 4) + "/b" + std::to_string(i), bytes);
  }
}

// At a limit of 8, 9 or 10 open files the hashing takes what is free and reads every file.
TEST(DuplicateReach, LowLimitsOfOpenFilesStillScanEveryFile) {
  TempTree tree;
  MakePairs(tree);
  // First with descriptors to spare: the sanitizers' type checks open a pipe the first time they
  // meet a type, and the children start with what they learnt.
  ASSERT_EQ(ScanReport(tree, "home"), "status 0 rows 24");
  for (const int limit : {8, 9, 10}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const std::string home = "home-" + std::to_string(limit);
    EXPECT_EQ(platform::testing::ReportUnderOpenFileLimit(limit, -1, [&] { return ScanReport(tree, home); }),
              "status 0 rows 24");
    EXPECT_EQ(platform::testing::ReportUnderOpenFileLimit(limit, -1, [&] { return ScanReport(tree, "home"); }),
              "status 0 rows 24")
        << "cached";
  }
  // With a few descriptors free under a higher limit: every file, or a failed scan.
  for (const int free : {1, 2, 3, 4, 6}) {
    SCOPED_TRACE(std::to_string(free) + " free");
    const std::string home = "home-free-" + std::to_string(free);
    const std::string report =
        platform::testing::ReportUnderOpenFileLimit(64, free, [&] { return ScanReport(tree, home); });
    EXPECT_TRUE(report == "status 0 rows 24" || report.starts_with("status 3 ")) << report;
  }
}

// Descriptors that run out once the walk is over are no unreadable files: the scan fails.
TEST(DuplicateReach, DescriptorsRunningOutWhileHashingFailTheScan) {
  TempTree tree;
  MakePairs(tree);
  ASSERT_EQ(ScanReport(tree, "home"), "status 0 rows 24");
  const std::string report = platform::testing::ReportUnderOpenFileLimit(64, -1, [&] {
    std::vector<int> taken;
    const AfterWalk take_all([&] {
      for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    });
    return ScanReport(tree, "home-short");
  });
  EXPECT_EQ(report, "status 3 rows 0");
}

}  // namespace
}  // namespace sarnovel::engine
