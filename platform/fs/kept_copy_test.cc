#include "platform/fs/kept_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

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

TEST(KeptCopy, AskedByPathAfterAClean) {
  TempTree tree;
  const std::string target = tree.File("t/target");
  const std::string kept = tree.File("k/kept");
  const std::string open = tree.File("open/kept");
  ASSERT_EQ(::chmod(tree.Path("open").c_str(), 0777), 0);
  tree.Symlink(tree.Path("k"), "link");
  EXPECT_EQ(KeptCopyAt(target, kept), KeptCopyAnswer::kStays);
  EXPECT_EQ(KeptCopyAt(target, open), KeptCopyAnswer::kExposed);
  EXPECT_EQ(KeptCopyAt(target, tree.Path("link/kept")), KeptCopyAnswer::kUnknown);
  EXPECT_EQ(KeptCopyAt(target, tree.Path("k")), KeptCopyAnswer::kUnknown);
  EXPECT_EQ(KeptCopyAt(tree.Path("t/gone"), kept), KeptCopyAnswer::kUnknown);
  EXPECT_EQ(KeptCopyAt("t/target", kept), KeptCopyAnswer::kUnknown);
  // Left for an exposed copy only when no kept copy of its group stays and one could be taken away.
  const std::vector<DuplicateMember> members = {
      {1, true, false, target},  {1, false, false, tree.Path("gone")},
      {1, false, false, open},   {2, true, false, target},
      {2, false, false, open},   {2, false, false, kept},
      {3, true, false, target},  {3, false, false, tree.Path("gone")},
      {4, true, true, target},   {4, false, false, open},
      {5, true, false, target},  {5, true, false, open},
      {6, false, false, target}, {6, false, false, open},
  };
  EXPECT_EQ(LeftForExposedCopies(members), (std::vector<size_t>{0}));
}

}  // namespace
}  // namespace sarnovel::platform
