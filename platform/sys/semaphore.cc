#include "platform/sys/semaphore.h"

#include <chrono>

namespace sarnovel::platform {

uint32_t CountedSemaphore::Release(int32_t count, int32_t* previous) {
  if (count < 1) return 87;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count > maximum_ - count_) return kErrorTooManyPosts;
    if (previous != nullptr) *previous = count_;
    count_ += count;
  }
  available_.notify_all();
  return 0;
}

bool CountedSemaphore::Wait(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto ready = [this] { return count_ > 0; };
  if (timeout_ms < 0) {
    available_.wait(lock, ready);
  } else if (!available_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
    return false;
  }
  --count_;
  return true;
}

int32_t CountedSemaphore::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

}  // namespace sarnovel::platform
