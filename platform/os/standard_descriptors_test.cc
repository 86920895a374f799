#include "platform/os/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

// What descriptor `fd` of this process is open on, "closed" when it is not.
std::string OpenOn(int fd) {
  char target[256];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return n < 0 ? "closed" : std::string(target, static_cast<size_t>(n));
}

// In a child with the descriptors of `closed` (bits 0-2) closed: each closed one ends on
// /dev/null, each open one keeps its file, and the next file opened takes none of 0-2. Reported
// through the exit code: 0 when all held.
int ChildWithClosed(unsigned closed, const std::string& kept) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int keep = ::open(kept.c_str(), O_WRONLY);
    for (int fd = 0; fd <= 2; ++fd) {
      if (closed & (1u << fd)) {
        ::close(fd);
      } else {
        ::dup2(keep, fd);
      }
    }
    ::close(keep);
    unsigned were_closed = 99;
    if (!OpenClosedStandardDescriptors(&were_closed)) ::_exit(10);
    if (were_closed != closed) ::_exit(15);
    for (int fd = 0; fd <= 2; ++fd) {
      const std::string want = (closed & (1u << fd)) ? "/dev/null" : kept;
      if (OpenOn(fd) != want) ::_exit(11 + fd);
    }
    const int next = ::open(kept.c_str(), O_RDONLY);
    ::_exit(next > 2 ? 0 : 20);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StandardDescriptorsTest, EachClosedOneIsOpenedOnDevNullAndTheOthersStay) {
  testing::TempTree tree;
  const std::string kept = tree.Write("kept", "");
  for (unsigned closed = 0; closed < 8; ++closed) {
    EXPECT_EQ(ChildWithClosed(closed, kept), 0) << "closed set " << closed;
  }
}

}  // namespace
}  // namespace sarnovel::platform
