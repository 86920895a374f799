// Duplicate cleans after real duplicate scans: a selected file goes only when its bytes still
// equal a member of its group that stays.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/src/scan/scan_harness.h"
#include "platform/fs/group_of_one.h"
#include "platform/testing/access_acl.h"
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

// Who owns a file or folder of the table below: the test's own account (the target's owner),
// root, or another account.
enum class Owner { kTarget, kRoot, kOther };
enum class AclOn { kNone, kFile, kFolder };
constexpr uid_t kOtherAccount = 65534;

uid_t UidOf(Owner owner) { return owner == Owner::kTarget ? ::getuid() : owner == Owner::kRoot ? 0 : kOtherAccount; }

// chown and chmod; false when the test may not give that owner (not run as root).
bool Give(const std::string& path, Owner owner, gid_t group, mode_t mode) {
  if (::chown(path.c_str(), UidOf(owner), group) != 0) return false;
  return ::chmod(path.c_str(), mode) == 0;
}

// The kept copy counts only when the target's owner keeps it and no one else can take it away:
// each row puts a copy of the target's bytes where the row says, selects the target alone and
// cleans. Whether the files' group holds their owner alone is the row's answer, not the system's.
// Rows the test cannot lay out (owners it may not give when not run as root, ACLs the temporary
// folder refuses) are skipped by name.
TEST(DuplicateClean, TheTargetGoesOnlyWhenTheKeptCopyCannotBeTakenAway) {
  const gid_t own_group = ::getgid();
  struct Row {
    const char* name;
    Owner file_owner;
    mode_t file_mode;
    Owner folder_owner;
    mode_t folder_mode;
    bool removed;
    mode_t target_mode = 0644;
    mode_t target_folder_mode = 0755;
    Owner target_folder_owner = Owner::kTarget;
    bool same_folder = false;  // the copy lies beside the target
    bool other_group = false;  // the copy's group is another account's
    AclOn acl = AclOn::kNone;  // an ACL entry lets another account write the copy or its folder
    bool group_of_one = false;  // the files' group holds their owner alone
  };
  const Row rows[] = {
      {"own copy, own folder", Owner::kTarget, 0644, Owner::kTarget, 0755, true},
      {"another account's copy", Owner::kOther, 0644, Owner::kTarget, 0755, false},
      {"root's copy", Owner::kRoot, 0644, Owner::kTarget, 0755, ::getuid() == 0},
      {"copy writable by the group", Owner::kTarget, 0664, Owner::kTarget, 0755, false},
      {"copy and target writable by one group", Owner::kTarget, 0664, Owner::kTarget, 0755, true, 0664},
      {"copy writable by another group", Owner::kTarget, 0664, Owner::kTarget, 0755, false, 0664, 0755, Owner::kTarget,
       false, true},
      {"copy writable by all", Owner::kTarget, 0666, Owner::kTarget, 0755, false},
      {"copy and target writable by all", Owner::kTarget, 0666, Owner::kTarget, 0755, true, 0666},
      {"folder writable by the group", Owner::kTarget, 0644, Owner::kTarget, 0775, false},
      {"folder writable by all", Owner::kTarget, 0644, Owner::kTarget, 0777, false},
      {"own sticky folder writable by all", Owner::kTarget, 0644, Owner::kTarget, 01777, true},
      {"root's sticky folder writable by all", Owner::kTarget, 0644, Owner::kRoot, 01777, true},
      {"another account's sticky folder", Owner::kTarget, 0644, Owner::kOther, 01777, false},
      {"another account's closed folder", Owner::kTarget, 0644, Owner::kOther, 0755, false},
      {"root's closed folder", Owner::kTarget, 0644, Owner::kRoot, 0755, true},
      {"folder as open as the target's", Owner::kTarget, 0644, Owner::kTarget, 0777, true, 0644, 0777},
      {"folder more open than the target's", Owner::kTarget, 0644, Owner::kTarget, 0777, false, 0644, 0775},
      {"beside the target in a folder open to all", Owner::kTarget, 0644, Owner::kTarget, 0777, true, 0644, 0777,
       Owner::kTarget, true},
      {"another account's folder as open as the target's", Owner::kTarget, 0644, Owner::kOther, 0777, false, 0644, 0777,
       Owner::kOther},
      {"another account's copy in a folder open to all", Owner::kOther, 0644, Owner::kTarget, 0777, false},
      {"folder open to all beside the target's sticky one", Owner::kTarget, 0644, Owner::kTarget, 0777, false, 0644,
       01777},
      {"root's folder open to all beside root's sticky one", Owner::kTarget, 0644, Owner::kRoot, 0777, false, 0644,
       01777, Owner::kRoot},
      {"folder's ACL lets another account write", Owner::kTarget, 0664, Owner::kTarget, 0775, false, 0664, 0775,
       Owner::kTarget, false, false, AclOn::kFolder},
      {"copy's ACL lets another account write", Owner::kTarget, 0664, Owner::kTarget, 0775, false, 0664, 0775,
       Owner::kTarget, false, false, AclOn::kFile},
      // An application's copy 0600 in 0700 beside the user's own 0664 in 0775, under umask 002.
      {"a group of one", Owner::kTarget, 0664, Owner::kTarget, 0775, true, 0600, 0700, Owner::kTarget, false, false,
       AclOn::kNone, true},
      {"a group with a second member", Owner::kTarget, 0664, Owner::kTarget, 0775, false, 0600, 0700, Owner::kTarget,
       false, false, AclOn::kNone, false},
  };
  const std::string bytes = RandomBytes(8192, 11);
  std::string skipped;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempTree tree;
    tree.Folder("home");
    const std::string target = tree.Write("data/t/target", bytes);
    const std::string kept = tree.Write(row.same_folder ? "data/t/kept" : "data/k/kept", bytes);
    const std::string kept_folder = tree.Path(row.same_folder ? "data/t" : "data/k");
    if (!Give(target, Owner::kTarget, own_group, row.target_mode) ||
        !Give(tree.Path("data/t"), row.target_folder_owner, own_group, row.target_folder_mode) ||
        !Give(kept, row.file_owner, row.other_group ? kOtherAccount : own_group, row.file_mode) ||
        (!row.same_folder && !Give(kept_folder, row.folder_owner, own_group, row.folder_mode)) ||
        (row.acl == AclOn::kFile && !platform::testing::GiveAcl(kept, {{false, kOtherAccount, 6}})) ||
        (row.acl == AclOn::kFolder && !platform::testing::GiveAcl(kept_folder, {{false, kOtherAccount, 7}}))) {
      skipped += std::string(skipped.empty() ? "" : "; ") + row.name + " (" + std::strerror(errno) + ")";
      continue;
    }
    std::map<std::pair<uid_t, gid_t>, int> asked;
    platform::SetGroupOfOneAnswerForTest([&](uid_t owner, gid_t group) {
      ++asked[{owner, group}];
      return row.group_of_one;
    });
    sn_product_scan* scan = nullptr;
    ASSERT_EQ(sn_product_scan_create(&scan), SN_OK);
    testing::ScanRequestTexts request;
    request.mode = SN_MODE_DUPLICATE;
    request.roots = {tree.Path16("data")};
    request.user_home = tree.Path16("home");
    ASSERT_EQ(testing::StartScan(scan, request), SN_OK);
    std::vector<uint64_t> ids;
    for (const RowView& read : testing::ReadRows(scan)) {
      if (read.text1 == target) ids.push_back(read.info.row_id);
    }
    ASSERT_EQ(ids.size(), 1u);
    // A target that stays is counted as failed, and alone makes the pass fail.
    EXPECT_EQ(sn_product_scan_start_clean(scan, ids.data(), ids.size()), row.removed ? SN_OK : SN_FAILURE);
    platform::SetGroupOfOneAnswerForTest(nullptr);
    sn_clean_progress_detailed progress{};
    progress.struct_size = sizeof progress;
    ASSERT_EQ(sn_product_scan_poll_clean_detailed(scan, &progress), SN_OK);
    EXPECT_EQ(progress.failed, row.removed ? 0u : 1u);
    EXPECT_EQ(progress.reserved, 0u);
    EXPECT_EQ(Exists(target), !row.removed);
    EXPECT_TRUE(Exists(kept));
    // Once per group and clean, however many files and folders of the group the rule reads.
    for (const auto& [group, count] : asked) EXPECT_EQ(count, 1) << group.second;
    EXPECT_EQ(sn_product_scan_destroy(scan), SN_OK);
  }
  if (!skipped.empty()) GTEST_SKIP() << "rows not laid out: " << skipped;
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
