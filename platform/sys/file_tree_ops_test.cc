#include "platform/sys/file_tree_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/win_error.h"
#include "platform/sys/temp_tree_for_test.h"

namespace sarnovel::platform {
namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool IsLink(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class FileTreeOpsTest : public ::testing::Test {
 protected:
  // src/{a.txt, sub/b.txt, out -> <outside>} and an outside folder with a file the link reaches.
  void MakeSource() {
    tree_.MakeDir("src");
    tree_.MakeDir("src/sub");
    tree_.Write("src/a.txt", "alpha");
    tree_.Write("src/sub/b.txt", "beta");
    tree_.MakeDir("outside");
    tree_.Write("outside/keep.txt", "keep");
    ASSERT_EQ(::symlink((tree_ / "outside").c_str(), (tree_ / "src/out").c_str()), 0);
  }
  TempTree tree_;
};

TEST_F(FileTreeOpsTest, DeleteRemovesTheTreeButNothingALinkReaches) {
  MakeSource();
  EXPECT_EQ(DeleteTree(tree_ / "src"), 0u);
  EXPECT_FALSE(Exists(tree_ / "src"));
  EXPECT_EQ(TempTree::Read(tree_ / "outside/keep.txt"), "keep");

  ASSERT_EQ(::symlink((tree_ / "outside").c_str(), (tree_ / "link").c_str()), 0);
  EXPECT_EQ(DeleteTree(tree_ / "link/"), 0u);  // the link itself, even with a trailing '/'
  EXPECT_FALSE(Exists(tree_ / "link"));
  EXPECT_TRUE(Exists(tree_ / "outside/keep.txt"));
}

TEST_F(FileTreeOpsTest, NamesAreLiteralAndTheRootIsRefused) {
  tree_.Write("a.txt", "a");
  tree_.Write("b.txt", "b");
  EXPECT_EQ(DeleteTree(tree_ / "*.txt"), kErrorFileNotFound);
  EXPECT_TRUE(Exists(tree_ / "a.txt"));
  tree_.Write("*.txt", "star");
  EXPECT_EQ(DeleteTree(tree_ / "*.txt"), 0u);
  EXPECT_TRUE(Exists(tree_ / "a.txt") && Exists(tree_ / "b.txt"));
  EXPECT_EQ(DeleteTree("/"), kErrorAccessDenied);
  // Links on the way to the named entry are the caller's choice and are followed.
  tree_.MakeDir("real");
  tree_.Write("real/f", "x");
  ASSERT_EQ(::symlink((tree_ / "real").c_str(), (tree_ / "via").c_str()), 0);
  EXPECT_EQ(DeleteTree(tree_ / "via/f"), 0u);
  EXPECT_FALSE(Exists(tree_ / "real/f"));
  EXPECT_EQ(DeleteTree(tree_ / "missing/x"), kErrorPathNotFound);
}

TEST_F(FileTreeOpsTest, CopyDestinationRules) {
  MakeSource();
  tree_.MakeDir("dest");
  EXPECT_EQ(CopyTree(tree_ / "src/a.txt", tree_ / "dest", false), 0u);      // into a folder
  EXPECT_EQ(TempTree::Read(tree_ / "dest/a.txt"), "alpha");
  EXPECT_EQ(CopyTree(tree_ / "src/a.txt", tree_ / "new/deep/c.txt", false), 0u);  // new name
  EXPECT_EQ(TempTree::Read(tree_ / "new/deep/c.txt"), "alpha");
  tree_.Write("dest/b.txt", "old");
  EXPECT_EQ(CopyTree(tree_ / "src/sub/b.txt", tree_ / "dest", false), 0u);  // overwrite
  EXPECT_EQ(TempTree::Read(tree_ / "dest/b.txt"), "beta");
  EXPECT_EQ(CopyTree(tree_ / "src/sub/b.txt", tree_ / "dest", true), 0u);   // keep both
  EXPECT_EQ(CopyTree(tree_ / "src/sub/b.txt", tree_ / "dest", true), 0u);
  EXPECT_EQ(TempTree::Read(tree_ / "dest/b - Copy.txt"), "beta");
  EXPECT_EQ(TempTree::Read(tree_ / "dest/b - Copy (2).txt"), "beta");
  EXPECT_EQ(CopyTree(tree_ / "src/a.txt", tree_ / "src", false), kErrorInvalidParameter);
  EXPECT_EQ(CopyTree(tree_ / "src/a.txt", tree_ / "src", true), 0u);
  EXPECT_EQ(TempTree::Read(tree_ / "src/a - Copy.txt"), "alpha");
}

TEST_F(FileTreeOpsTest, FolderCopyKeepsLinksAsLinks) {
  MakeSource();
  EXPECT_EQ(CopyTree(tree_ / "src", tree_ / "copy", false), 0u);
  EXPECT_EQ(TempTree::Read(tree_ / "copy/sub/b.txt"), "beta");
  EXPECT_TRUE(IsLink(tree_ / "copy/out"));
  EXPECT_EQ(CopyTree(tree_ / "src", tree_ / "src/sub", false), kErrorInvalidParameter);
  EXPECT_FALSE(Exists(tree_ / "src/sub/src"));
  // A link in the target's place is replaced, not written through.
  ASSERT_EQ(::symlink((tree_ / "outside/keep.txt").c_str(), (tree_ / "copy/a2.txt").c_str()), 0);
  EXPECT_EQ(CopyTree(tree_ / "src/a.txt", tree_ / "copy/a2.txt", false), 0u);
  EXPECT_EQ(TempTree::Read(tree_ / "outside/keep.txt"), "keep");
  EXPECT_FALSE(IsLink(tree_ / "copy/a2.txt"));
}

TEST_F(FileTreeOpsTest, MoveRenamesMergesAndCrossesDevices) {
  MakeSource();
  EXPECT_EQ(MoveTree(tree_ / "src/a.txt", tree_ / "moved.txt", false), 0u);
  EXPECT_FALSE(Exists(tree_ / "src/a.txt"));
  EXPECT_EQ(TempTree::Read(tree_ / "moved.txt"), "alpha");

  tree_.MakeDir("target");
  tree_.MakeDir("target/sub");
  tree_.Write("target/sub/other.txt", "other");
  EXPECT_EQ(MoveTree(tree_ / "src/sub", tree_ / "target", false), 0u);  // merge into sub
  EXPECT_EQ(TempTree::Read(tree_ / "target/sub/b.txt"), "beta");
  EXPECT_EQ(TempTree::Read(tree_ / "target/sub/other.txt"), "other");
  EXPECT_FALSE(Exists(tree_ / "src/sub"));

  struct stat shm;
  if (::stat("/dev/shm", &shm) != 0) GTEST_SKIP() << "no /dev/shm for a second mount";
  char tmpl[] = "/dev/shm/brevalo-move-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string other = tmpl;
  EXPECT_EQ(MoveTree(tree_ / "src", other + "/src", false), 0u);
  EXPECT_FALSE(Exists(tree_ / "src"));
  EXPECT_TRUE(IsLink(other + "/src/out"));
  EXPECT_EQ(TempTree::Read(tree_ / "outside/keep.txt"), "keep");

  // A FIFO cannot be carried over: the move reports failure and keeps its source.
  ASSERT_EQ(::mkfifo((other + "/src/pipe").c_str(), 0600), 0);
  EXPECT_EQ(MoveTree(other + "/src", tree_ / "back", false), kErrorNotSupported);
  EXPECT_TRUE(Exists(other + "/src/pipe"));
  DeleteTree(other);
}

}  // namespace
}  // namespace sarnovel::platform
