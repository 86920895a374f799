// Which ConfigureNotify tells a window's size and place. The layer's resize requests are answered
// later, under a busy manager after the layer has made newer ones: taken for the window's size,
// an older answer would be scaled again by the next display change. So each request sent waits
// for its answer, and an answer to a request other than the latest is not taken; the window keeps
// what the program set last. One answer is several notices (a manager follows its real
// ConfigureNotify with synthetic ones, and may repeat one later, or answer again from its own
// records once restarted): counted once. A notice of a rectangle asked is an answer only while
// one may still come: while a request sent waits for its answer, and for the bound after the
// manager's latest word on what was asked or its start; with nothing pending such a notice may
// also be the user's move back to a place once asked, so the window then takes the place where
// the server shows it, as it does when the latest request stops waiting with no answer taken.
// Outside those, what the server shows is the window's, and a rectangle the program did not ask
// for last is the user's, whatever it equals. A configure no request asked for (the user's drag,
// a maximise, the manager's clamp to the screen or to the minimum, its move, another client's
// resize) is the user's: taken, unless the latest request is still pending: then it waits for
// that request's answer, which supersedes it, or for the manager to fall silent for the bound,
// after which it is the window's size. What was asked before it is forgotten then. No state
// beyond one window, no Xlib, no clock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/win/win_types.h"

namespace SOUI {

class SizeRequests {
 public:
  // How long the manager may send nothing while the latest request waits: a manager that
  // answers it with nothing (a size it already had) or with a size no request asked for is
  // followed after that. A busy manager still answering older requests keeps it waiting. Also
  // how long after its latest word on what was asked, or its start, the manager may still
  // repeat a notice or answer again from its own records.
  static constexpr uint64_t kAnswerBoundMs = 2000;
  // The most rectangles remembered, and requests waiting, far above any stream's (a scale step
  // and place each): past it the rectangles no request waits for go first, the oldest first.
  static constexpr size_t kKeptRequests = 256;

  // The layer asked the server for `rect` at `now_ms`; it is the latest request, pending. The
  // same rectangle asked before is that one record, its requests sent each waiting for an
  // answer. `users`: asked for the user's own drag (the kit's, without a manager), a resize of
  // the user's: the rectangles asked and answered before it are forgotten.
  void Asked(const sarnovel::platform::RECT& rect, uint64_t now_ms, bool users = false);

  // What a configure tells the layer.
  enum class Verdict {
    kTaken,  // `rect` is the window's now
    kKept,   // the window keeps the rectangle the program gave it
    // An older request's late answer when none is pending: the window keeps its rectangle, and
    // the server, which now holds the older one, is to be asked for it again.
    kAskAgain,
    // Any other notice of a rectangle asked while an answer may still come and none is pending:
    // a repeat of the manager's, or the user's move back to that rectangle, which the notice
    // cannot tell apart. The window takes the place where the server shows it now (a size the
    // server holds other than the window's is told by its own real notice).
    kFollowServer,
  };
  // A ConfigureNotify giving the window `rect` (screen coordinates), read at `now_ms`, in the
  // order the server sent them. `synthetic` (send_event): the manager's own notice, whose place
  // is the manager's word; a real one's size is the server's and its place only where the window
  // stands as it is read, so it is compared by size. While an answer may still come: taken, the
  // answer to the latest request and the manager's first word on where it stands, or a resize
  // of the manager's, the user's or another client's while none is pending, which forgets what
  // was asked before it; kept, an answer to an older request or any other notice of a rectangle
  // asked while the latest request is pending; followed to the server, such a notice while none
  // is; anything else while the latest request is pending is remembered for Expire. Once none
  // may come, taken, and a rectangle other than the latest request's forgets what was asked.
  Verdict Configured(const sarnovel::platform::RECT& rect, bool synthetic, uint64_t now_ms);

  // Called with every event read: when the latest request has waited kAnswerBoundMs since it
  // was made or since the manager's latest configure, it stops pending. Returns what the window
  // takes then: kTaken, the configure held back since the manager's latest answer (`rect`), which
  // forgets what was asked before it; with none, kFollowServer: no answer to it was taken (the
  // manager merged it with an earlier one of the same rectangle, or a notice kept meanwhile was
  // the user's move), and the window stands where the server shows it.
  struct Expiry {
    Verdict verdict;
    sarnovel::platform::RECT rect{};
  };
  std::optional<Expiry> Expire(uint64_t now_ms);

  // A resize of the user's the layer learns of otherwise (the manager maximised or restored the
  // window, whose notices may give back a rectangle the program once asked): what was asked
  // before it is forgotten, as when a rectangle no request asked for is taken.
  void UserSized();

  // A manager started, ended or was replaced at `now_ms`: the requests waiting on the one before
  // are answered by none, and a new one may answer again, from its own records, what was asked.
  void ManagerChanged(uint64_t now_ms);

  // The latest request waits for its answer (Expire has work to do).
  bool Pending() const { return pending_; }
  // How many rectangles are remembered.
  size_t Kept() const { return asked_.size(); }

 private:
  struct Request {
    sarnovel::platform::RECT rect;
    uint64_t serial;     // of its latest request
    size_t waiting = 0;  // its requests sent and not answered
    bool answered = false;
    bool real_heard = false;  // the server's notice of its answer came
    // Where the manager's notices put its answer (its first synthetic one): a repeat stands
    // there, also when the manager placed the window elsewhere than asked.
    std::optional<sarnovel::platform::POINT> answered_at{};
  };
  struct Sent {
    sarnovel::platform::RECT rect;
    uint64_t serial;
  };
  using Waiting = std::deque<Sent>::iterator;

  std::optional<Verdict> OfAsked(const sarnovel::platform::RECT& rect, bool synthetic);
  Verdict Answer(Waiting sent, bool synthetic, const sarnovel::platform::RECT& rect);
  Request* RecordOf(const sarnovel::platform::RECT& rect);
  bool SpokeLately(uint64_t now_ms) const;
  void Settle(uint64_t now_ms);
  bool LatestWaits() const { return !waiting_.empty() && waiting_.back().serial + 1 == next_serial_; }
  void ForgetWaiting();
  void DropOldestWaiting();

  std::vector<Request> asked_;  // distinct, by their latest request, answered ones too; the latest last
  std::deque<Sent> waiting_;    // the requests sent and not answered yet, oldest first
  uint64_t next_serial_ = 0;
  std::optional<uint64_t> last_answer_;  // the record the manager answered last
  bool pending_ = false;
  uint64_t heard_at_ms_ = 0;  // the latest request or configure
  // The latest request, the manager's latest notice of a rectangle asked, or its start.
  std::optional<uint64_t> word_at_ms_;
  std::optional<sarnovel::platform::RECT> held_;
};

}  // namespace SOUI
