#include "app/online/testing/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/text/ascii_case.h"

namespace sarnovel::online_testing {
namespace {

// Applied to sends as well as receives, per system call and not per request.
constexpr int kReadTimeoutSeconds = 10;
constexpr int kMaxStallMs = 30000;
// Checked only after a failed search, so the buffer can pass this by up to one 16384-byte read
// before the connection is dropped.
constexpr size_t kMaxHead = 64 * 1024;
// Piece size when a reply sets no trickle size; it also bounds how much of a file is held in
// memory at once.
constexpr size_t kChunk = 256 * 1024;

std::string Lower(std::string_view s) { return sarnovel::platform::AsciiLowered(s); }

// Strips blanks from both ends and carriage returns from the tail only: " close \r" becomes
// "close". All-blank input gives an empty string.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

const char* ReasonFor(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool HasHeader(const Reply& reply, const std::string& name) {
  const std::string l = Lower(name);
  return std::any_of(reply.headers.begin(), reply.headers.end(), [&](const auto& h) { return Lower(h.first) == l; });
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" against `total`; false when not satisfiable.
bool ParseRange(const std::string& value, uint64_t total, uint64_t& first, uint64_t& last) {
  // With a total of 1000, "bytes=900-2000" gives 900 to 999, "bytes=-200" gives 800 to 999, and
  // "bytes=1000-" fails. Lists with a comma are refused, because Serve sends a single window.
  if (value.rfind("bytes=", 0) != 0) return false;
  const std::string range = value.substr(6);
  const size_t dash = range.find('-');
  if (dash == std::string::npos || range.find(',') != std::string::npos) return false;
  const std::string a = range.substr(0, dash), b = range.substr(dash + 1);
  try {
    if (a.empty()) {
      const uint64_t n = std::stoull(b);
      if (n == 0 || total == 0) return false;
      // A suffix longer than the content is clamped to the whole of it, so the subtraction cannot
      // wrap below zero.
      first = total - std::min(n, total);
      last = total - 1;
      return true;
    }
    first = std::stoull(a);
    last = b.empty() ? total - 1 : std::min<uint64_t>(std::stoull(b), total - 1);
    // The test on total also covers the subtraction above, which wraps to a huge value when total
    // is 0.
    return total > 0 && first < total && first <= last;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Names compare without regard to case and the first match wins. An absent header and one with an
// empty value both give an empty string; HeaderCount tells them apart.
std::string CapturedRequest::Header(const std::string& name) const {
  const std::string l = Lower(name);
  for (const auto& [n, v] : headers) {
    if (Lower(n) == l) return v;
  }
  return {};
}

size_t CapturedRequest::HeaderCount(const std::string& name) const {
  const std::string l = Lower(name);
  return static_cast<size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return Lower(h.first) == l; }));
}

std::vector<std::string> CapturedRequest::HeaderNames() const {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(h.first);
  return names;
}

// One accepted socket, plain or TLS, with a read-ahead buffer.
class LoopbackServer::Connection {
 public:
  // The TLS handshake runs here, on the connection's own thread, so a slow client does not hold up
  // accepting. A failure is only recorded; Serve tests failed() before reading. The descriptor
  // stays owned by Serve, which closes it after this object is gone.
  Connection(int fd, SSL_CTX* tls) : fd_(fd) {
    if (tls != nullptr) {
      ssl_ = SSL_new(tls);
      if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1 || SSL_accept(ssl_) != 1) failed_ = true;
    }
  }
  ~Connection() {
    if (ssl_ != nullptr) {
      // The TLS closing message is skipped after a failed handshake, and before a reset, where the
      // peer must not see a proper end.
      if (!failed_ && !reset_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  bool failed() const { return failed_; }

  // Reads until the buffer holds `delimiter`; false on close, error or a head too long.
  bool ReadUntil(const std::string& delimiter, std::string& out) {
    for (;;) {
      // Search before reading: bytes of the next request may already be buffered from the last
      // read. The delimiter is consumed but not returned.
      const size_t at = buffer_.find(delimiter);
      if (at != std::string::npos) {
        out = buffer_.substr(0, at);
        buffer_.erase(0, at + delimiter.size());
        return true;
      }
      if (buffer_.size() > kMaxHead || !Fill()) return false;
    }
  }
  // Appends to `out`, unlike ReadUntil, which replaces it; this lets chunk after chunk build up
  // one body. On failure nothing is appended.
  bool ReadExactly(size_t n, std::string& out) {
    while (buffer_.size() < n) {
      if (!Fill()) return false;
    }
    out.append(buffer_, 0, n);
    buffer_.erase(0, n);
    return true;
  }
  bool Write(const char* data, size_t n) {
    while (n > 0) {
      ssize_t w;
      if (ssl_ != nullptr) {
        // SSL_write takes an int, so a longer buffer is cut at 1 GiB per call and the loop sends
        // the rest.
        const int r = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(n, 1 << 30)));
        w = r > 0 ? r : -1;
      } else {
        w = ::send(fd_, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
      }
      if (w <= 0) return false;
      data += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  bool Write(const std::string& s) { return Write(s.data(), s.size()); }
  // Makes the close send a reset instead of a clean end.
  void ResetOnClose() {
    reset_ = true;
    // Linger with a zero timeout makes the later close in Serve drop unsent data and send a TCP
    // reset.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }

 private:
  bool Fill() {
    char chunk[16384];
    ssize_t n;
    if (ssl_ != nullptr) {
      const int r = SSL_read(ssl_, chunk, sizeof chunk);
      n = r > 0 ? r : -1;
    } else {
      do {
        n = ::recv(fd_, chunk, sizeof chunk, 0);
      } while (n < 0 && errno == EINTR);
    }
    // A clean end, an error and an expired receive timeout are treated alike, so an idle
    // keep-alive connection also ends here.
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  SSL* ssl_ = nullptr;
  bool failed_ = false;
  bool reset_ = false;
  std::string buffer_;
};

LoopbackServer::LoopbackServer(const CertifiedKey* tls) {
  // Process-wide. Plain sends pass MSG_NOSIGNAL, but OpenSSL writes to the socket itself, and a
  // peer that has gone would otherwise kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls != nullptr) {
    tls_ = SSL_CTX_new(TLS_server_method());
    if (tls_ == nullptr || !tls->certificate || !tls->key ||
        SSL_CTX_use_certificate(tls_, tls->certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(tls_, tls->key.get()) != 1) {
      return;
    }
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return;
  }
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    ::close(fd);
    return;
  }
  // The port and listening descriptor are set before the thread starts, since AcceptLoop reads the
  // descriptor without the lock. An early return above leaves no thread to join.
  port_ = ntohs(addr.sin_port);
  listen_fd_ = fd;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  // Must come first: once the threads are joined, nothing still uses the descriptors or the TLS
  // context freed below.
  Stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  SSL_CTX_free(tls_);
}

std::string LoopbackServer::Url(const std::string& path, const std::string& host) const {
  return std::string(tls_ != nullptr ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

// A second call for the same path replaces the handler. The match is exact and ignores the query
// string.
void LoopbackServer::Route(const std::string& path, Handler handler) {
  platform::MutexLock lock(mutex_);
  routes_[path] = std::move(handler);
}

void LoopbackServer::Static(const std::string& path, Reply reply) {
  // The handler returns a fresh copy each time, so the status and headers Serve changes for a
  // range do not carry over to the next request.
  Route(path, [reply](const CapturedRequest&) { return reply; });
}

void LoopbackServer::ServeFolder(const std::string& root) {
  platform::MutexLock lock(mutex_);
  folder_ = root;
}

std::vector<CapturedRequest> LoopbackServer::Requests() const {
  platform::MutexLock lock(mutex_);
  return requests_;
}

// Can be called again; a later call returns early once nothing is left to join. It must not be
// called from a handler, because it joins the thread that handler runs on.
void LoopbackServer::Stop() {
  std::vector<std::thread> threads;
  {
    platform::MutexLock lock(mutex_);
    if (stopping_ && threads_.empty() && !acceptor_.joinable()) return;
    stopping_ = true;
    // Shut down, not closed: blocked reads and writes return, while the descriptor number stays
    // reserved until Serve closes it.
    for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_cv_.NotifyAll();
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }
  // The acceptor is joined before the thread list is taken, so no connection thread can be added
  // afterwards.
  if (acceptor_.joinable()) acceptor_.join();
  {
    platform::MutexLock lock(mutex_);
    threads.swap(threads_);
  }
  // Joined without the lock, because each Serve takes the mutex on its way out and would otherwise
  // deadlock.
  for (auto& t : threads) t.join();
}

// Acts as a sleep that Stop can cut short; Serve uses it for stalls and trickle delays.
bool LoopbackServer::WaitStopped(int ms) {
  platform::MutexLock lock(mutex_);
  return stopped_cv_.WaitFor(lock, std::chrono::milliseconds(ms), [this]() REQUIRES(mutex_) { return stopping_; });
}

void LoopbackServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the listening socket, so stopping wins over a waiting client. The event is
    // never read, so it stays signalled.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval tv{kReadTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Sends small trickled pieces at once instead of letting the kernel merge them.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    platform::MutexLock lock(mutex_);
    // Stop may have run since the poll and already walked the open descriptors, so it would miss
    // this one; it is closed here instead.
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++connections_;
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

Reply LoopbackServer::Dispatch(const CapturedRequest& request) {
  // The handler and folder are copied under the lock and used outside it, so a handler may call
  // Route or Requests, and a slow one does not block other connections.
  Handler handler;
  std::string folder;
  {
    platform::MutexLock lock(mutex_);
    const auto it = routes_.find(request.path);
    if (it != routes_.end()) handler = it->second;
    folder = folder_;
  }
  if (handler) return handler(request);
  // Any path containing ".." gets the 404, even a plain name such as "/a..b".
  if (!folder.empty() && request.path.find("..") == std::string::npos) {
    Reply reply;
    reply.file = folder + request.path;
    reply.ranges = true;
    // Opened only to test that it can be read; Serve opens the file again by name when it sends
    // the body.
    if (std::ifstream(reply.file, std::ios::binary)) return reply;
  }
  Reply missing;
  missing.status = 404;
  missing.body = "not found\n";
  return missing;
}

void LoopbackServer::Serve(int fd) {
  {
    Connection conn(fd, tls_);
    // One pass per request, so a connection is reused until a fault, an error, an unsized reply or
    // "Connection: close" ends it.
    while (!conn.failed()) {
      std::string head;
      if (!conn.ReadUntil("\r\n\r\n", head)) break;
      CapturedRequest request;
      size_t line_end = head.find("\r\n");
      const std::string request_line = head.substr(0, line_end);
      {
        // Splits at the first and last space: "GET /a?x=1 HTTP/1.1" gives the target "/a?x=1" and
        // the path "/a". Fewer than two spaces closes the connection.
        const size_t a = request_line.find(' ');
        const size_t b = request_line.rfind(' ');
        if (a == std::string::npos || b == a) break;
        request.method = request_line.substr(0, a);
        request.target = request_line.substr(a + 1, b - a - 1);
        request.version = request_line.substr(b + 1);
        request.path = request.target.substr(0, request.target.find('?'));
      }
      while (line_end != std::string::npos) {
        const size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string line =
            head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
          request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
      }
      // Has to go out before the body is read, because such a client may hold its body back until
      // it sees this.
      if (Lower(request.Header("Expect")) == "100-continue" && !conn.Write("HTTP/1.1 100 Continue\r\n\r\n")) break;
      bool ok = true;
      if (Lower(request.Header("Transfer-Encoding")).find("chunked") != std::string::npos) {
        for (;;) {
          std::string size_line;
          if (!(ok = conn.ReadUntil("\r\n", size_line))) break;
          // Parsing stops at the first character that is not a hex digit, so "1a;x=1" means 26
          // bytes and a chunk extension is ignored.
          const size_t size = std::strtoul(size_line.c_str(), nullptr, 16);
          std::string ignored;
          if (size == 0) {
            ok = conn.ReadUntil("\r\n", ignored);  // no trailers are sent by our clients
            break;
          }
          // The two extra bytes are the line break that follows each chunk's data.
          if (!(ok = conn.ReadExactly(size, request.body) && conn.ReadExactly(2, ignored))) break;
        }
      } else if (const std::string length = request.Header("Content-Length"); !length.empty()) {
        ok = conn.ReadExactly(std::strtoull(length.c_str(), nullptr, 10), request.body);
      }
      if (!ok) break;
      {
        // Recorded once the body is complete but before the handler runs, so requests answered
        // with a fault are listed too.
        platform::MutexLock lock(mutex_);
        requests_.push_back(request);
      }
      Reply reply = Dispatch(request);
      if (reply.fault == Reply::Fault::kCloseWithoutReply) break;

      for (const int code : reply.interim) {
        if (!conn.Write("HTTP/1.1 " + std::to_string(code) + " " + ReasonFor(code) + "\r\n" +
                        (code == 103 ? "Link: </style.css>; rel=preload\r\n" : "") + "\r\n")) {
          ok = false;
        }
      }
      // The body: the reply's text or a window of its file.
      std::ifstream file;
      uint64_t total = reply.body.size();
      if (!reply.file.empty()) {
        // Opened at the end so that tellg gives the size.
        file.open(reply.file, std::ios::binary | std::ios::ate);
        total = file ? static_cast<uint64_t>(file.tellg()) : 0;
      }
      uint64_t first = 0, count = total;
      // Only a 200 is cut to a range; a handler's own error or 206 passes unchanged. For 1000
      // bytes, "bytes=200-299" gives first 200, count 100 and "bytes 200-299/1000".
      if (reply.ranges && reply.status == 200) {
        const std::string range = request.Header("Range");
        uint64_t a = 0, b = 0;
        if (!range.empty()) {
          if (ParseRange(range, total, a, b)) {
            reply.status = 206;
            first = a;
            count = b - a + 1;
            reply.headers.emplace_back(
                "Content-Range", "bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" + std::to_string(total));
          } else {
            reply.status = 416;
            count = 0;
            reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
          }
        }
        reply.headers.emplace_back("Accept-Ranges", "bytes");
      }
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                        (reply.reason.empty() ? ReasonFor(reply.status) : reply.reason) + "\r\n";
      for (const auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
      // Without a length the client can only tell the end of the body by the close, so the loop
      // also breaks after sending it.
      if (reply.no_length) {
        out += "Connection: close\r\n";
      } else if (!HasHeader(reply, "Content-Length")) {
        out += "Content-Length: " + std::to_string(count) + "\r\n";
      }
      out += "\r\n";
      if (!ok || !conn.Write(out)) break;
      if (reply.fault == Reply::Fault::kStallAfterHeaders) {
        WaitStopped(kMaxStallMs);
        break;
      }
      // The header still announces the full count: of 1000 bytes, 500 are sent before the reset,
      // so the client can see the body is short.
      const uint64_t limit = reply.fault == Reply::Fault::kResetMidBody ? count / 2 : count;
      const size_t piece = reply.trickle_bytes > 0 ? reply.trickle_bytes : kChunk;
      std::string buf;
      for (uint64_t sent = 0; ok && sent < limit;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece, limit - sent));
        // The delay comes before every piece, the first included. With pieces of 100, a 250-byte
        // body goes out as 100, 100 and 50.
        if (reply.trickle_delay_ms > 0 && WaitStopped(reply.trickle_delay_ms)) {
          ok = false;
          break;
        }
        if (!reply.file.empty()) {
          buf.resize(n);
          file.seekg(static_cast<std::streamoff>(first + sent));
          file.read(buf.data(), static_cast<std::streamsize>(n));
          // A short read, as when the file shrank after its size was taken, ends the connection,
          // since the announced length can no longer be met.
          ok = file.gcount() == static_cast<std::streamsize>(n) && conn.Write(buf);
        } else {
          ok = conn.Write(reply.body.data() + first + sent, n);
        }
        sent += n;
      }
      if (!ok) break;
      if (reply.fault == Reply::Fault::kResetMidBody) {
        conn.ResetOnClose();
        break;
      }
      if (reply.no_length || Lower(request.Header("Connection")) == "close") break;
    }
  }
  // The connection object is gone by now, so its TLS shutdown still had an open socket. Removing
  // and closing the descriptor under one lock keeps Stop from shutting down a number that has been
  // reused.
  platform::MutexLock lock(mutex_);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
}

}  // namespace sarnovel::online_testing
