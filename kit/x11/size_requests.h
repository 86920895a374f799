// Which ConfigureNotify tells a managed window's size. Under a window manager the layer's resize
// requests are answered later, and a busy manager answers an older request after the layer has
// made a newer one: taken for the window's size, that answer would be scaled again by the next
// display change. So a configure of the size of a request other than the latest is not taken;
// the window keeps the size the program set last. A configure of a size no request asked for
// (the user's drag, a maximise, the manager's clamp to the screen or to the minimum) is taken,
// unless the latest request is still pending: then it waits for that request's answer, which
// supersedes it, or for the manager to fall silent for the bound, after which it is the
// window's size. No state beyond one window, no Xlib, no clock of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/win/win_types.h"

namespace SOUI {

class SizeRequests {
 public:
  // How long the manager may send nothing while the latest request waits: a manager that
  // answers it with nothing (a size it already had) or with a size no request asked for is
  // followed after that. A busy manager still answering older requests keeps it waiting.
  static constexpr uint64_t kAnswerBoundMs = 2000;
  // How long a request is remembered to recognise its answer by, also once a later one is
  // answered: a manager applying a new minimum (a change of WM_NORMAL_HINTS) may give the
  // latest request's size before it answers the older ones. A manager that never answers one
  // (it merged it with a later one) has it forgotten after that, so a user's resize to that
  // size is followed again.
  static constexpr uint64_t kForgetMs = 20000;
  static constexpr size_t kKeptRequests = 32;

  // The layer asked the server for `rect` at `now_ms`; it is the latest request, pending.
  void Asked(const sarnovel::platform::RECT& rect, uint64_t now_ms);

  // What a configure tells the layer.
  enum class Verdict {
    kTaken,  // `rect` is the window's now
    kKept,   // the window keeps the size the program gave it
    // An older request's late answer when none is pending: the window keeps its size, and the
    // server, which now holds the older size, is to be asked for it again.
    kAskAgain,
  };
  // A ConfigureNotify giving the window `rect` (screen coordinates), read at `now_ms`, in the
  // order the server sent them. Taken: the answer to the latest request, or a resize of the
  // manager's or the user's own while none is pending. Kept: an answer to an older request;
  // anything else while the latest request is pending is remembered for Expire.
  Verdict Configured(const sarnovel::platform::RECT& rect, uint64_t now_ms);

  // Called with every event read: when the latest request has waited kAnswerBoundMs since it
  // was made or since the manager's latest configure, it stops pending. Returns the rectangle
  // the window takes then: the configure held back since the manager's latest answer, if any.
  std::optional<sarnovel::platform::RECT> Expire(uint64_t now_ms);

  // The latest request waits for its answer (Expire has work to do).
  bool Pending() const { return pending_; }

 private:
  struct Request {
    sarnovel::platform::SIZE size;
    uint64_t at_ms;
  };
  std::deque<Request> sent_;  // not answered yet, oldest first; while pending_ the latest last
  bool pending_ = false;
  uint64_t heard_at_ms_ = 0;  // the latest request or configure
  std::optional<sarnovel::platform::RECT> held_;
};

}  // namespace SOUI
