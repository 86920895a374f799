/*
 * Lets a later instance ask the running one, over a Unix stream socket, to bring its window
 * forward. On the running side the watched socket leads to ServeReady, which accepts connections
 * into pending_, and ReadPending collects each one's bytes until ParseRequest finds a whole
 * request, then calls the handler, answers with one byte and drops the connection. pending_ stays
 * in order of arrival, which expiry and displacement both rely on. RequestActivation is the asking
 * side and blocks its caller while it waits for the answer.
 */
#include "app/foundation/desktop/single_instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/os/file_time.h"
#include "platform/os/unix_socket.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel {

namespace pw = platform;

namespace {

constexpr char kMagic[4] = {'B', 'R', 'S', 'I'};
constexpr uint16_t kMaxTextUnits = 259;
// A request is read as its bytes arrive, never waited for: a peer that connects and stalls
// costs a slot, not the UI thread's time. A slot is freed after this long, or for a newer
// connection when all are taken.
constexpr uint64_t kPendingLimitMs = 500;
constexpr size_t kMaxPending = 16;
// 4 bytes of magic plus two texts of 2 + 518 bytes each: 1044.
constexpr size_t kMaxRequestBytes = sizeof kMagic + 2 * (2 + 2 * size_t{kMaxTextUnits});

// Reads exactly `size` bytes before the deadline (layer ticks).
bool ReadFully(int fd, void* out, size_t size, uint64_t deadline) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    // The remaining time is worked out anew in each round, so interrupted waits and partial reads
    // do not extend the deadline.
    const uint64_t now = pw::TickCountMs();
    if (now >= deadline) return false;
    pollfd pfd{fd, POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(deadline - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = read(fd, p, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means that the peer closed without answering, as the listener does with a request it
    // drops.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
// process. When the socket buffer is full it waits up to 100 ms for room, then gives up.
bool WriteFully(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd pfd{fd, POLLOUT, 0};
      if (poll(&pfd, 1, 100) > 0) continue;
      return false;
    }
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes the length in units, not bytes, low byte first: 259 becomes 03 01. The narrowing loses
// nothing, since RequestActivation refuses texts longer than that beforehand.
void AppendText(std::vector<uint8_t>* out, const std::u16string& text) {
  const auto units = static_cast<uint16_t>(text.size());
  out->push_back(static_cast<uint8_t>(units & 0xFF));
  out->push_back(static_cast<uint8_t>(units >> 8));
  for (char16_t c : text) {
    out->push_back(static_cast<uint8_t>(c & 0xFF));
    out->push_back(static_cast<uint8_t>(c >> 8));
  }
}

// kIncomplete keeps the connection open for more bytes; kBad drops it without a reply.
enum class Parsed { kIncomplete, kComplete, kBad };

// The request in `bytes` so far: the magic, then two texts.
Parsed ParseRequest(const std::vector<uint8_t>& bytes, std::u16string* window_class, std::u16string* title) {
  // Parsing starts from the front each time more bytes have come. Class "A" with an empty title
  // takes 10 bytes: `at` goes from 4 to 6 and 8 for the class, then to 10 for the title's length.
  size_t at = sizeof kMagic;
  if (bytes.size() < at) {
    // A wrong beginning is refused as soon as it shows, without waiting for all four bytes.
    return bytes.empty() || std::memcmp(bytes.data(), kMagic, bytes.size()) == 0 ? Parsed::kIncomplete : Parsed::kBad;
  }
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return Parsed::kBad;
  for (std::u16string* text : {window_class, title}) {
    if (bytes.size() < at + 2) return Parsed::kIncomplete;
    const uint16_t units = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    // Tested before the text itself is awaited, so an excessive length is refused at once.
    if (units > kMaxTextUnits) return Parsed::kBad;
    at += 2;
    if (bytes.size() < at + units * 2u) return Parsed::kIncomplete;
    text->clear();
    for (size_t i = 0; i < units; ++i)
      text->push_back(static_cast<char16_t>(bytes[at + 2 * i] | (bytes[at + 2 * i + 1] << 8)));
    at += units * 2u;
  }
  // Bytes after the title make the request bad: a connection carries exactly one.
  return at == bytes.size() ? Parsed::kComplete : Parsed::kBad;
}

}  // namespace

std::unique_ptr<InstanceListener> InstanceListener::Start(const std::string& socket_path, ActivationHandler handler,
                                                          std::string* error) {
  sockaddr_un addr;
  if (!pw::MakeUnixAddress(socket_path, &addr)) {
    *error = "socket path too long: " + socket_path;
    return nullptr;
  }
  // Non-blocking, because ServeReady accepts until the call reports that nothing is waiting.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  // bind fails on an existing path even when nobody listens there any more.
  unlink(socket_path.c_str());
  // The folder is private (0700), so the socket's own mode only matters if it ever is not.
  mode_t old_mask = umask(077);
  int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // The mask belongs to the whole process, so it is put back at once, before any failure is
  // handled.
  umask(old_mask);
  if (bound != 0 || listen(fd, 8) != 0) {
    *error = socket_path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  std::unique_ptr<InstanceListener> listener(new InstanceListener(fd, socket_path, std::move(handler)));
  // The watch keeps a bare pointer. It stays good when the unique_ptr is moved, and the destructor
  // ends the watch on the listener's thread.
  InstanceListener* raw = listener.get();
  pw::WatchDescriptor(fd, [raw] { raw->ServeReady(); });
  return listener;
}

InstanceListener::InstanceListener(int fd, std::string path, ActivationHandler handler)
    : fd_(fd), path_(std::move(path)), handler_(std::move(handler)), thread_id_(pw::GetCurrentThreadId()) {}

InstanceListener::~InstanceListener() {
  const bool own_thread = pw::GetCurrentThreadId() == thread_id_;
  // Closes the connections directly, since Drop would erase from the vector being walked.
  for (const Pending& p : pending_) {
    if (own_thread) pw::UnwatchDescriptor(p.fd);
    close(p.fd);
  }
  if (own_thread) pw::UnwatchDescriptor(fd_);
  // The file of a Unix socket outlives its descriptor, so it has to be removed by name.
  unlink(path_.c_str());
  close(fd_);
}

void InstanceListener::ServeReady() {
  // Frees overdue slots first, so that a newer connection displaces a live one only when all 16
  // are still within their time.
  DropExpired();
  for (;;) {
    int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: nothing more waiting
    }
    if (!pw::PeerIsSameUser(connection)) {
      close(connection);
      continue;
    }
    if (pending_.size() >= kMaxPending) Drop(pending_.front().fd);
    pending_.push_back(Pending{connection, pw::TickCountMs() + kPendingLimitMs, {}});
    // The watch must be set before the read: ReadPending may finish and drop the connection at
    // once, and a watch added afterwards would be on a closed descriptor.
    pw::WatchDescriptor(connection, [this, connection] { ReadPending(connection); });
    ReadPending(connection);  // a request sent with the connect is already there
  }
}

void InstanceListener::ReadPending(int connection) {
  // Looked up by descriptor because entries move within the vector when others come and go.
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.fd == connection; });
  if (it == pending_.end()) return;
  uint8_t buffer[512];
  for (;;) {
    const ssize_t n = read(connection, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // The end of the stream drops the connection even if a whole request came before it, so the
    // asking side must keep its end open until it has the reply.
    if (n <= 0 || it->bytes.size() + static_cast<size_t>(n) > kMaxRequestBytes) {
      Drop(connection);
      return;
    }
    it->bytes.insert(it->bytes.end(), buffer, buffer + n);
  }
  std::u16string window_class, title;
  switch (ParseRequest(it->bytes, &window_class, &title)) {
    case Parsed::kIncomplete:
      // The deadline was fixed when the connection was accepted, so sending a few bytes at a time
      // does not prolong it.
      DropExpired();
      return;
    case Parsed::kBad:
      Drop(connection);
      return;
    case Parsed::kComplete:
      break;
  }
  // Without a handler the answer is 0. The entry found above is not used after this call; Drop
  // looks it up again.
  const uint8_t reply = handler_ && handler_(window_class, title) ? 1 : 0;
  // One byte into an empty socket buffer: never waits.
  [[maybe_unused]] const ssize_t sent = send(connection, &reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  Drop(connection);
}

// Unwatches before closing, as the number of a closed descriptor can be given to the next
// connection. The parameter is a copy, so callers may pass the front entry's own fd.
void InstanceListener::Drop(int connection) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.fd == connection; });
  if (it == pending_.end()) return;
  pw::UnwatchDescriptor(connection);
  close(connection);
  pending_.erase(it);
}

