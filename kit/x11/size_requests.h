// Which ConfigureNotify tells a managed window's size. Under a window manager the layer's resize
// requests are answered later, one by one, and a busy manager answers an older request after
// the layer has made a newer one: taken for the window's size, that answer would be scaled again
// by the next display change. So an answer to a request the layer has made since is not taken;
// the window keeps the size the program set last. A configure that answers no request (the
// user's drag, a maximise, the manager's clamp to the screen) is taken, unless a request is
// still pending: then it waits for the request's answer, which supersedes it, or for the bound,
// after which the latest configure seen is the window's size. No state beyond one window, no
// Xlib, no clock of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/win/win_types.h"

namespace SOUI {

class SizeRequests {
 public:
  // How long the latest request waits for its answer: a manager that answers it with nothing
  // (a size it already had) or with a size no request asked for is followed after that.
  static constexpr uint64_t kAnswerBoundMs = 2000;
  // Requests kept to recognise their answers by: a manager that answers none keeps no more.
  static constexpr size_t kKeptRequests = 32;

  // The layer asked the server for `rect` at `now_ms`; it is the latest request, pending.
  void Asked(const sarnovel::platform::RECT& rect, uint64_t now_ms);

  // A ConfigureNotify giving the window `rect` (screen coordinates), in the order the server
  // sent them. True: `rect` is the window's now (the answer to the latest request, or a resize
  // of the manager's or the user's own while none is pending). False: the window keeps the
  // size the program gave it (an answer to an older request, or anything while the latest is
  // pending, which is remembered for Expire).
  bool Configured(const sarnovel::platform::RECT& rect);

  // Called with every event read: a latest request pending for kAnswerBoundMs or longer by
  // `now_ms` stops pending, and with it every older one. Returns the rectangle the window
  // takes then: the latest configure seen meanwhile, when one came.
  std::optional<sarnovel::platform::RECT> Expire(uint64_t now_ms);

  // A request waits for its answer (Expire has work to do).
  bool Pending() const { return !sent_.empty(); }

 private:
  struct Request {
    sarnovel::platform::SIZE size;
    uint64_t at_ms;
  };
  std::deque<Request> sent_;                      // oldest first; the last one is the latest, pending
  std::optional<sarnovel::platform::RECT> seen_;  // the latest configure held back
};

}  // namespace SOUI
