#include "kit/x11/size_requests.h"

#include <algorithm>

namespace SOUI {

using sarnovel::platform::POINT;
using sarnovel::platform::RECT;

namespace {

bool SameSize(const RECT& a, const RECT& b) {
  return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

bool At(const RECT& rect, const POINT& place) { return rect.left == place.x && rect.top == place.y; }

}  // namespace

bool SizeRequests::SpokeLately(uint64_t now_ms) const { return word_at_ms_ && now_ms - *word_at_ms_ < kAnswerBoundMs; }

void SizeRequests::Settle(uint64_t now_ms) {
  // Older requests still waiting once the latest was answered and the manager has fallen
  // silent were answered otherwise: clamped, or merged into a later one.
  if (!waiting_.empty() && !LatestWaits() && !SpokeLately(now_ms)) ForgetWaiting();
}

void SizeRequests::Asked(const RECT& rect, uint64_t now_ms, bool users) {
  Settle(now_ms);
  size_t waiting = 0;
  std::erase_if(asked_, [&](const Request& request) {
    if (request.rect == rect) waiting = request.waiting;
    return request.rect == rect || (users && request.waiting == 0);
  });
  asked_.push_back(Request{rect, next_serial_, waiting + 1});
  waiting_.push_back(Sent{rect, next_serial_++});
  if (waiting_.size() > kKeptRequests) DropOldestWaiting();
  if (asked_.size() > kKeptRequests) {
    // A manager answers in order: the oldest rectangle no request waits for is the least
    // likely to be told again; the latest is never dropped.
    auto dropped = std::find_if(asked_.begin(), asked_.end() - 1, [](const Request& r) { return r.waiting == 0; });
    if (dropped == asked_.end() - 1) dropped = asked_.begin();
    std::erase_if(waiting_, [&](const Sent& sent) { return sent.rect == dropped->rect; });
    if (last_answer_ == dropped->serial) last_answer_.reset();
    asked_.erase(dropped);
  }
  pending_ = true;
  heard_at_ms_ = now_ms;
  word_at_ms_ = now_ms;
}

void SizeRequests::UserSized() {
  asked_.clear();
  waiting_.clear();
  last_answer_.reset();
}

void SizeRequests::ManagerChanged(uint64_t now_ms) {
  ForgetWaiting();
  word_at_ms_ = now_ms;
}

SizeRequests::Request* SizeRequests::RecordOf(const RECT& rect) {
  const auto it = std::find_if(asked_.begin(), asked_.end(), [&](const Request& r) { return r.rect == rect; });
  return it == asked_.end() ? nullptr : &*it;
}

void SizeRequests::ForgetWaiting() {
  waiting_.clear();
  for (Request& request : asked_) request.waiting = 0;
}

void SizeRequests::DropOldestWaiting() {
  if (Request* request = RecordOf(waiting_.front().rect); request && request->waiting > 0) --request->waiting;
  waiting_.pop_front();
}

SizeRequests::Verdict SizeRequests::Answer(Waiting sent, bool synthetic, const RECT& rect) {
  const bool latest = sent->serial + 1 == next_serial_;
  Request& request = *RecordOf(sent->rect);  // a record goes with its waiting requests
  waiting_.erase(sent);
  --request.waiting;
  request.answered = true;
  if (synthetic) {
    request.answered_at = POINT{rect.left, rect.top};
  } else {
    request.real_heard = true;
  }
  last_answer_ = request.serial;
  // What was held back came before this answer, which the manager gave after it.
  held_.reset();
  if (!latest) return pending_ ? Verdict::kKept : Verdict::kAskAgain;
  pending_ = false;
  return Verdict::kTaken;
}

SizeRequests::Verdict SizeRequests::Configured(const RECT& rect, bool synthetic, uint64_t now_ms) {
  Settle(now_ms);
  heard_at_ms_ = now_ms;
  if (waiting_.empty() && !SpokeLately(now_ms)) {
    // No answer may come: what the server shows is the window's, and any rectangle but the one
    // the program asked for last is the user's, whatever it equals.
    pending_ = false;
    held_.reset();
    if (!asked_.empty()) {
      const Request& latest = asked_.back();
      const POINT place{rect.left, rect.top};
      if (SameSize(latest.rect, rect) &&
          (!synthetic || At(latest.rect, place) || (latest.answered_at && At(rect, *latest.answered_at)))) {
        return Verdict::kTaken;
      }
    }
    UserSized();
    return Verdict::kTaken;
  }
  if (const std::optional<Verdict> verdict = OfAsked(rect, synthetic)) {
    word_at_ms_ = now_ms;
    // With nothing pending the notice may be stale (a repeat) or the user's move back to a
    // rectangle once asked: only the server tells which, and the window stands where it says.
    return *verdict == Verdict::kKept && !pending_ ? Verdict::kFollowServer : *verdict;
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

std::optional<SizeRequests::Verdict> SizeRequests::OfAsked(const RECT& rect, bool synthetic) {
  const POINT place{rect.left, rect.top};
  Request* last = nullptr;
  for (Request& request : asked_) {
    if (last_answer_ && request.serial == *last_answer_) last = &request;
  }
  const bool last_of_size = last && SameSize(last->rect, rect);
  // A manager answers in the order it was asked: the oldest request waiting that matches is
  // the one answered (the same rectangle asked again later is still to come).
  auto first_waiting = [&](bool by_place) {
    return std::find_if(waiting_.begin(), waiting_.end(), [&](const Sent& sent) {
      return SameSize(sent.rect, rect) && (!by_place || At(sent.rect, place));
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
    if (auto it = first_waiting(true); it != waiting_.end()) return Answer(it, true, rect);
    // The first word on where the manager put its last answer, elsewhere than asked: the window
    // stands there when that answer was the latest request's.
    if (last_of_size && !last->answered_at) {
      last->answered_at = place;
      if (last != &asked_.back() || pending_) return Verdict::kKept;
      return Verdict::kTaken;
    }
  } else if (last_of_size && !last->real_heard) {
    // The server's notice of the answer whose synthetic notices came first.
    last->real_heard = true;
    return Verdict::kKept;
  }
  // An answer placed elsewhere than asked (a real notice tells no place of the manager's).
  if (auto it = first_waiting(false); it != waiting_.end()) return Answer(it, synthetic, rect);
  // Any other notice of a rectangle asked while an answer may still come (a repeat, a manager
  // restarted answering again from its own records): not the user's. A real one of an older
  // rectangle says the server holds it again.
  const auto asked = std::find_if(asked_.rbegin(), asked_.rend(), [&](const Request& request) {
    const POINT at = request.answered_at.value_or(POINT{request.rect.left, request.rect.top});
    return SameSize(request.rect, rect) &&
           (!synthetic || At(request.rect, place) || (place.x == at.x && place.y == at.y));
  });
  if (asked == asked_.rend()) return std::nullopt;
  if (pending_) return Verdict::kKept;
  if (asked == asked_.rbegin()) return Verdict::kTaken;
  return synthetic ? Verdict::kKept : Verdict::kAskAgain;
}

std::optional<SizeRequests::Expiry> SizeRequests::Expire(uint64_t now_ms) {
  if (!pending_ || now_ms - heard_at_ms_ < kAnswerBoundMs) return std::nullopt;
  pending_ = false;
  if (!held_) return Expiry{Verdict::kFollowServer};
  const RECT taken = *held_;
  held_.reset();
  UserSized();
  return Expiry{Verdict::kTaken, taken};
}

}  // namespace SOUI
