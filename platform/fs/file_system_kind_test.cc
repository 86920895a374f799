#include "platform/fs/file_system_kind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

bool PseudoAt(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool pseudo = IsPseudoFileSystem(fd);
  ::close(fd);
  return pseudo;
}

TEST(FileSystemKind, RecognisesPseudoFileSystems) {
  for (const char* path : {"/proc", "/sys", "/dev/pts", "/dev"}) {
    if (!std::filesystem::is_directory(path)) continue;
    EXPECT_TRUE(PseudoAt(path)) << path;
  }
  EXPECT_FALSE(PseudoAt("/"));
  EXPECT_FALSE(PseudoAt(std::filesystem::temp_directory_path().c_str()));
  if (std::filesystem::is_directory("/dev/shm")) {
    EXPECT_FALSE(PseudoAt("/dev/shm"));  // an ordinary tmpfs
  }
}

// The mount table's type names and fstatfs's magic numbers are two views of one list: on every
// mount the test can open (and that no later mount hides) they give the same answer.
TEST(FileSystemKind, TypeNamesAndMagicNumbersAgreeOnEveryMount) {
  int checked = 0;
  for (const MountEntry& mount : ReadMountTable()) {
    const int fd = ::open(mount.mount_point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_dev == mount.device) {
      ++checked;
      EXPECT_EQ(IsPseudoFileSystem(fd), IsPseudoFileSystemType(mount.type)) << mount.mount_point << " " << mount.type;
    }
    ::close(fd);
  }
  EXPECT_GT(checked, 0);
}

// The kernel escapes blanks, tabs and backslashes in mount points; the table gives them decoded.
TEST(FileSystemKind, MountPointsComeWithTheirEscapesDecoded) {
  const testing::TempTree tree;
  const std::string folder = tree.Folder("a b\\c\td");
  const testing::NamespaceRun run = testing::RunInMountNamespace([&] {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    for (const MountEntry& mount : ReadMountTable()) {
      if (mount.mount_point == folder) return mount.type == "tmpfs" && mount.source == "tmpfs";
    }
    return false;
  });
  if (run == testing::NamespaceRun::kUnavailable) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(run, testing::NamespaceRun::kPassed);
}

}  // namespace
}  // namespace sarnovel::platform
