/*
 * Moves fixed-size hook records over Unix sequenced-packet sockets and creates the connecting and
 * listening ends. Both sides treat one packet as one record, so nothing is reassembled: a count
 * other than kHookRecordSize ends the exchange. The send and receive calls do not block; waiting
 * happens in poll, which lets a write keep a time limit and a read watch a stop descriptor as
 * well.
 */
#include "app/foundation/hooks/hook_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/file_time.h"
#include "platform/os/unix_socket.h"

namespace sarnovel::hook_socket {
namespace {

constexpr int kWriteLimitMs = 2000;

}  // namespace

bool WriteRecord(int fd, const HookPipeRecord& record) {
  if (fd < 0) return false;
  uint8_t bytes[kHookRecordSize];
  EncodeHookRecord(record, bytes);
  // The deadline is fixed once, so retries share it: if 1500 ms have passed, the next poll waits
  // at most 500 ms.
  const uint64_t deadline = platform::TickCountMs() + kWriteLimitMs;
  for (;;) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, which would by
    // default end the process.
    const ssize_t n = ::send(fd, bytes, sizeof bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(sizeof bytes)) return true;
    if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return false;
    const uint64_t now = platform::TickCountMs();
    if (now >= deadline) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(deadline - now));
  }
}

ReadResult ReadRecord(int fd, int stop_fd, HookPipeRecord* record) {
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int ready = ::poll(p, stop_fd >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return ReadResult::kEnded;
    // Stop is tested before the data, so a packet that is also waiting stays unread.
    if (stop_fd >= 0 && (p[1].revents & POLLIN)) return ReadResult::kStopped;
    if (p[0].revents == 0) continue;
    char buf[kHookRecordSize + 1];
    // MSG_TRUNC reports a packet's real length, so a longer one is told apart from a record.
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n != static_cast<ssize_t>(kHookRecordSize)) return ReadResult::kEnded;
    *record = *DecodeHookRecord(std::string_view(buf, kHookRecordSize));
    return ReadResult::kRecord;
  }
}

int Connect(const std::string& path) {
  sockaddr_un addr;
  if (!platform::MakeUnixAddress(path, &addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int Listen(const std::string& path) {
  sockaddr_un addr;
  if (!platform::MakeUnixAddress(path, &addr)) return -1;
  // Non-blocking, so an accept after poll returns even when the client has already gone.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());  // the name carries our process id: an old file is a dead process's
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WaitForStop(int stop_fd, int ms) {
  pollfd p{stop_fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

}  // namespace sarnovel::hook_socket
