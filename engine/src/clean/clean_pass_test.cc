// Clean passes after real junk scans of fixture homes, through the C interface.
#include "engine/src/clean/clean_pass.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <cstdio>
#include <fstream>

#include "engine/src/clean/guarded_removal.h"
#include "engine/src/scan/scan_harness.h"
#include "engine/src/scan/test_runner.h"
#include "platform/os/file_time.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

using platform::testing::Exists;
using platform::testing::TempTree;
using testing::RowView;

class CleanPassTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sn_product_scan_create(&scan_), SN_OK); }
  void TearDown() override {
    sn_product_scan_destroy(scan_);
    platform::SetLocalOffsetForTesting(std::nullopt);
  }

  // Scans the home with one category holding `rules`.
  void Scan(const std::string& rules, sn_status expected = SN_OK) {
    const std::string xml = "<Root><Category DisplayName=\"K\">" + rules + "</Category></Root>";
    ASSERT_EQ(testing::RunJunkScanOn(scan_, home_.root(), testing::WriteRulesFile(rules_.root(), xml), &rows_),
              expected);
  }
  std::vector<uint64_t> FileIds() const {
    std::vector<uint64_t> ids;
    for (const auto& row : rows_) {
      if (row.info.kind != SN_ROW_GROUP_HEADER) ids.push_back(row.info.row_id);
    }
    return ids;
  }
  sn_clean_progress_detailed Detailed() {
    sn_clean_progress_detailed progress{};
    progress.struct_size = sizeof progress;
    EXPECT_EQ(sn_product_scan_poll_clean_detailed(scan_, &progress), SN_OK);
    return progress;
  }
  sn_status Clean(const std::vector<uint64_t>& ids) {
    return sn_product_scan_start_clean(scan_, ids.data(), ids.size());
  }

  sn_product_scan* scan_ = nullptr;
  TempTree home_;
  TempTree rules_;
  std::vector<RowView> rows_;
};

