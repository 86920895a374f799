/*
 * Checks the recycle bin calls of the C interface against real files, with the trash itself placed
 * inside the temporary tree. The fixture redirects XDG_DATA_HOME before each test and puts it back
 * afterwards, so a move can be checked by looking under the tree's own data folder. The tests
 * cover which kinds of entry are moved, removed or refused, how a snapshot guards a move, and
 * whether another trash tool can list and restore the result.
 */
#include "engine/src/trash/recycle_bin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/os/file_time.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {
namespace {

using platform::testing::Exists;
using platform::testing::TempTree;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::u16string Wide(const std::string& path) { return platform::Utf8ToUtf16Lossless(path); }

class RecycleBinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    if (old != nullptr) saved_ = old;
    ::setenv("XDG_DATA_HOME", tree_.Path("data").c_str(), 1);
  }
  void TearDown() override {
    // An empty saved value stands for a variable that was not set, so it is unset again.
    if (saved_.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    }
  }
  // Trashed content lies in the "files" folder of the trash under the data home.
  std::string Trashed(const std::string& name) const { return tree_.Path("data/Trash/files/" + name); }

  TempTree tree_;
  std::string saved_;
};

TEST_F(RecycleBinTest, WhatGoesWhere) {
  tree_.File("real/plain.txt", 5);
  tree_.File("real/deep/behind-link.txt", 5);
  tree_.Symlink(tree_.Path("real/deep"), "linked");
  tree_.Symlink(tree_.Path("real/plain.txt"), "file-link");
  tree_.Fifo("pipe");
  tree_.Folder("empty");
  tree_.File("full/inner/x", 1);
  // gone and in_trash are separate because they can differ: an empty folder leaves its path
  // without reaching the trash, and a missing path is gone although the answer is 0.
  const struct {
    const char* name;
    std::string path;
    uint32_t answer;
    bool gone;
    bool in_trash;
  } cases[] = {
      {"plain file", "real/plain.txt", 1, true, true},
      {"file below a linked folder", "linked/behind-link.txt", 0, false, false},
      {"a link itself", "file-link", 0, false, false},
      {"a FIFO", "pipe", 0, false, false},
      {"empty folder removed for good", "empty", 1, true, false},
      {"folder with content", "full", 0, false, false},
      {"missing", "nothing-here", 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tree_.Path(c.path);
    EXPECT_EQ(sn_move_to_recycle_bin(Wide(path).c_str()), c.answer);
    EXPECT_EQ(!Exists(path), c.gone);
    const std::string base = path.substr(path.rfind('/') + 1);
    EXPECT_EQ(Exists(Trashed(base)), c.in_trash);
  }
  // Looked up by its real path, to show that the refusal through the link left the file itself
  // alone.
  EXPECT_TRUE(Exists(tree_.Path("real/deep/behind-link.txt")));
  EXPECT_EQ(sn_move_to_recycle_bin(nullptr), 0u);
  EXPECT_EQ(sn_move_to_recycle_bin(u""), 0u);
}

TEST_F(RecycleBinTest, SnapshotMustStillMatch) {
  tree_.File("snap/file.bin", 10);
  const std::string path = tree_.Path("snap/file.bin");
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  // The C call takes local engine ticks, so the time from lstat is converted first.
  const uint64_t ticks = platform::EngineTicksFromFileTime(platform::FileTimeFromTimespec(st.st_mtim));
  const std::u16string wide = Wide(path);
  // Each of the three refusals changes one value: 11 bytes instead of 10, a time one tick later,
  // and a negative size. The exact pair then succeeds, so the refusals came from the snapshot and
  // not from the path.
  EXPECT_EQ(sn_move_snapshot_to_recycle_bin(wide.c_str(), 11, ticks), 0u);
  EXPECT_EQ(sn_move_snapshot_to_recycle_bin(wide.c_str(), 10, ticks + 1), 0u);
  EXPECT_EQ(sn_move_snapshot_to_recycle_bin(wide.c_str(), -1, ticks), 0u);
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(sn_move_snapshot_to_recycle_bin(wide.c_str(), 10, ticks), 1u);
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(Exists(Trashed("file.bin")));
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  // A command that cannot be started gives an empty string, which the search in the listing then
  // reports.
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST_F(RecycleBinTest, TrashCliListsAndRestoresWhatWeMoved) {
  // trash-cli comes with the package lists: without it the test machine is broken.
  ASSERT_EQ(std::system("command -v trash-list >/dev/null 2>&1"), 0)
      << "trash-cli is not installed: bash scripts/install-packages.sh test";
  // Accented and Cyrillic letters, spaces and a percent sign: the trash keeps the original path
  // percent-encoded, so a literal "%" must be escaped too or the path would not come back the
  // same.
  const std::string name = "caf\xC3\xA9 50% \xD0\xB6 off.txt";
  tree_.Folder("docs");
  const std::string path = tree_.Path("docs/" + name);
  std::string bytes;
  // Every byte value from 0 to 255, so a change to the content anywhere on the way to the trash
  // and back would show.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  std::ofstream(path, std::ios::binary) << bytes;
  ASSERT_EQ(sn_move_to_recycle_bin(Wide(path).c_str()), 1u);
  ASSERT_FALSE(Exists(path));

  const std::string env = "XDG_DATA_HOME='" + tree_.Path("data") + "' ";
  const std::string listing = Shell(env + "trash-list 2>/dev/null");
  EXPECT_NE(listing.find(path), std::string::npos) << listing;
  // trash-restore offers what was trashed from the current folder and reads the choice.
  Shell("cd '" + tree_.Path("docs") + "' && echo 0 | " + env + "trash-restore >/dev/null 2>&1");
  // The 0 sent above picks the first entry offered, and this test has trashed one file into a
  // fresh data home.
  ASSERT_TRUE(Exists(path));
  EXPECT_EQ(Read(path), bytes);
}

}  // namespace
}  // namespace sarnovel::engine
