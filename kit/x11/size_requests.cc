#include "kit/x11/size_requests.h"

#include <algorithm>

namespace SOUI {

using sarnovel::platform::RECT;
using sarnovel::platform::SIZE;

void SizeRequests::Asked(const RECT& rect, uint64_t now_ms) {
  sent_.push_back(Request{SIZE{rect.right - rect.left, rect.bottom - rect.top}, now_ms});
  if (sent_.size() > kKeptRequests) sent_.pop_front();
  pending_ = true;
  heard_at_ms_ = now_ms;
}

SizeRequests::Verdict SizeRequests::Configured(const RECT& rect, uint64_t now_ms) {
  while (!sent_.empty() && now_ms - sent_.front().at_ms >= kForgetMs) sent_.pop_front();
  if (sent_.empty()) pending_ = false;
  heard_at_ms_ = now_ms;
  // A manager answers in the order it was asked: the oldest request of this size is the one
  // answered (the same size asked again later is still to come).
  const auto answered = std::find_if(sent_.begin(), sent_.end(), [&](const Request& request) {
    return request.size.cx == rect.right - rect.left && request.size.cy == rect.bottom - rect.top;
  });
  if (answered == sent_.end()) {
    if (!pending_) return Verdict::kTaken;
    held_ = rect;
    return Verdict::kKept;
  }
  const bool latest = pending_ && answered + 1 == sent_.end();
  sent_.erase(answered);
  // What was held back came before this answer, which the manager gave after it.
  held_.reset();
  if (!latest) return pending_ ? Verdict::kKept : Verdict::kAskAgain;
  pending_ = false;
  return Verdict::kTaken;
}

std::optional<RECT> SizeRequests::Expire(uint64_t now_ms) {
  if (!pending_ || now_ms - heard_at_ms_ < kAnswerBoundMs) return std::nullopt;
  pending_ = false;
  std::optional<RECT> taken = held_;
  held_.reset();
  return taken;
}

}  // namespace SOUI