TEST_F(CleanPassTest, BadSelectionsAreRefusedWithNothingRemoved) {
  home_.File("cache/a", 1);
  home_.File("cache/b", 1);
  Scan("<Folder Path=\"{UserHome}/cache\"/>");
  ASSERT_EQ(FileIds(), (std::vector<uint64_t>{0, 1}));
  const struct {
    const char* name;
    std::vector<uint64_t> ids;
  } cases[] = {{"header id", {0, SN_HEADER_ROW_ID}}, {"id past the last", {0, 2}}, {"repeated id", {1, 0, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Clean(c.ids), SN_INVALID_ARGUMENT);
    EXPECT_TRUE(Exists(home_.Path("cache/a")) && Exists(home_.Path("cache/b")));
    EXPECT_EQ(Detailed().state, uint32_t{SN_STATE_IDLE});
  }
  EXPECT_EQ(sn_product_scan_start_clean(scan_, nullptr, 1), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_product_scan_start_clean(nullptr, nullptr, 0), SN_INVALID_ARGUMENT);

  EXPECT_EQ(Clean({0}), SN_OK);
  EXPECT_EQ(Clean({0}), SN_INVALID_ARGUMENT);  // already cleaned
  EXPECT_TRUE(Exists(home_.Path("cache/b")));
}

TEST_F(CleanPassTest, StatesAndRecordSizes) {
  EXPECT_EQ(Clean({}), SN_WRONG_STATE);  // never scanned
  Scan("", SN_OK);
  EXPECT_EQ(Clean({}), SN_OK);  // zero targets
  EXPECT_EQ(Detailed().state, uint32_t{SN_STATE_COMPLETED});
  sn_clean_progress progress{};
  EXPECT_EQ(sn_product_scan_poll_clean(scan_, &progress), SN_OK);
  EXPECT_EQ(progress.state, uint32_t{SN_STATE_COMPLETED});
  EXPECT_EQ(sn_product_scan_poll_clean(scan_, nullptr), SN_INVALID_ARGUMENT);

  sn_clean_progress_detailed small{};
  small.struct_size = 48;
  small.targets = 77;
  EXPECT_EQ(sn_product_scan_poll_clean_detailed(scan_, &small), SN_INVALID_ARGUMENT);
  EXPECT_EQ(small.targets, 77u);
  EXPECT_EQ(sn_product_scan_cancel_clean(scan_), SN_OK);
  EXPECT_EQ(sn_product_scan_cancel_clean(nullptr), SN_INVALID_ARGUMENT);

  std::vector<RowView> rows;
  ASSERT_EQ(testing::RunJunkScanOn(scan_, home_.root(), rules_.Path("missing.xml"), &rows), SN_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(Clean({}), SN_WRONG_STATE);  // after a failed scan
}

TEST_F(CleanPassTest, OneChangedFileAmongTenIsCountedAsFailed) {
  for (int i = 0; i < 10; ++i) home_.File("cache/f" + std::to_string(i), 10 + i);
  Scan("<Folder Path=\"{UserHome}/cache\"/>");
  std::ofstream(home_.Path("cache/f3"), std::ios::app) << "changed";
  EXPECT_EQ(Clean(FileIds()), SN_OK);
  const auto progress = Detailed();
  EXPECT_EQ(progress.targets, 10u);
  EXPECT_EQ(progress.processed, 10u);
  EXPECT_EQ(progress.cleaned, 9u);
  EXPECT_EQ(progress.failed, 1u);
  EXPECT_EQ(progress.bytes_freed, uint64_t{(10 + 19) * 10 / 2 - 13});
  EXPECT_EQ(progress.result, 0u);
  EXPECT_TRUE(Exists(home_.Path("cache/f3")));
  EXPECT_FALSE(Exists(home_.Path("cache/f4")));
  const auto rows = testing::ReadRows(scan_);
  for (const auto& row : rows) {
    if (row.info.kind == SN_ROW_JUNK_FILE) {
      EXPECT_EQ(row.info.cleaned, row.text2 == "f3" ? 0u : 1u) << row.text2;
    }
  }
}

TEST_F(CleanPassTest, EveryTargetFailingFailsThePass) {
  home_.File("cache/a", 1);
  Scan("<Folder Path=\"{UserHome}/cache\"/>");
  std::ofstream(home_.Path("cache/a"), std::ios::app) << "x";
  EXPECT_EQ(Clean({0}), SN_FAILURE);
  EXPECT_EQ(Detailed().state, uint32_t{SN_STATE_FAILED});
}

// A folder that cannot be opened for want of a descriptor says nothing of its files: the pass
// ends failed, counting none of them as changed or not removable, and removes nothing.
TEST_F(CleanPassTest, NoDescriptorForAFolderFailsThePassWithoutCountingItsFiles) {
  home_.File("cache/a", 1);
  home_.File("cache/b", 1);
  Scan("<Folder Path=\"{UserHome}/cache\"/>");
  const std::string report = platform::testing::ReportUnderOpenFileLimit(64, 0, [&] {
    const sn_status result = Clean(FileIds());
    const auto progress = Detailed();
    return "result " + std::to_string(result) + " state " + std::to_string(progress.state) + " cleaned " +
           std::to_string(progress.cleaned) + " failed " + std::to_string(progress.failed);
  });
  EXPECT_EQ(report, "result 3 state 4 cleaned 0 failed 0");
  EXPECT_TRUE(Exists(home_.Path("cache/a")));
  EXPECT_TRUE(Exists(home_.Path("cache/b")));
}

TEST_F(CleanPassTest, LongestPathsFirstAndEmptiedFoldersBelowTheRuleFolder) {
  home_.File("cache/A/B/f1", 1);
  home_.File("cache/A/f2", 1);
  home_.File("kids/S/f3", 1);
  home_.File("kids/f4", 1);
  home_.File("Downloads/sub/d", 1);
  Scan(
      "<Folder Path=\"{UserHome}/cache\"/><ChildrenList StartPath=\"{UserHome}/kids\"/>"
      "<Folder Path=\"{UserHome}/Downloads\"/>");
  ASSERT_EQ(FileIds().size(), 5u);
  // Given shortest first; the pass still goes longest first, so A/B empties before A is tested.
  EXPECT_EQ(Clean({4, 3, 1, 0, 2}), SN_OK);
  EXPECT_EQ(Detailed().cleaned, 5u);
  EXPECT_FALSE(Exists(home_.Path("cache/A")));
  EXPECT_FALSE(Exists(home_.Path("Downloads/sub")));
  // The folders rules name stay: a Folder's folder, a ChildrenList's subfolder and start folder.
  for (const char* kept : {"cache", "kids", "kids/S", "Downloads"}) EXPECT_TRUE(Exists(home_.Path(kept))) << kept;
}

// The emptied folder is let go of before its removal: another empty folder put in its place
// meanwhile stays, and so does a folder named Downloads.
TEST_F(CleanPassTest, AnEmptiedFolderSwappedForAnotherBeforeItsRemovalStays) {
  home_.File("cache/A/f1", 1);
  home_.File("cache/B/DOWNLOADS/f2", 1);
  home_.Folder("cache/never-held-junk");
  Scan("<Folder Path=\"{UserHome}/cache\"/>");
  std::vector<std::string> tried;
  SetBeforeEmptiedFolderRemovalForTest([&](std::u16string_view folder) {
    tried.push_back(platform::Utf16ToUtf8Lossless(folder));
    if (tried.back() != home_.Path("cache/A")) return;
    ASSERT_EQ(::rename(home_.Path("cache/A").c_str(), home_.Path("cache/A.held").c_str()), 0);
    ASSERT_EQ(::rename(home_.Path("cache/never-held-junk").c_str(), home_.Path("cache/A").c_str()), 0);
  });
  const sn_status result = Clean(FileIds());
  SetBeforeEmptiedFolderRemovalForTest(nullptr);
  EXPECT_EQ(result, SN_OK);
  EXPECT_EQ(Detailed().cleaned, 2u);
  EXPECT_EQ(tried, (std::vector<std::string>{home_.Path("cache/B/DOWNLOADS"), home_.Path("cache/A")}));
  EXPECT_TRUE(Exists(home_.Path("cache/A")));
  EXPECT_TRUE(Exists(home_.Path("cache/A.held")));
  EXPECT_TRUE(Exists(home_.Path("cache/B/DOWNLOADS")));
  EXPECT_FALSE(Exists(home_.Path("cache/A/f1")));
}

// A name given to another file between a target's check and its unlink takes that file, not the
// target: the pass counts a failure, not a cleaned row, and the target is still there.
TEST_F(CleanPassTest, ANameGivenToAnotherFileBeforeItsUnlinkIsAFailure) {
  home_.File("cache/a", 3);
  home_.File("cache/b", 4);
  const std::string other = home_.File("elsewhere", 5);
  Scan("<Folder Path=\"{UserHome}/cache\"/>");
  SetBeforeFileUnlinkForTest([&](std::u16string_view path) {
    if (path != platform::Utf8ToUtf16Lossless(home_.Path("cache/a"))) return;
    EXPECT_EQ(::renameat2(AT_FDCWD, home_.Path("cache/a").c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
  });
  const sn_status result = Clean(FileIds());
  SetBeforeFileUnlinkForTest(nullptr);
  EXPECT_EQ(result, SN_OK);
  const auto progress = Detailed();
  EXPECT_EQ(progress.cleaned, 1u);
  EXPECT_EQ(progress.failed, 1u);
  EXPECT_EQ(progress.bytes_freed, 4u);
  EXPECT_EQ(TempTree::Read(other), "xxx") << "the target, under the other file's name";
  for (const auto& row : testing::ReadRows(scan_)) {
    if (row.info.kind == SN_ROW_JUNK_FILE) {
      EXPECT_EQ(row.info.cleaned, row.text2 == "a" ? 0u : 1u) << row.text2;
    }
  }
}

TEST_F(CleanPassTest, AZoneChangeBetweenScanAndCleanChangesNothing) {
  for (int i = 0; i < 5; ++i) home_.File("cache/f" + std::to_string(i), 1);
  platform::SetLocalOffsetForTesting(2 * 3600 * int64_t{platform::kTicksPerSecond});  // EET
  Scan("<Folder Path=\"{UserHome}/cache\"/>");
  platform::SetLocalOffsetForTesting(3 * 3600 * int64_t{platform::kTicksPerSecond});  // EEST
  // The interface's local-tick rule sees every file as changed now ...
  EXPECT_EQ(sn_file_matches_snapshot(platform::Utf8ToUtf16Lossless(rows_[2].text1).c_str(), rows_[2].info.size,
                                     rows_[2].info.modified),
            0u);
  // ... but the clean compares on the UTC times kept beside the ticks.
  EXPECT_EQ(Clean(FileIds()), SN_OK);
  EXPECT_EQ(Detailed().cleaned, 5u);
  EXPECT_EQ(Detailed().failed, 0u);
}

// Gives `to` the last-write time of `from`, so only the file's identity tells them apart.
void CopyTime(const std::string& from, const std::string& to) {
  struct stat st;
  ASSERT_EQ(::lstat(from.c_str(), &st), 0);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The file at each name is the same size and time as the scanned one but another file: a clean
// removes only the files the scan saw, in junk and in large-file mode.
TEST_F(CleanPassTest, ANameHoldingAnotherFileOfTheSameSizeAndTimeIsKept) {
  home_.File("cache/a", 3);
  home_.File("cache/b", 3);
  Scan("<Folder Path=\"{UserHome}/cache\"/>");
  ASSERT_EQ(FileIds().size(), 2u);
  home_.File("swap", 3);
  CopyTime(home_.Path("cache/a"), home_.Path("swap"));
  ASSERT_EQ(std::rename(home_.Path("swap").c_str(), home_.Path("cache/a").c_str()), 0);
  EXPECT_EQ(Clean(FileIds()), SN_OK);
  EXPECT_EQ(Detailed().cleaned, 1u);
  EXPECT_EQ(Detailed().failed, 1u);
  EXPECT_TRUE(Exists(home_.Path("cache/a")));
  EXPECT_FALSE(Exists(home_.Path("cache/b")));

  const std::string big = home_.Path("big/film.mkv");
  home_.File("big/film.mkv", 1);
  ASSERT_EQ(::truncate(big.c_str(), 11 << 20), 0);
  testing::ScanRequestTexts request;
  request.mode = SN_MODE_LARGE;
  request.roots = {home_.root16() + u"/big"};
  request.user_home = home_.root16();
  ASSERT_EQ(testing::StartScan(scan_, request), SN_OK);
  rows_ = testing::ReadRows(scan_);
  ASSERT_EQ(FileIds().size(), 1u);
  home_.File("swap", 1);
  ASSERT_EQ(::truncate(home_.Path("swap").c_str(), 11 << 20), 0);
  CopyTime(big, home_.Path("swap"));
  ASSERT_EQ(std::rename(home_.Path("swap").c_str(), big.c_str()), 0);
  EXPECT_EQ(Clean(FileIds()), SN_FAILURE);
  EXPECT_TRUE(Exists(big));
}

// A folder mounted over a scanned folder after the scan, holding files of the scanned names,
// sizes and times: the clean removes none of them (they are not the files the scan saw).
TEST_F(CleanPassTest, AFolderMountedOverTheScannedFolderIsLeftAlone) {
  for (const char* name : {"a", "b"}) {
    home_.File(std::string("cache/") + name, 4);
    home_.File(std::string("other/") + name, 4);
    CopyTime(home_.Path(std::string("cache/") + name), home_.Path(std::string("other/") + name));
  }
  const auto run = platform::testing::RunInMountNamespace([&] {
    std::vector<testing::RowView> rows;
    const std::string xml = "<Root><Category DisplayName=\"K\"><Folder Path=\"{UserHome}/cache\"/></Category></Root>";
    if (testing::RunJunkScanOn(scan_, home_.root(), testing::WriteRulesFile(rules_.root(), xml), &rows) != SN_OK ||
        rows.size() != 4) {
      return false;
    }
    if (!platform::testing::BindMount(home_.Path("other"), home_.Path("cache"))) return false;
    const uint64_t ids[] = {0, 1};
    sn_product_scan_start_clean(scan_, ids, 2);
    return Detailed().cleaned == 0 && Exists(home_.Path("cache/a")) && Exists(home_.Path("cache/b"));
  });
  if (run == platform::testing::NamespaceRun::kUnavailable) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(run, platform::testing::NamespaceRun::kPassed);
  for (const char* kept : {"cache/a", "cache/b", "other/a", "other/b"}) EXPECT_TRUE(Exists(home_.Path(kept))) << kept;
}

TEST_F(CleanPassTest, DuplicateGroupsKeepOneFile) {
  home_.File("d/1", 1);
  home_.File("d/2", 1);
  home_.File("d/3", 1);
  testing::ScanScript script;
  for (const char* name : {"d/1", "d/2", "d/3"}) {
    ReportRow row = testing::FileRow(home_.Path16(name), 1, SN_ROW_DUPLICATE_FILE);
    row.info.group_id = 1;
    script.rows.push_back(row);
  }
  testing::ScriptedRunner runner(SN_MODE_DUPLICATE, script);
  testing::ScanRequestTexts request;
  request.mode = SN_MODE_DUPLICATE;
  request.roots = {home_.root16()};
  request.system_root.clear();
  ASSERT_EQ(testing::StartScan(scan_, request), SN_OK);
  EXPECT_EQ(Clean({0, 1, 2}), SN_INVALID_ARGUMENT);
  EXPECT_EQ(Detailed().state, uint32_t{SN_STATE_IDLE});
  EXPECT_NE(Clean({0, 1}), SN_INVALID_ARGUMENT);  // the scripted rows carry no real times: both fail
  EXPECT_TRUE(Exists(home_.Path("d/1")));
}

// Bytes of a rules document in UTF-16LE with its byte-order mark (the text is ASCII here).
std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

const std::string kNul(1, '\0');

TEST_F(CleanPassTest, ANulAnywhereInTheRulesRefusesThemAndRemovesNothing) {
  home_.File("Documents/letter.txt", 3);
  home_.File(".ssh/id_ed25519", 4);
  home_.File("cache/x", 5);
  const struct {
    const char* where;
    std::string rules;
  } cases[] = {
      {"path, right after the home", "<Folder Path=\"{UserHome}" + kNul + "/cache\"/>"},
      {"path, at its end", "<Folder Path=\"{UserHome}/cache" + kNul + "\"/>"},
      {"pattern", "<Folder Path=\"{UserHome}/cache\" Pattern=\"*" + kNul + "\"/>"},
      {"display name", "<Folder Path=\"{UserHome}/cache\" DisplayName=\"c" + kNul + "d\"/>"},
      {"start path", "<ChildrenList StartPath=\"{UserHome}" + kNul + "\"/>"},
      {"comment", "<!-- " + kNul + " --><Folder Path=\"{UserHome}/cache\"/>"},
  };
  for (const auto& c : cases) {
    const std::string xml = "<Root><Category DisplayName=\"K\">" + c.rules + "</Category></Root>";
    for (const bool utf16 : {false, true}) {
      SCOPED_TRACE(std::string(c.where) + (utf16 ? ", UTF-16" : ", UTF-8"));
      const std::string rules = testing::WriteRulesFile(rules_.root(), utf16 ? Utf16Le(xml) : xml);
      ASSERT_EQ(testing::RunJunkScanOn(scan_, home_.root(), rules, &rows_), SN_FAILURE);
      EXPECT_TRUE(FileIds().empty());
      for (const char* file : {"Documents/letter.txt", ".ssh/id_ed25519", "cache/x"})
        EXPECT_TRUE(Exists(home_.Path(file)));
    }
  }
}

// Runs `body` in a forked child; true when the child ended with status 0 before the deadline
// (it is killed at the deadline).
bool EndsWithin(std::chrono::seconds deadline, const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body() ? 0 : 1);
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Rows whose rule folder is the home followed by a NUL (what such a rules file used to give): the
// file layer saw the home for every folder below it, so the emptied-folder check listed the home
// again and again and the clean never ended.
TEST_F(CleanPassTest, ACleanOfRowsHoldingANulEndsAndRemovesNothing) {
  home_.File("Documents/letter.txt", 3);
  home_.File(".ssh/id_ed25519", 4);
  const std::u16string folder = home_.root16() + u'\0';
  testing::ScanScript script;
  for (const char* file : {"Documents/letter.txt", ".ssh/id_ed25519"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(home_.Path(file).c_str(), &st), 0);
    ReportRow row = testing::FileRow(folder + u"/" + platform::Utf8ToUtf16Lossless(file), st.st_size);
    row.modified_utc = platform::FileTimeFromTimespec(st.st_mtim);
    row.rule_folder = folder;
    row.info.default_selected = 1;
    script.rows.push_back(std::move(row));
  }
  testing::ScriptedRunner runner(SN_MODE_JUNK, script);
  const std::string rules = testing::WriteRulesFile(rules_.root(), "<Root/>");
  ASSERT_EQ(testing::RunJunkScanOn(scan_, home_.root(), rules, &rows_), SN_OK);
  ASSERT_EQ(FileIds().size(), 2u);
  EXPECT_TRUE(EndsWithin(std::chrono::seconds(60), [&] { return Clean(FileIds()) == SN_FAILURE; }));
  EXPECT_TRUE(Exists(home_.Path("Documents/letter.txt")));
  EXPECT_TRUE(Exists(home_.Path(".ssh/id_ed25519")));
}

}  // namespace
}  // namespace sarnovel::engine
