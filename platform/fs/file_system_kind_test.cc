#include "platform/fs/file_system_kind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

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

}  // namespace
}  // namespace sarnovel::platform
