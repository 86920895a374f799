/*
 * Lets a second instance ask the running one, over a Unix socket, to activate a window. The
 * listener registers its socket with the message queue of the thread that starts it, and when a
 * client connects, reads the request there, calls the handler and answers with one byte. A request
 * is the four magic bytes followed by the window class and the title, each with its length in
 * front. Both ends check that the peer runs as the same user, and both work on non-blocking
 * sockets with poll, so that waits stay limited.
 */
#include "app/foundation/single_instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/os/file_time.h"
#include "platform/os/unix_socket.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel {

namespace pf = platform;

namespace {

constexpr char kMagic[4] = {'B', 'R', 'S', 'I'};
// The limit holds on both sides: the sender refuses longer texts and the reader rejects larger
// lengths. A request is therefore at most 4 + 2 * (2 + 518) = 1044 bytes.
constexpr uint16_t kMaxTextUnits = 259;
// A same-user peer that connects and then stalls must not hold the UI thread for long.
constexpr uint32_t kServeReadLimitMs = 500;

// Reads exactly `size` bytes before the deadline (layer ticks).
bool ReadFully(int fd, void* out, size_t size, uint64_t deadline) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    const uint64_t now = pf::TickCountMs();
    // Must come before the subtraction below: past the deadline the unsigned difference would
    // wrap, and a negative timeout makes poll wait without end. The rest is worked out anew in
    // each pass, so slow single bytes do not extend the total time.
    if (now >= deadline) return false;
    pollfd pfd{fd, POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(deadline - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = read(fd, p, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // 0 means the peer closed before sending everything, which counts as failure.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFully(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the
    // process by default.
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd pfd{fd, POLLOUT, 0};
      // The 100 ms apply to each wait for buffer space, not to the whole transfer.
      if (poll(&pfd, 1, 100) > 0) continue;
      return false;
    }
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void AppendText(std::vector<uint8_t>* out, const std::u16string& text) {
  // The length field has 16 bits, so callers must limit the text beforehand. "AB" is written as 02
  // 00 41 00 42 00, low byte first.
  const auto units = static_cast<uint16_t>(text.size());
  out->push_back(static_cast<uint8_t>(units & 0xFF));
  out->push_back(static_cast<uint8_t>(units >> 8));
  for (char16_t c : text) {
    out->push_back(static_cast<uint8_t>(c & 0xFF));
    out->push_back(static_cast<uint8_t>(c >> 8));
  }
}

bool ReadText(int fd, std::u16string* text, uint64_t deadline) {
  uint8_t len[2];
  if (!ReadFully(fd, len, 2, deadline)) return false;
  const uint16_t units = static_cast<uint16_t>(len[0] | (len[1] << 8));
  // Checked before the buffer is allocated. Length bytes 03 01 give 3 + 256 = 259 and pass, while
  // 04 01 give 260 and are refused.
  if (units > kMaxTextUnits) return false;
  std::vector<uint8_t> bytes(units * 2u);
  if (!ReadFully(fd, bytes.data(), bytes.size(), deadline)) return false;
  text->clear();
  for (size_t i = 0; i < bytes.size(); i += 2) text->push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return true;
}

}  // namespace

std::unique_ptr<InstanceListener> InstanceListener::Start(const std::string& socket_path, ActivationHandler handler,
                                                          std::string* error) {
  sockaddr_un addr;
  if (!pf::MakeUnixAddress(socket_path, &addr)) {
    *error = "socket path too long: " + socket_path;
    return nullptr;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  // A socket file left by an earlier run would make bind fail. This removes the name of a live
  // listener just as well, so only the instance meant to own the path may call Start.
  unlink(socket_path.c_str());
  // The folder is private (0700), so the socket's own mode only matters if it ever is not.
  mode_t old_mask = umask(077);
  int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // The mask applies to the whole process, so it is put back right after bind has created the file
  // and before the result is checked, which covers the failure path too.
  umask(old_mask);
  if (bound != 0 || listen(fd, 8) != 0) {
    *error = socket_path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  std::unique_ptr<InstanceListener> listener(new InstanceListener(fd, socket_path, std::move(handler)));
  // The callback holds a plain pointer. It stays valid when the unique_ptr is moved, and the
  // destructor withdraws the watch.
  InstanceListener* raw = listener.get();
  pf::WatchDescriptor(fd, [raw] { raw->ServeReady(); });
  return listener;
}

InstanceListener::InstanceListener(int fd, std::string path, ActivationHandler handler)
    : fd_(fd), path_(std::move(path)), handler_(std::move(handler)), thread_id_(pf::GetCurrentThreadId()) {}

InstanceListener::~InstanceListener() {
  // The watch belongs to the thread that created the listener, so it is withdrawn only there, and
  // before close, after which the descriptor number may be reused.
  if (pf::GetCurrentThreadId() == thread_id_) pf::UnwatchDescriptor(fd_);
  unlink(path_.c_str());
  close(fd_);
}

void InstanceListener::ServeReady() {
  // Takes all waiting connections in one go; the listening socket is non-blocking, so the last
  // accept4 returns instead of hanging.
  for (;;) {
    int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: nothing more waiting
    }
    if (pf::PeerIsSameUser(connection)) ServeOne(connection);
    close(connection);
  }
}

void InstanceListener::ServeOne(int connection) {
  // One deadline covers the magic and both texts together, not each read.
  const uint64_t deadline = pf::TickCountMs() + kServeReadLimitMs;
  char magic[4];
  std::u16string window_class, title;
  // A malformed or late request gets no reply byte; the client sees the connection close and
  // reports kNoAnswer.
  if (!ReadFully(connection, magic, sizeof magic, deadline) || std::memcmp(magic, kMagic, sizeof magic) != 0) return;
  if (!ReadText(connection, &window_class, deadline) || !ReadText(connection, &title, deadline)) return;
  const uint8_t reply = handler_ && handler_(window_class, title) ? 1 : 0;
  WriteFully(connection, &reply, 1);
}

ActivationReply RequestActivation(const std::string& socket_path, const std::u16string& window_class,
                                  const std::u16string& title, uint32_t limit_ms) {
  if (window_class.size() > kMaxTextUnits || title.size() > kMaxTextUnits) return ActivationReply::kNoAnswer;
  sockaddr_un addr;
  if (!pf::MakeUnixAddress(socket_path, &addr)) return ActivationReply::kNoAnswer;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ActivationReply::kNoAnswer;
  ActivationReply result = ActivationReply::kNoAnswer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && pf::PeerIsSameUser(fd)) {
    std::vector<uint8_t> request(kMagic, kMagic + sizeof kMagic);
    AppendText(&request, window_class);
    AppendText(&request, title);
    uint8_t reply = 0;
    // The time limit starts only after the request has been written, and it includes the time the
    // handler takes on the other side.
    if (WriteFully(fd, request.data(), request.size()) && ReadFully(fd, &reply, 1, pf::TickCountMs() + limit_ms)) {
      result = reply == 1 ? ActivationReply::kActivated : ActivationReply::kNoWindow;
    }
  }
  close(fd);
  return result;
}

}  // namespace sarnovel
