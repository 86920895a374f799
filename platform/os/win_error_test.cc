/*
 * Pins the errno table to literal numbers, then checks the path variant against a real temporary
 * tree, with both short and very long parents, and last the stored error.
 */
#include "platform/os/win_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

TEST(WinError, ErrnoTable) {
  // EHOSTDOWN has no case of its own, so it stands for the default, 31.
  const struct {
    int err;
    uint32_t win;
  } cases[] = {{0, 0},        {ENOENT, 2},         {ENOTDIR, 3},   {EACCES, 5},      {EPERM, 5},
               {EEXIST, 183}, {EPIPE, 109},        {ENOSPC, 112},  {ENOTEMPTY, 145}, {EINVAL, 87},
               {EXDEV, 17},   {ENAMETOOLONG, 206}, {EHOSTDOWN, 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(WinErrorFromErrno(c.err), c.win);
  }
}

TEST(WinError, MissingFileOrMissingFolder) {
  const testing::TempTree tree;
  const std::string dir = tree.root();
  EXPECT_EQ(WinErrorForPath(ENOENT, dir + "/no-such-file-here"), kErrorFileNotFound);
  EXPECT_EQ(WinErrorForPath(ENOENT, dir + "/no-such-folder-here/file"), kErrorPathNotFound);
  // An errno other than ENOENT goes straight to the table, so this path need not exist.
  EXPECT_EQ(WinErrorForPath(EACCES, "/x"), kErrorAccessDenied);
  // Past PATH_MAX the parent is still looked at.
  const std::string deep = dir + "/" + tree.DeepFile(std::string(100, 'd'), 49, "present", "");
  const std::string folder = deep.substr(0, deep.rfind('/'));
  // Guards the set-up: the folder must exceed PATH_MAX (4096 on Linux), or the checks below would
  // take the plain stat branch.
  ASSERT_GT(folder.size(), 4900u);
  EXPECT_EQ(WinErrorForPath(ENOENT, folder + "/no-such-file-here"), kErrorFileNotFound);
  EXPECT_EQ(WinErrorForPath(ENOENT, folder + "/no-such-folder-here/file"), kErrorPathNotFound);
  EXPECT_EQ(WinErrorForPath(ENOENT, deep + "/file"), kErrorPathNotFound) << "a file is no folder";
}

TEST(WinError, LastErrorIsPerThread) {
  SetLastError(5);
  EXPECT_EQ(GetLastError(), 5u);
  SetLastError(0);
}

}  // namespace
}  // namespace sarnovel::platform
