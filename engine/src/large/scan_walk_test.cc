#include "engine/src/large/scan_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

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

struct Scanned {
  testing::ScanOutcome outcome;
  std::u16string current_path;
};

// Both scans that walk the request's roots: the typed root is A/x/sub; another account's folder S
// (with a sub of its own) is what a link swapped in for A/x leads to.
class ScanRootChangeTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  ScanRootChangeTest() {
    for (const char* name : {"A/x/sub/mine-1.bin", "A/x/sub/mine-2.bin", "S/sub/secret-1.bin", "S/sub/secret-2.bin"})
      Fill(name);
    tree_.Folder("home");
  }
  ~ScanRootChangeTest() override { SetBeforeRootOpenForTest(nullptr); }

  // Scans `root`, running `change` once between the root's check and its open.
  Scanned Scan(const std::string& root, const std::function<void()>& change = {}) {
    bool done = false;
    if (change) {
      SetBeforeRootOpenForTest([&](std::u16string_view) {
        if (!done) change();
        done = true;
      });
    }
    testing::ScanRequestTexts request;
    request.mode = GetParam();
    request.roots = {tree_.Path16(root)};
    request.user_home = tree_.Path16("home");
    sn_product_scan* scan = nullptr;
    EXPECT_EQ(sn_product_scan_create(&scan), SN_OK);
    Scanned scanned;
    scanned.outcome = testing::CollectScan(scan, testing::StartScan(scan, request));
    uint64_t needed = 0;
    sn_product_scan_current_path(scan, nullptr, 0, &needed);
    scanned.current_path.resize(needed);
    if (needed > 0) sn_product_scan_current_path(scan, scanned.current_path.data(), needed, &needed);
    while (!scanned.current_path.empty() && scanned.current_path.back() == u'\0') scanned.current_path.pop_back();
    sn_product_scan_destroy(scan);
    SetBeforeRootOpenForTest(nullptr);
    return scanned;
  }

  // Two alike files are duplicates; large ones are reported by the large-file scan too.
  void Fill(const char* name) {
    tree_.Write(name, "");
    EXPECT_EQ(::truncate(tree_.Path(name).c_str(), GetParam() == SN_MODE_LARGE ? kLarge : 4096), 0);
  }

  // Rows that name a file (duplicate groups have headers too).
  static std::vector<std::string> Files(const testing::ScanOutcome& outcome) {
    std::vector<std::string> files;
    for (const auto& row : outcome.rows) {
      if (!row.text2.empty()) files.push_back(platform::Utf16ToUtf8Lossless(row.text1));
    }
    return files;
  }

  TempTree tree_;
};

TEST_P(ScanRootChangeTest, ARootChangedAfterItsCheckFailsTheScanAndNamesIt) {
  const std::vector<std::string> mine = {tree_.Path("A/x/sub/mine-1.bin"), tree_.Path("A/x/sub/mine-2.bin")};
  // Unchanged, the root's own files.
  Scanned scanned = Scan("A/x/sub");
  EXPECT_EQ(scanned.outcome.status, SN_OK);
  EXPECT_EQ(Files(scanned.outcome), mine);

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
    SCOPED_TRACE(c.what);
    scanned = Scan("A/x/sub", c.change);
    EXPECT_EQ(scanned.outcome.status, SN_FAILURE);
    EXPECT_EQ(scanned.outcome.progress.state, SN_STATE_FAILED);
    EXPECT_EQ(Files(scanned.outcome), std::vector<std::string>{});
    EXPECT_EQ(scanned.current_path, tree_.Path16("A/x/sub"));
    // Back as it was for the next case.
    platform::testing::RemoveTree(tree_.Path("A"));
    for (const char* name : {"A/x/sub/mine-1.bin", "A/x/sub/mine-2.bin"}) Fill(name);
  }
}

// Missing at the start, a file, or missing as the kernel reads the text, a root holds nothing to
// walk: the scan completes without its rows, as before.
TEST_P(ScanRootChangeTest, ARootMissingAtItsCheckGivesNothing) {
  tree_.Symlink(tree_.Path("S"), "link");
  for (const char* root : {"A/none", "A/x/sub/mine-1.bin", "link/none/../sub"}) {
    SCOPED_TRACE(root);
    const Scanned scanned = Scan(root);
    EXPECT_EQ(scanned.outcome.status, SN_OK);
    EXPECT_EQ(Files(scanned.outcome), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(BothWalkingScans, ScanRootChangeTest, ::testing::Values(SN_MODE_LARGE, SN_MODE_DUPLICATE),
                         [](const auto& param_info) {
                           return param_info.param == SN_MODE_LARGE ? "Large" : "Duplicate";
                         });

}  // namespace
}  // namespace sarnovel::engine
