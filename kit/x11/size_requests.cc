#include "kit/x11/size_requests.h"

#include <algorithm>

namespace SOUI {

using sarnovel::platform::POINT;
using sarnovel::platform::RECT;

namespace {

bool SameSize(const RECT& a, const RECT& b) {
  return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

}  // namespace

void SizeRequests::Asked(const RECT& rect, uint64_t now_ms, bool users) {
  std::erase_if(asked_, [&](const Request& request) { return request.rect == rect || (users && request.answered); });
  asked_.push_back(Request{rect, next_serial_++});
  pending_ = true;
  heard_at_ms_ = now_ms;
}

void SizeRequests::UserSized() {
  asked_.clear();
  last_answer_.reset();
}

SizeRequests::Verdict SizeRequests::Answer(Request& request, bool synthetic, const RECT& rect) {
  request.answered = true;
  if (synthetic) {
    request.answered_at = POINT{rect.left, rect.top};
  } else {
    request.real_heard = true;
  }
  last_answer_ = request.serial;
  // What was held back came before this answer, which the manager gave after it.
  held_.reset();
  if (&request != &asked_.back()) return pending_ ? Verdict::kKept : Verdict::kAskAgain;
  pending_ = false;
  return Verdict::kTaken;
}

SizeRequests::Verdict SizeRequests::Configured(const RECT& rect, bool synthetic, uint64_t now_ms) {
  heard_at_ms_ = now_ms;
  const POINT place{rect.left, rect.top};
  const auto last = std::find_if(asked_.begin(), asked_.end(), [&](const Request& request) {
    return last_answer_ && request.serial == *last_answer_;
  });
  const bool last_of_size = last != asked_.end() && SameSize(last->rect, rect);
  // A manager answers in the order it was asked: the oldest request not answered yet that
  // matches is the one answered (the same one asked again later is still to come).
  auto first_unanswered = [&](bool by_place) {
    return std::find_if(asked_.begin(), asked_.end(), [&](const Request& request) {
      return !request.answered && SameSize(request.rect, rect) &&
             (!by_place || (request.rect.left == place.x && request.rect.top == place.y));
    });
  };
  if (synthetic) {
    // Where the manager says it put an answer it gave already: a notice following its real one,
    // or repeated later, also after later answers. Never a new size of the user's.
    for (auto it = asked_.rbegin(); it != asked_.rend(); ++it) {
      if (!it->answered || !SameSize(it->rect, rect)) continue;
      const bool first_word = !it->answered_at;
      const POINT at = it->answered_at.value_or(POINT{it->rect.left, it->rect.top});
      if (at.x != place.x || at.y != place.y) continue;
      it->answered_at = at;
      // The manager's first word on where its answer to the latest request stands: the real
      // notice before it told the size, but its place was read as the window stood then, which
      // may be before the manager moved the frame.
      if (first_word && &*it == &asked_.back() && !pending_) return Verdict::kTaken;
      return Verdict::kKept;
    }
    if (auto it = first_unanswered(true); it != asked_.end()) return Answer(*it, true, rect);
    // The first word on where the manager put its last answer, elsewhere than asked: the window
    // stands there when that answer was the latest request's.
    if (last_of_size && !last->answered_at) {
      last->answered_at = place;
      if (&*last != &asked_.back() || pending_) return Verdict::kKept;
      return Verdict::kTaken;
    }
  } else if (last_of_size && !last->real_heard) {
    // The server's notice of the answer whose synthetic notices came first.
    last->real_heard = true;
    return Verdict::kKept;
  }
  // An answer placed elsewhere than asked (a real notice tells no place of the manager's).
  if (auto it = first_unanswered(false); it != asked_.end()) return Answer(*it, synthetic, rect);
  // Any other notice of a rectangle asked, however late (a manager restarted answers again from
  // its own records): never the user's. A real one of an older rectangle says the server holds
  // it again.
  const auto asked = std::find_if(asked_.rbegin(), asked_.rend(), [&](const Request& request) {
    const POINT at = request.answered_at.value_or(POINT{request.rect.left, request.rect.top});
    return SameSize(request.rect, rect) &&
           (!synthetic || (place.x == request.rect.left && place.y == request.rect.top) ||
            (place.x == at.x && place.y == at.y));
  });
  if (asked != asked_.rend()) {
    if (pending_) return Verdict::kKept;
    if (asked == asked_.rbegin()) return Verdict::kTaken;
    return synthetic ? Verdict::kKept : Verdict::kAskAgain;
  }
  // Someone else's: what follows is no longer the manager's last answer.
  last_answer_.reset();
  if (pending_) {
    held_ = rect;
    return Verdict::kKept;
  }
  UserSized();
  return Verdict::kTaken;
}

std::optional<RECT> SizeRequests::Expire(uint64_t now_ms) {
  if (!pending_ || now_ms - heard_at_ms_ < kAnswerBoundMs) return std::nullopt;
  pending_ = false;
  std::optional<RECT> taken = held_;
  held_.reset();
  if (taken) UserSized();
  return taken;
}

}  // namespace SOUI
