// A real HTTP/1.1 server on 127.0.0.1 for tests and benchmarks, plain or TLS.
//
// It listens on an ephemeral port, answers each request through the handler routed to its
// path (404 otherwise), records every request, and can misbehave on purpose: interim 1xx
// answers, byte ranges, slow trickles, a stall after the headers, a reset in the middle of
// the body, a close before any reply. Every wait is bounded (reads time out after 10 s,
// stalls after 30 s) and the destructor stops and joins everything.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/online/testing/test_pki.h"
#include "platform/os/mutex.h"

namespace sarnovel::online_testing {

struct CapturedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target up to '?'
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;                                          // de-chunked when sent chunked

  // First value of the header (name without regard to case), empty when absent.
  std::string Header(const std::string& name) const;
  size_t HeaderCount(const std::string& name) const;
  std::vector<std::string> HeaderNames() const;
};

struct Reply {
  enum class Fault { kNone, kStallAfterHeaders, kResetMidBody, kCloseWithoutReply };

  int status = 200;
  std::string reason;  // a standard text when empty
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string file;          // when set, the body is this file's content
  std::vector<int> interim;  // 1xx answers sent before the final one
  bool ranges = false;       // honour "Range: bytes=..." with 206, or 416 past the end
  size_t trickle_bytes = 0;  // send the body in pieces of this size
  int trickle_delay_ms = 0;  // with this pause before each piece
  bool no_length = false;    // no Content-Length: the body ends when the connection closes
  Fault fault = Fault::kNone;
};

using Handler = std::function<Reply(const CapturedRequest&)>;

class LoopbackServer {
 public:
  // Plain HTTP without `tls`; otherwise TLS with that certificate and key (copied).
  explicit LoopbackServer(const CertifiedKey* tls = nullptr);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" or "https://..." followed by `path`.
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;

  // Requests whose path equals `path` go to `handler` (on the connection's thread).
  void Route(const std::string& path, Handler handler);
  void Static(const std::string& path, Reply reply);
  // Serves the files below `root` for every path without a route (GET, with ranges).
  void ServeFolder(const std::string& root);

  std::vector<CapturedRequest> Requests() const;
  size_t ConnectionCount() const { return connections_.load(); }

  // Closes the listener and every connection and joins the threads; idempotent.
  void Stop();

 private:
  class Connection;
  void AcceptLoop();
  void Serve(int fd);
  Reply Dispatch(const CapturedRequest& request);
  // Waits for Stop, at most `ms`; true when stopped.
  bool WaitStopped(int ms);

  int listen_fd_ = -1;
  int wake_fd_ = -1;
  uint16_t port_ = 0;
  SSL_CTX* tls_ = nullptr;
  std::thread acceptor_;
  std::atomic<size_t> connections_{0};

  mutable platform::Mutex mutex_;
  platform::CondVar stopped_cv_;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::map<std::string, Handler> routes_ GUARDED_BY(mutex_);
  std::string folder_ GUARDED_BY(mutex_);
  std::vector<CapturedRequest> requests_ GUARDED_BY(mutex_);
  std::vector<std::thread> threads_ GUARDED_BY(mutex_);
  std::vector<int> open_fds_ GUARDED_BY(mutex_);
};

}  // namespace sarnovel::online_testing
