/*
 * Lets one thread wait until another raises a flag that stays raised, with the flag guarded by a
 * mutex and the time limit counted on the layer's clock from the object's construction.
 */
#include "app/shell/virus_handoff.h"

#include <algorithm>
#include <chrono>

#include "platform/os/mutex.h"
#include "platform/win/timer.h"

namespace sarnovel::shell {
namespace {

// A test clock moves without waking this wait: look at it again this often.
constexpr int64_t kClockSliceMs = 5;

}  // namespace

VirusDbHandoffRequest::VirusDbHandoffRequest() : made_ms_(platform::LayerTickCountMs()) {}

void VirusDbHandoffRequest::Signal() {
  {
    platform::MutexLock lock(mutex_);
    signalled_ = true;
  }
  signal_cv_.NotifyAll();
}

bool VirusDbHandoffRequest::Signalled() const {
  platform::MutexLock lock(mutex_);
  return signalled_;
}

bool VirusDbHandoffRequest::Wait(int64_t timeout_ms) {
  platform::MutexLock lock(mutex_);
  if (timeout_ms < 0) {
    signal_cv_.Wait(lock, [this]() REQUIRES(mutex_) { return signalled_; });
    return true;
  }
  // Made at 1000 with a timeout of 200, the deadline is 1200: a call that starts at 1150 has 50 ms
  // left, and one that starts at 1200 returns false unless the signal is already set.
  const uint64_t deadline = made_ms_ + static_cast<uint64_t>(timeout_ms);
  while (!signalled_) {
    const uint64_t now = platform::LayerTickCountMs();
    if (now >= deadline) return false;
    const int64_t slice = std::min<int64_t>(kClockSliceMs, static_cast<int64_t>(deadline - now));
    signal_cv_.WaitFor(lock, std::chrono::milliseconds(slice));
  }
  return true;
}

}  // namespace sarnovel::shell
