/*
 * Receives window messages as fixed-size records on a Unix socket and sends the handler's result
 * back for each. Open registers the listener with the message queue's descriptor watch; from there
 * OnAccept admits connections of the expected process and OnReadable decodes, calls the handler
 * and answers. The connection list says which descriptors are still open and is consulted again
 * before one is used. Open begins with Close, which forgets the peer, so ExpectPeer has to be
 * called after Open.
 */
#include "app/online/updater_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/foundation/desktop/user_runtime_folder.h"
#include "platform/os/unix_socket.h"
#include "platform/win/message_queue.h"

namespace sarnovel {
namespace {

// Shifting makes the byte order independent of the machine: 2024 (0x7E8) is stored as E8 07 and
// six zero bytes.
void PutLe64(unsigned char* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t GetLe64(const unsigned char* in) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

// Twenty digits is the length of the largest 64-bit value. Allowing digits only also keeps
// slashes, dots and signs out of the socket's file name.
bool PlainDecimal(const std::string& text) {
  return !text.empty() && text.size() <= 20 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::array<unsigned char, kUpdaterRecordSize> EncodeUpdaterRecord(const UpdaterRecord& record) {
  std::array<unsigned char, kUpdaterRecordSize> out{};
  PutLe64(out.data(), record.message);
  PutLe64(out.data() + 8, record.wparam);
  // A negative lparam survives the unsigned trip: -1 becomes eight FF bytes and decodes to -1
  // again.
  PutLe64(out.data() + 16, static_cast<uint64_t>(record.lparam));
  return out;
}

std::optional<UpdaterRecord> DecodeUpdaterRecord(const unsigned char* bytes, size_t size) {
  if (bytes == nullptr || size != kUpdaterRecordSize) return std::nullopt;
  return UpdaterRecord{GetLe64(bytes), GetLe64(bytes + 8), static_cast<int64_t>(GetLe64(bytes + 16))};
}

std::array<unsigned char, kUpdaterAnswerSize> EncodeUpdaterAnswer(int64_t answer) {
  std::array<unsigned char, kUpdaterAnswerSize> out{};
  PutLe64(out.data(), static_cast<uint64_t>(answer));
  return out;
}

std::optional<int64_t> DecodeUpdaterAnswer(const unsigned char* bytes, size_t size) {
  if (bytes == nullptr || size != kUpdaterAnswerSize) return std::nullopt;
  return static_cast<int64_t>(GetLe64(bytes));
}

std::string UpdaterSocketPath(const std::string& ppid, const std::string& msghandle, std::string* error) {
  if (!PlainDecimal(ppid) || !PlainDecimal(msghandle)) {
    if (error) *error = "the process id and window handle must be decimal numbers";
    return {};
  }
  std::string folder, why;
  if (!UserRuntimeFolder(&folder, &why)) {
    if (error) *error = why;
    return {};
  }
  // For "1234" and "5678" the name is "kestrup-1234-5678.sock"; both ends must build it from the
  // same texts.
  return folder + "/kestrup-" + ppid + "-" + msghandle + ".sock";
}

UpdaterChannel::~UpdaterChannel() { Close(); }

// The members are set only after bind and listen succeed, so a failed call leaves the channel
// closed.
int UpdaterChannel::Open(const std::string& path, Handler handler) {
  Close();
  sockaddr_un addr{};
  if (!platform::MakeUnixAddress(path, &addr)) return ENAMETOOLONG;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  // lstat does not follow a symbolic link, so a link at this path is not taken for a socket; it
  // stays and bind fails.
  struct stat st {};
  // Only a stale socket of ours is replaced; anything else in its place is left alone.
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    // Saved first because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    return e;
  }
  path_ = path;
  handler_ = std::move(handler);
  listen_fd_ = fd;
  platform::WatchDescriptor(fd, [this] { OnAccept(); });
  return 0;
}

// Each descriptor is unwatched before it is closed, since its number can be reused at once. The
// socket file is removed only while listening, so a repeated call does not touch the path.
void UpdaterChannel::Close() {
  for (int fd : connections_) {
    platform::UnwatchDescriptor(fd);
    ::close(fd);
  }
  connections_.clear();
  if (listen_fd_ >= 0) {
    platform::UnwatchDescriptor(listen_fd_);
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(path_.c_str());
  }
  path_.clear();
  handler_ = nullptr;
  peer_ = -1;
}

void UpdaterChannel::OnAccept() {
  while (listen_fd_ >= 0) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN: no more waiting; a failed accept leaves nothing to serve
    uid_t uid = 0;
    pid_t pid = -1;
    // With no peer set, the first test refuses the connection without asking for credentials.
    if (peer_ <= 0 || !platform::PeerCredentials(fd, &uid, &pid) || uid != ::geteuid() || pid != peer_) {
      ++refused_;
      ::close(fd);
      continue;
    }
    connections_.push_back(fd);
    platform::WatchDescriptor(fd, [this, fd] { OnReadable(fd); });
  }
}

void UpdaterChannel::OnReadable(int fd) {
  // A callback of the same wait may have closed this connection already.
  while (std::find(connections_.begin(), connections_.end(), fd) != connections_.end()) {
    // One byte more than a record, so a longer one shows as too long, not cut to size.
    unsigned char buffer[kUpdaterRecordSize + 1];
    // MSG_TRUNC returns the record's real length: a 40-byte record gives 40, which the decoder
    // rejects by size.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Zero normally means the peer has closed, so this is not counted as refused.
    if (n <= 0) return Drop(fd);
    const auto record = DecodeUpdaterRecord(buffer, static_cast<size_t>(n));
    if (!record) {
      ++refused_;
      return Drop(fd);
    }
    const int64_t answer = handler_ ? handler_(*record) : 0;
    // The handler may have led to this connection being closed, in which case nothing may be sent
    // on it.
    if (std::find(connections_.begin(), connections_.end(), fd) == connections_.end()) return;
    const auto bytes = EncodeUpdaterAnswer(answer);
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE. An answer that
    // cannot be sent whole at once ends the connection.
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) return Drop(fd);
  }
}

// A descriptor no longer listed is ignored, so none is closed twice.
void UpdaterChannel::Drop(int fd) {
  auto it = std::find(connections_.begin(), connections_.end(), fd);
  if (it == connections_.end()) return;
  connections_.erase(it);
  platform::UnwatchDescriptor(fd);
  ::close(fd);
}

}  // namespace sarnovel
