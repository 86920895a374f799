// A counted semaphore with a maximum, the stand-in for a Windows semaphore handle: releasing
// past the maximum fails with ERROR_TOO_MANY_POSTS (298) and changes nothing.
#pragma once

#include <cstdint>

#include "platform/os/mutex.h"

namespace sarnovel::platform {

inline constexpr uint32_t kErrorTooManyPosts = 298;

class CountedSemaphore {
 public:
  CountedSemaphore(int32_t initial, int32_t maximum) : count_(initial), maximum_(maximum) {}

  // Adds `count` (>= 1); `previous` (may be null) gets the count before. 0, or 298 when the
  // maximum would be passed, 87 for a count below 1.
  uint32_t Release(int32_t count, int32_t* previous);
  // Takes one, waiting up to `timeout_ms` (negative: no limit); false on time-out.
  bool Wait(int timeout_ms);
  int32_t count() const;

 private:
  mutable platform::Mutex mutex_;
  platform::CondVar available_;
  int32_t count_ GUARDED_BY(mutex_);
  const int32_t maximum_;
};

}  // namespace sarnovel::platform
