// What the web engine needs from the program it runs in: fetching http(s) addresses (the
// engine may not reach the program's HTTP client itself) and posting to the UI thread, which the
// program does through its UI task queue, the one road by which every engine callback reaches
// the UI thread. The engine is a module of its own: it calls into the program only through
// this interface, never into the program's copy of the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kit_web {

// The largest page, frame or picture the engine takes, from a file or from the network; a
// host stops a transfer that passes it and reports a failure.
constexpr size_t kMaxResourceBytes = 32u << 20;

struct FetchResult {
  int status = 0;  // HTTP status; 0 when the transfer failed (network, TLS, scheme)
  std::string body;
  std::string location;  // the Location header of a redirect, as sent
  std::string error;     // why a transfer failed
};

class IWebHost {
 public:
  virtual ~IWebHost() = default;
  // Starts one GET without following redirects; `done` may run on any thread, once, unless
  // the fetch was cancelled first. Returns an id for CancelFetch (0: `done` already ran).
  // `cookie_jar` is the view's cookie file (may be empty).
  virtual uint64_t Fetch(const std::string& url, const std::string& cookie_jar,
                         std::function<void(FetchResult)> done) = 0;
  virtual void CancelFetch(uint64_t id) = 0;
  // Any thread. Runs `task` on the UI thread later, never inside this call; false when the
  // queue is closed (the task is dropped).
  virtual bool PostToUi(std::function<void()> task) = 0;
};

}  // namespace kit_web
