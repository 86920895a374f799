/*
 * Checks the address builder at the edge of its room and the peer checks against real sockets. A
 * socketpair gives a peer with our own ids. For a foreign peer the test, run as root, forks a
 * child that drops to another user and connects to a listening socket.
 */
#include "platform/os/unix_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

TEST(UnixSocketTest, AddressTakesPathsThatFitWithTheirNul) {
  sockaddr_un addr;
  const size_t room = sizeof addr.sun_path;
  struct Case {
    size_t length;
    bool fits;
  };
  for (const Case& c : {Case{1, true}, Case{room - 1, true}, Case{room, false}, Case{room + 20, false}}) {
    const std::string path(c.length, 'p');
    // The non-zero fill proves that the call clears the whole address: without that, the string
    // read back below would run on past the path.
    std::memset(&addr, 0x5a, sizeof addr);
    EXPECT_EQ(MakeUnixAddress(path, &addr), c.fits) << c.length;
    if (c.fits) {
      EXPECT_EQ(addr.sun_family, AF_UNIX);
      EXPECT_EQ(std::string(addr.sun_path), path);
    }
  }
}

TEST(UnixSocketTest, PeerOfOurOwnIsSameUserWithItsPid) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  uid_t uid = 1;
  pid_t pid = 0;
  EXPECT_TRUE(PeerCredentials(fds[0], &uid, &pid));
  EXPECT_EQ(uid, ::geteuid());
  EXPECT_EQ(pid, ::getpid());
  EXPECT_TRUE(PeerIsSameUser(fds[1]));
  ::close(fds[0]);
  ::close(fds[1]);
  // No credentials can be read from a bad descriptor, and that counts as not the same user.
  EXPECT_FALSE(PeerIsSameUser(-1));
}

TEST(UnixSocketTest, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  const testing::TempTree dir(0777);  // the peer, another user, reaches the socket
  const std::string path = dir.Path("s");
  sockaddr_un addr;
  ASSERT_TRUE(MakeUnixAddress(path, &addr));
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Connecting needs write permission on the socket file, whatever the umask left at bind.
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  // Listening starts before the fork, so the child's connect can't come too early.
  ASSERT_EQ(::listen(listener, 1), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once setuid has given up root, setgid would be refused.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    char byte;
    (void)::read(fd, &byte, 1);  // held open until the parent has looked
    ::_exit(0);
  }
  const int conn = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  uid_t uid = 0;
  pid_t pid = 0;
  EXPECT_TRUE(PeerCredentials(conn, &uid, &pid));
  EXPECT_EQ(uid, 65534u);
  EXPECT_EQ(pid, child);
  EXPECT_FALSE(PeerIsSameUser(conn));
  ::close(conn);
  // The connection is closed before this wait, as the child sits in its read until then; the other
  // order would hang.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(listener);
}

}  // namespace
}  // namespace sarnovel::platform
