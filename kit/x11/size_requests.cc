#include "kit/x11/size_requests.h"

#include <algorithm>

namespace SOUI {

using sarnovel::platform::RECT;
using sarnovel::platform::SIZE;

namespace {

bool SameSize(const SIZE& size, const RECT& r) { return size.cx == r.right - r.left && size.cy == r.bottom - r.top; }

}  // namespace

void SizeRequests::Asked(const RECT& rect, uint64_t now_ms) {
  sent_.push_back(Request{SIZE{rect.right - rect.left, rect.bottom - rect.top}, now_ms});
  if (sent_.size() > kKeptRequests) sent_.pop_front();
}

bool SizeRequests::Configured(const RECT& rect) {
  if (sent_.empty()) return true;
  // A manager answers in the order it was asked: the oldest request of this size is the one
  // answered (the same size asked again later is still to come).
  const auto answered =
      std::find_if(sent_.begin(), sent_.end(), [&](const Request& request) { return SameSize(request.size, rect); });
  if (answered == sent_.end()) {
    seen_ = rect;
    return false;
  }
  if (answered + 1 == sent_.end()) {
    sent_.clear();
    seen_.reset();
    return true;
  }
  sent_.erase(sent_.begin(), answered + 1);
  seen_ = rect;
  return false;
}

std::optional<RECT> SizeRequests::Expire(uint64_t now_ms) {
  if (sent_.empty() || now_ms - sent_.back().at_ms < kAnswerBoundMs) return std::nullopt;
  sent_.clear();
  std::optional<RECT> taken = seen_;
  seen_.reset();
  return taken;
}

}  // namespace SOUI
