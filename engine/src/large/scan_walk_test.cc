#include "engine/src/large/scan_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/src/scan/scan_harness.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

using platform::testing::TempTree;

constexpr off_t kLarge = 11 * 1024 * 1024;

// Both scans that walk the request's roots: the typed root is A/x/sub; another account's folder S
// (with a sub of its own) is what a link swapped in for A/x leads to; Other/folder is a second
// root of the user's own, walked after A/x/sub (a longer real path).
class ScanRootChangeTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  ScanRootChangeTest() {
    for (const char* name : {"A/x/sub/mine-1.bin", "A/x/sub/mine-2.bin", "S/sub/secret-1.bin", "S/sub/secret-2.bin",
                             "Other/folder/own-1.bin", "Other/folder/own-2.bin"})
      Fill(name);
    tree_.Folder("home");
  }
  ~ScanRootChangeTest() override { SetBeforeRootOpenForTest(nullptr); }

  // Scans `roots`, running `change` once between A/x/sub's check and its open.
  testing::ScanOutcome Scan(const std::vector<std::string>& roots, const std::function<void()>& change = {}) {
    if (change) {
      SetBeforeRootOpenForTest([&, done = false](std::u16string_view root) mutable {
        if (!done && root == tree_.Path16("A/x/sub")) change();
        done = done || root == tree_.Path16("A/x/sub");
      });
    }
    testing::ScanRequestTexts request;
    request.mode = GetParam();
    for (const std::string& root : roots) request.roots.push_back(tree_.Path16(root));
    request.user_home = tree_.Path16("home");
    const testing::ScanOutcome outcome = testing::RunScan(request);
    SetBeforeRootOpenForTest(nullptr);
    return outcome;
  }

  // Two alike files are duplicates; large ones are reported by the large-file scan too.
  void Fill(const char* name) {
    tree_.Write(name, "");
    EXPECT_EQ(::truncate(tree_.Path(name).c_str(), GetParam() == SN_MODE_LARGE ? kLarge : 4096), 0);
  }

  // Rows that name a file (duplicate groups have headers too), sorted.
  static std::vector<std::string> Files(const testing::ScanOutcome& outcome) {
    std::vector<std::string> files;
    for (const auto& row : outcome.rows) {
      if (!row.text2.empty()) files.push_back(platform::Utf16ToUtf8Lossless(row.text1));
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  TempTree tree_;
};

// A root no longer the folder checked gives nothing, never S's files under its path, and the scan
// goes on with the other roots: it completes, leaving that root as its current path. So it does
// when no root is left.
TEST_P(ScanRootChangeTest, ARootChangedAfterItsCheckContributesNothingAndIsNamed) {
  const std::vector<std::string> mine = {tree_.Path("A/x/sub/mine-1.bin"), tree_.Path("A/x/sub/mine-2.bin")};
  const std::vector<std::string> own = {tree_.Path("Other/folder/own-1.bin"), tree_.Path("Other/folder/own-2.bin")};
  // Unchanged, the roots' own files.
  testing::ScanOutcome scanned = Scan({"A/x/sub"});
  EXPECT_EQ(scanned.status, SN_OK);
  EXPECT_EQ(Files(scanned), mine);

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const std::string s = tree_.Path("S");
  const Case cases[] = {
      {"a folder on the way exchanged for a link to another folder",
       [&] {
         tree_.Symlink(s, "A/link");
         ASSERT_EQ(
             ::renameat2(AT_FDCWD, tree_.Path("A/x").c_str(), AT_FDCWD, tree_.Path("A/link").c_str(), RENAME_EXCHANGE),
             0);
       }},
      {"the root itself exchanged for a link",
       [&] {
         ASSERT_EQ(::rename(tree_.Path("A/x/sub").c_str(), tree_.Path("A/x/moved").c_str()), 0);
         tree_.Symlink(s + "/sub", "A/x/sub");
       }},
      {"the root gone", [&] { ASSERT_EQ(::rename(tree_.Path("A/x").c_str(), tree_.Path("A/gone").c_str()), 0); }},
      {"a file in the root's place",
       [&] {
         ASSERT_EQ(::rename(tree_.Path("A/x").c_str(), tree_.Path("A/gone").c_str()), 0);
         tree_.Write("A/x", "");
       }},
  };
  for (const Case& c : cases) {
    for (const bool alone : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (alone ? ", the only root" : ", beside another root"));
      scanned = Scan(alone ? std::vector<std::string>{"A/x/sub"} : std::vector<std::string>{"Other/folder", "A/x/sub"},
                     c.change);
      EXPECT_EQ(scanned.status, SN_OK);
      EXPECT_EQ(scanned.progress.state, SN_STATE_COMPLETED);
      EXPECT_EQ(Files(scanned), alone ? std::vector<std::string>{} : own);
      EXPECT_EQ(scanned.current_path, tree_.Path16("A/x/sub"));
      // Back as it was for the next case.
      platform::testing::RemoveTree(tree_.Path("A"));
      for (const char* name : {"A/x/sub/mine-1.bin", "A/x/sub/mine-2.bin"}) Fill(name);
    }
  }
}

// Missing at the start, a file, or missing as the kernel reads the text, a root holds nothing to
// walk: the scan completes without its rows, as before, and names no root (the callers' own
// check named it).
TEST_P(ScanRootChangeTest, ARootMissingAtItsCheckGivesNothing) {
  tree_.Symlink(tree_.Path("S"), "link");
  for (const char* root : {"A/none", "A/x/sub/mine-1.bin", "link/none/../sub"}) {
    SCOPED_TRACE(root);
    const testing::ScanOutcome scanned = Scan({root});
    EXPECT_EQ(scanned.status, SN_OK);
    EXPECT_EQ(Files(scanned), std::vector<std::string>{});
    EXPECT_EQ(scanned.current_path, u"");
  }
}

INSTANTIATE_TEST_SUITE_P(BothWalkingScans, ScanRootChangeTest, ::testing::Values(SN_MODE_LARGE, SN_MODE_DUPLICATE),
                         [](const auto& param_info) {
                           return param_info.param == SN_MODE_LARGE ? "Large" : "Duplicate";
                         });

}  // namespace
}  // namespace sarnovel::engine
