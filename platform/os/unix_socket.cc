/*
 * Fills socket addresses and asks the kernel who holds the other end of a connection.
 */
#include "platform/os/unix_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace sarnovel::platform {

bool MakeUnixAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // A path as long as sun_path is refused: the zeroed last byte has to stay as the NUL.
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

bool PeerCredentials(int fd, uid_t* uid, pid_t* pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  *uid = cred.uid;
  *pid = cred.pid;
  return true;
}

bool PeerIsSameUser(int fd) {
  uid_t uid = 0;
  pid_t pid = 0;
  return PeerCredentials(fd, &uid, &pid) && uid == ::geteuid();
}

}  // namespace sarnovel::platform
