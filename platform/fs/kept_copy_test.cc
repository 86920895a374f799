#include "platform/fs/kept_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

using testing::TempTree;

// The folder stat is the one the file was opened in; a link on the way or at the end, or a name
// that leaves the folder, opens nothing.
TEST(KeptCopy, OpenWithFolderStatsTheFolderTheFileWasOpenedIn) {
  TempTree tree;
  tree.File("a/b/f");
  tree.File("top");
  tree.Symlink(tree.Path("a"), "link");
  tree.Symlink(tree.Path("a/b/f"), "a/b/file-link");
  struct stat expected;
  ASSERT_EQ(::stat(tree.Path("a/b").c_str(), &expected), 0);
  struct stat folder {};
  int err = 0;
  UniqueFd fd = OpenWithFolder(tree.root(), "a/b/f", O_RDONLY, &folder, &err);
  ASSERT_TRUE(fd.valid()) << err;
  EXPECT_EQ(folder.st_ino, expected.st_ino);
  ASSERT_EQ(::stat(tree.root().c_str(), &expected), 0);
  EXPECT_TRUE(OpenWithFolder(tree.root(), "top", O_RDONLY, &folder, &err).valid());
  EXPECT_EQ(folder.st_ino, expected.st_ino);
  EXPECT_TRUE(OpenWithFolder("/", tree.Path("a/b/f").substr(1), O_PATH, &folder, &err).valid());
  for (const char* refused : {"link/b/f", "a/b/file-link", "a/b/..", "a/../a/b/f", "a/b/missing"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(OpenWithFolder(tree.root(), refused, O_RDONLY, &folder, &err).valid());
    EXPECT_NE(err, 0);
  }
}

// By its full path, with no link on the way or at the end: what a clean's report asks afterwards.
TEST(KeptCopy, FileInFolderAtReadsTheFileAndItsFolder) {
  TempTree tree;
  const std::string file = tree.File("k/kept");
  tree.Symlink(tree.Path("k"), "link");
  tree.Symlink(file, "k/file-link");
  FileInFolder read;
  int err = -1;
  ASSERT_TRUE(FileInFolderAt(file, &read, &err)) << err;
  struct stat expected;
  ASSERT_EQ(::stat(file.c_str(), &expected), 0);
  EXPECT_EQ(read.file.st_ino, expected.st_ino);
  ASSERT_EQ(::stat(tree.Path("k").c_str(), &expected), 0);
  EXPECT_EQ(read.folder.st_ino, expected.st_ino);
  // The error tells a name that leads elsewhere (a link on the way: ELOOP or ENOTDIR) from one
  // that leads to no regular file (0).
  const struct {
    std::string path;
    int err;
  } refused[] = {
      {tree.Path("link/kept"), ELOOP},
      {tree.Path("k/file-link"), 0},
      {tree.Path("k"), 0},
      {tree.Path("k/gone"), ENOENT},
      {"k/kept", EINVAL},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    err = -1;
    EXPECT_FALSE(FileInFolderAt(r.path, &read, &err));
    EXPECT_TRUE(err == r.err || (r.err == ELOOP && err == ENOTDIR)) << err;
  }
}

}  // namespace
}  // namespace sarnovel::platform
