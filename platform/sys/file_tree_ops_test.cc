/*
 * Runs the tree operations on real files in a temporary tree and checks both the returned number
 * and what is left on disk. Much of it turns on a link to an outside folder, whose keep.txt must
 * survive deletes, copies and moves of the tree holding the link. The cross-device part needs
 * /dev/shm and is skipped without it.
 */
#include "platform/sys/file_tree_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/win_error.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {

using testing::TempTree;
namespace {

// lstat sees the link itself, so a link whose target is gone still counts as existing.
bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool IsLink(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// MakeSource is not run by a SetUp; each test that needs the tree calls it first.
class FileTreeOpsTest : public ::testing::Test {
 protected:
  // src/{a.txt, sub/b.txt, out -> <outside>} and an outside folder with a file the link reaches.
  void MakeSource() {
    tree_.Folder("src");
    tree_.Folder("src/sub");
    tree_.Write("src/a.txt", "alpha");
    tree_.Write("src/sub/b.txt", "beta");
    tree_.Folder("outside");
    tree_.Write("outside/keep.txt", "keep");
    // The link target is spelled through tree_.Path rather than relative to src, so the link can
    // be copied or moved elsewhere without its text changing.
    ASSERT_EQ(::symlink(tree_.Path("outside").c_str(), tree_.Path("src/out").c_str()), 0);
  }
  TempTree tree_;
};

TEST_F(FileTreeOpsTest, DeleteRemovesTheTreeButNothingALinkReaches) {
  MakeSource();
  EXPECT_EQ(DeleteTree(tree_.Path("src")), 0u);
  EXPECT_FALSE(Exists(tree_.Path("src")));
  EXPECT_EQ(TempTree::Read(tree_.Path("outside/keep.txt")), "keep");

  ASSERT_EQ(::symlink(tree_.Path("outside").c_str(), tree_.Path("link").c_str()), 0);
  EXPECT_EQ(DeleteTree(tree_.Path("link/")), 0u);  // the link itself, even with a trailing '/'
  EXPECT_FALSE(Exists(tree_.Path("link")));
  EXPECT_TRUE(Exists(tree_.Path("outside/keep.txt")));
}

TEST_F(FileTreeOpsTest, NamesAreLiteralAndTheRootIsRefused) {
  tree_.Write("a.txt", "a");
  tree_.Write("b.txt", "b");
  // No entry is literally named "*.txt" yet. File-not-found, with a.txt still there, shows that
  // the pattern was not expanded.
  EXPECT_EQ(DeleteTree(tree_.Path("*.txt")), kErrorFileNotFound);
  EXPECT_TRUE(Exists(tree_.Path("a.txt")));
  tree_.Write("*.txt", "star");
  EXPECT_EQ(DeleteTree(tree_.Path("*.txt")), 0u);
  EXPECT_TRUE(Exists(tree_.Path("a.txt")) && Exists(tree_.Path("b.txt")));
  EXPECT_EQ(DeleteTree("/"), kErrorAccessDenied);
  // Links on the way to the named entry are the caller's choice and are followed.
  tree_.Folder("real");
  tree_.Write("real/f", "x");
  ASSERT_EQ(::symlink(tree_.Path("real").c_str(), tree_.Path("via").c_str()), 0);
  EXPECT_EQ(DeleteTree(tree_.Path("via/f")), 0u);
  EXPECT_FALSE(Exists(tree_.Path("real/f")));
  // Here the parent folder is missing, which gives path-not-found, unlike the missing entry in an
  // existing folder above.
  EXPECT_EQ(DeleteTree(tree_.Path("missing/x")), kErrorPathNotFound);
}

TEST_F(FileTreeOpsTest, CopyDestinationRules) {
  MakeSource();
  tree_.Folder("dest");
  EXPECT_EQ(CopyTree(tree_.Path("src/a.txt"), tree_.Path("dest"), false), 0u);  // into a folder
  EXPECT_EQ(TempTree::Read(tree_.Path("dest/a.txt")), "alpha");
  EXPECT_EQ(CopyTree(tree_.Path("src/a.txt"), tree_.Path("new/deep/c.txt"), false), 0u);  // new name
  EXPECT_EQ(TempTree::Read(tree_.Path("new/deep/c.txt")), "alpha");
  tree_.Write("dest/b.txt", "old");
  EXPECT_EQ(CopyTree(tree_.Path("src/sub/b.txt"), tree_.Path("dest"), false), 0u);  // overwrite
  EXPECT_EQ(TempTree::Read(tree_.Path("dest/b.txt")), "beta");
  EXPECT_EQ(CopyTree(tree_.Path("src/sub/b.txt"), tree_.Path("dest"), true), 0u);  // keep both
  // "b - Copy.txt" is taken by the call before, so the counter moves on to "b - Copy (2).txt".
  EXPECT_EQ(CopyTree(tree_.Path("src/sub/b.txt"), tree_.Path("dest"), true), 0u);
  EXPECT_EQ(TempTree::Read(tree_.Path("dest/b - Copy.txt")), "beta");
  EXPECT_EQ(TempTree::Read(tree_.Path("dest/b - Copy (2).txt")), "beta");
  // `to` is an existing folder, so the target becomes src/a.txt, the source itself; with renaming
  // the same call succeeds.
  EXPECT_EQ(CopyTree(tree_.Path("src/a.txt"), tree_.Path("src"), false), kErrorInvalidParameter);
  EXPECT_EQ(CopyTree(tree_.Path("src/a.txt"), tree_.Path("src"), true), 0u);
  EXPECT_EQ(TempTree::Read(tree_.Path("src/a - Copy.txt")), "alpha");
}

// A folder is never copied into a destination inside itself, however deep the destination lies
// (here deeper than PATH_MAX allows to name, so it is reached through its descriptor).
TEST_F(FileTreeOpsTest, AFolderIsNotCopiedIntoItselfAtAnyDepth) {
  MakeSource();
  EXPECT_EQ(CopyTree(tree_.Path("src"), tree_.Path("src/sub"), false), kErrorInvalidParameter);
  // src/sub/new does not exist yet: PlanTransfer creates it and only then finds that it lies below
  // src.
  EXPECT_EQ(CopyTree(tree_.Path("src"), tree_.Path("src/sub/new/copy"), false), kErrorInvalidParameter);
  EXPECT_FALSE(Exists(tree_.Path("src/sub/src")));

  // 4200 levels of "d/" make a path of about 8400 bytes, past Linux's PATH_MAX of 4096.
  constexpr int kLevels = 4200;
  tree_.DeepFile("d", kLevels, "f", "x");
  int fd = ::open(tree_.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < kLevels && fd >= 0; ++i) {
    // A failed step leaves -1 in fd, which ends the loop and is reported by the ASSERT_GE.
    const int next = ::openat(fd, "d", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  // This short name is a link to the open folder. It is followed because it lies on the way to the
  // entry "copy", and the check then climbs ".." through all the levels up to "d".
  const std::string deepest = "/proc/self/fd/" + std::to_string(fd);
  EXPECT_EQ(CopyTree(tree_.Path("d"), deepest + "/copy", false), kErrorInvalidParameter);
  struct stat st;
  EXPECT_NE(::fstatat(fd, "copy", &st, AT_SYMLINK_NOFOLLOW), 0);
  ::close(fd);
}

TEST_F(FileTreeOpsTest, FolderCopyKeepsLinksAsLinks) {
  MakeSource();
  EXPECT_EQ(CopyTree(tree_.Path("src"), tree_.Path("copy"), false), 0u);
  EXPECT_EQ(TempTree::Read(tree_.Path("copy/sub/b.txt")), "beta");
  EXPECT_TRUE(IsLink(tree_.Path("copy/out")));
  EXPECT_EQ(CopyTree(tree_.Path("src"), tree_.Path("src/sub"), false), kErrorInvalidParameter);
  EXPECT_FALSE(Exists(tree_.Path("src/sub/src")));
  // A link in the target's place is replaced, not written through.
  ASSERT_EQ(::symlink(tree_.Path("outside/keep.txt").c_str(), tree_.Path("copy/a2.txt").c_str()), 0);
  // Writing through the link would have put "alpha" into outside/keep.txt.
  EXPECT_EQ(CopyTree(tree_.Path("src/a.txt"), tree_.Path("copy/a2.txt"), false), 0u);
  EXPECT_EQ(TempTree::Read(tree_.Path("outside/keep.txt")), "keep");
  EXPECT_FALSE(IsLink(tree_.Path("copy/a2.txt")));
}

TEST_F(FileTreeOpsTest, MoveRenamesMergesAndCrossesDevices) {
  MakeSource();
  EXPECT_EQ(MoveTree(tree_.Path("src/a.txt"), tree_.Path("moved.txt"), false), 0u);
  EXPECT_FALSE(Exists(tree_.Path("src/a.txt")));
  EXPECT_EQ(TempTree::Read(tree_.Path("moved.txt")), "alpha");

  tree_.Folder("target");
  tree_.Folder("target/sub");
  tree_.Write("target/sub/other.txt", "other");
  // target/sub already holds a file, so the rename fails and MoveTree falls back to copying and
  // deleting; both files end up in target/sub.
  EXPECT_EQ(MoveTree(tree_.Path("src/sub"), tree_.Path("target"), false), 0u);  // merge into sub
  EXPECT_EQ(TempTree::Read(tree_.Path("target/sub/b.txt")), "beta");
  EXPECT_EQ(TempTree::Read(tree_.Path("target/sub/other.txt")), "other");
  EXPECT_FALSE(Exists(tree_.Path("src/sub")));

  struct stat shm;
  if (::stat("/dev/shm", &shm) != 0) GTEST_SKIP() << "no /dev/shm for a second mount";
  // /dev/shm is normally a mount of its own, so a rename to it fails with EXDEV and the move has
  // to copy.
  const TempTree shm_tree(0700, "/dev/shm");
  const std::string other = shm_tree.root();
  EXPECT_EQ(MoveTree(tree_.Path("src"), other + "/src", false), 0u);
  EXPECT_FALSE(Exists(tree_.Path("src")));
  EXPECT_TRUE(IsLink(other + "/src/out"));
  EXPECT_EQ(TempTree::Read(tree_.Path("outside/keep.txt")), "keep");

  // A FIFO cannot be carried over: the move reports failure and keeps its source.
  ASSERT_EQ(::mkfifo((other + "/src/pipe").c_str(), 0600), 0);
  // The FIFO is left out of the copy, and MoveTree returns before its delete step, so the whole
  // source stays.
  EXPECT_EQ(MoveTree(other + "/src", tree_.Path("back"), false), kErrorNotSupported);
  EXPECT_TRUE(Exists(other + "/src/pipe"));
}

}  // namespace
}  // namespace sarnovel::platform
