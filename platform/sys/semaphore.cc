/*
 * Keeps a count under a mutex: Release adds to it and wakes the waiters, and Wait blocks until it
 * is above zero and takes one.
 */
#include "platform/sys/semaphore.h"

#include <chrono>

#include "platform/os/mutex.h"

namespace sarnovel::platform {

uint32_t CountedSemaphore::Release(int32_t count, int32_t* previous) {
  if (count < 1) return 87;
  {
    platform::MutexLock lock(mutex_);
    // Subtracting avoids the overflow that count_ + count could run into. With maximum 5 and
    // count_ 3, releasing 3 fails.
    if (count > maximum_ - count_) return kErrorTooManyPosts;
    if (previous != nullptr) *previous = count_;
    count_ += count;
  }
  // Wakes all waiters, since one release can serve several; the rest find zero and wait on.
  available_.NotifyAll();
  return 0;
}

bool CountedSemaphore::Wait(int timeout_ms) {
  platform::MutexLock lock(mutex_);
  const auto ready = [this]() REQUIRES(mutex_) { return count_ > 0; };
  if (timeout_ms < 0) {
    available_.Wait(lock, ready);
  } else if (!available_.WaitFor(lock, std::chrono::milliseconds(timeout_ms), ready)) {
    return false;
  }
  --count_;
  return true;
}

int32_t CountedSemaphore::count() const {
  platform::MutexLock lock(mutex_);
  return count_;
}

}  // namespace sarnovel::platform
