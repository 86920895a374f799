// What the scan and clean flows share: the identity of one operation, and the throttle that
// shows their progress at most every 100 ms on the environment's clock.
#pragma once

#include <chrono>
#include <cstdint>

#include "app/content/page_state.h"
#include "app/foundation/base/environment.h"

namespace sarnovel::content {

// The page and epoch of one scan or clean: a result whose identity is not the host's current
// one is stale and dropped.
struct NativeUiOperationIdentity {
  UiPage module = UiPage::Junk;
  uint64_t epoch = 0;
  bool operator==(const NativeUiOperationIdentity&) const = default;
};

class ProgressThrottle {
 public:
  static constexpr auto kInterval = std::chrono::milliseconds(100);
  explicit ProgressThrottle(const Environment& env) : env_(env) {}

  // A new operation: its first progress is shown.
  void Reset() { shown_ = false; }
  // True when progress was shown less than kInterval ago; otherwise now counts as shown.
  bool Throttled() {
    const Environment::Clock::time_point now = env_.Now();
    if (shown_ && now - last_ < kInterval) return true;
    last_ = now;
    shown_ = true;
    return false;
  }

 private:
  const Environment& env_;
  Environment::Clock::time_point last_{};
  bool shown_ = false;
};

}  // namespace sarnovel::content