// Looking at the front is enough: each entry gets the same 500 ms on arrival, so deadlines never
// decrease along the list.
void InstanceListener::DropExpired() {
  const uint64_t now = pw::TickCountMs();
  while (!pending_.empty() && pending_.front().deadline <= now) Drop(pending_.front().fd);
}

ActivationReply RequestActivation(const std::string& socket_path, const std::u16string& window_class,
                                  const std::u16string& title, uint32_t limit_ms) {
  // The listener would refuse such a length as bad, so no connection is made.
  if (window_class.size() > kMaxTextUnits || title.size() > kMaxTextUnits) return ActivationReply::kNoAnswer;
  sockaddr_un addr;
  if (!pw::MakeUnixAddress(socket_path, &addr)) return ActivationReply::kNoAnswer;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ActivationReply::kNoAnswer;
  ActivationReply result = ActivationReply::kNoAnswer;
  // On a Unix socket a non-blocking connect succeeds or fails at once; a full queue counts as no
  // answer for this attempt. The peer is checked before the first byte is sent.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && pw::PeerIsSameUser(fd)) {
    std::vector<uint8_t> request(kMagic, kMagic + sizeof kMagic);
    AppendText(&request, window_class);
    AppendText(&request, title);
    uint8_t reply = 0;
    // The time limit begins once the request has been written.
    if (WriteFully(fd, request.data(), request.size()) && ReadFully(fd, &reply, 1, pw::TickCountMs() + limit_ms)) {
      result = reply == 1 ? ActivationReply::kActivated : ActivationReply::kNoWindow;
    }
  }
  close(fd);
  return result;
}

}  // namespace sarnovel
