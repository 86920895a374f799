// Duplicate cleans after real duplicate scans: a selected file goes only when its bytes still
// equal a member of its group that stays.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/src/scan/scan_harness.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {
namespace {

using platform::testing::Exists;
using platform::testing::TempTree;
using testing::RowView;

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Changes one byte in the middle of the file and puts its size and times back, as a tool that
// edits in place and restores the time stamp would.
void AlterMiddleKeepingTime(const std::string& path) {
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const char changed = '!';
  ASSERT_EQ(::pwrite(fd, &changed, 1, st.st_size / 2), 1);
  ::close(fd);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(DuplicateClean, RemovesOnlyWhatStillEqualsAKeptMember) {
  TempTree tree;
  tree.Folder("home");
  for (const char* group : {"altered", "intact", "kept-altered"}) {
    const std::string bytes = RandomBytes(64 * 1024, static_cast<unsigned>(std::string(group).size()));
    tree.Folder(std::string("data/") + group);
    Write(tree.Path(std::string("data/") + group + "/a.bin"), bytes);
    Write(tree.Path(std::string("data/") + group + "/b.bin"), bytes);
  }

  sn_product_scan* scan = nullptr;
  ASSERT_EQ(sn_product_scan_create(&scan), SN_OK);
  testing::ScanRequestTexts request;
  request.mode = SN_MODE_DUPLICATE;
  request.roots = {tree.Path16("data")};
  request.user_home = tree.Path16("home");
  ASSERT_EQ(testing::StartScan(scan, request), SN_OK);

  // Keep the first member of each group, select the other.
  std::map<std::string, std::string> selected_by_folder;
  std::map<std::string, std::string> kept_by_folder;
  std::map<std::string, uint64_t> id_by_folder;
  std::map<uint64_t, bool> seen;
  for (const RowView& row : testing::ReadRows(scan)) {
    ASSERT_EQ(row.info.kind, uint32_t{SN_ROW_DUPLICATE_FILE});
    const std::string folder = row.text1.substr(0, row.text1.rfind('/'));
    if (seen[row.info.group_id]) {
      id_by_folder[folder] = row.info.row_id;
      selected_by_folder[folder] = row.text1;
    } else {
      kept_by_folder[folder] = row.text1;
    }
    seen[row.info.group_id] = true;
  }
  ASSERT_EQ(id_by_folder.size(), 3u);
  // Out of folder order, as a report may give them.
  std::vector<uint64_t> ids;
  for (const char* group : {"intact", "kept-altered", "altered"}) {
    ids.push_back(id_by_folder.at(tree.Path(std::string("data/") + group)));
  }
  AlterMiddleKeepingTime(selected_by_folder.at(tree.Path("data/altered")));
  AlterMiddleKeepingTime(kept_by_folder.at(tree.Path("data/kept-altered")));

  EXPECT_EQ(sn_product_scan_start_clean(scan, ids.data(), ids.size()), SN_OK);
  sn_clean_progress_detailed progress{};
  progress.struct_size = sizeof progress;
  ASSERT_EQ(sn_product_scan_poll_clean_detailed(scan, &progress), SN_OK);
  EXPECT_EQ(progress.cleaned, 1u);
  EXPECT_EQ(progress.failed, 2u);
  EXPECT_EQ(progress.bytes_freed, 64u * 1024);

  for (const char* group : {"altered", "kept-altered"}) {
    SCOPED_TRACE(group);
    EXPECT_TRUE(Exists(tree.Path(std::string("data/") + group + "/a.bin")));
    EXPECT_TRUE(Exists(tree.Path(std::string("data/") + group + "/b.bin")));
  }
  EXPECT_FALSE(Exists(selected_by_folder.at(tree.Path("data/intact"))));
  EXPECT_TRUE(Exists(kept_by_folder.at(tree.Path("data/intact"))));
  // Each row's mark follows its own file, whatever order the files were taken in.
  for (const RowView& row : testing::ReadRows(scan)) {
    SCOPED_TRACE(row.text1);
    EXPECT_EQ(row.info.cleaned != 0, !Exists(row.text1));
  }
  EXPECT_EQ(sn_product_scan_destroy(scan), SN_OK);
}

// Scans `data` for duplicates and cleans all but the first file of each group: "scan S clean C
// cleaned N" (the clean's part only once the scan completed).
std::string ScanAndCleanReport(TempTree& tree, const std::string& data, const std::string& home) {
  tree.Folder(home);
  sn_product_scan* scan = nullptr;
  if (sn_product_scan_create(&scan) != SN_OK) return "no handle";
  testing::ScanRequestTexts request;
  request.mode = SN_MODE_DUPLICATE;
  request.roots = {tree.Path16(data)};
  request.user_home = tree.Path16(home);
  const sn_status scanned = testing::StartScan(scan, request);
  std::string report = "scan " + std::to_string(scanned);
  if (scanned == SN_OK) {
    std::vector<uint64_t> ids;
    std::map<uint64_t, bool> seen;
    for (const RowView& row : testing::ReadRows(scan)) {
      if (seen[row.info.group_id]) ids.push_back(row.info.row_id);
      seen[row.info.group_id] = true;
    }
    const sn_status cleaned = sn_product_scan_start_clean(scan, ids.data(), ids.size());
    sn_clean_progress_detailed progress{};
    progress.struct_size = sizeof progress;
    sn_product_scan_poll_clean_detailed(scan, &progress);
    report += " clean " + std::to_string(cleaned) + " cleaned " + std::to_string(progress.cleaned) + " of " +
              std::to_string(ids.size());
  }
  sn_product_scan_destroy(scan);
  return report;
}

// A clean needs no more descriptors than its scan: with as few free as let the scan list every
// pair of one folder, the clean removes one file of each (the folder a removal keeps open is let
// go of when the next compare lacks a descriptor).
TEST(DuplicateClean, ShortOfDescriptorsACleanCompletesWhereItsScanDid) {
  TempTree tree;
  const std::string bytes = RandomBytes(4096, 7);
  for (const int free : {3, 4, 6}) {
    for (int i = 0; i < 10; ++i) {
      const std::string data = "data-" + std::to_string(free) + "/";
      tree.Write(data + "a" + std::to_string(i), bytes + std::to_string(i));
      tree.Write(data + "b" + std::to_string(i), bytes + std::to_string(i));
    }
  }
  // First with descriptors to spare: the sanitizers' type checks open a pipe the first time they
  // meet a type, and the children start with what they learnt.
  ASSERT_EQ(ScanAndCleanReport(tree, "data-6", "home"), "scan 0 clean 0 cleaned 10 of 10");
  for (const int free : {3, 4}) {
    SCOPED_TRACE(std::to_string(free) + " free");
    const std::string data = "data-" + std::to_string(free);
    const std::string report = platform::testing::ReportUnderOpenFileLimit(
        64, free, [&] { return ScanAndCleanReport(tree, data, "home-" + std::to_string(free)); });
    EXPECT_TRUE(report == "scan 0 clean 0 cleaned 10 of 10" || report == "scan 3") << report;
    int pairs_left_with_one = 0;
    for (int i = 0; i < 10; ++i) {
      const std::string n = std::to_string(i);
      if (Exists(tree.Path(data + "/a" + n)) != Exists(tree.Path(data + "/b" + n))) ++pairs_left_with_one;
    }
    EXPECT_EQ(pairs_left_with_one, report == "scan 3" ? 0 : 10);
  }
}

}  // namespace
}  // namespace sarnovel::engine
