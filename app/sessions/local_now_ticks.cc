/*
 * Takes the system clock's time, shifts it to local file time and adds the engine's bias, which is
 * all that remains when the conversion fails.
 */
#include "app/sessions/local_now_ticks.h"

#include <ctime>

#include "platform/os/file_time.h"

namespace sarnovel::sessions {

uint64_t LocalNowTicks() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t local = 0;
  if (!platform::FileTimeToLocalFileTime(platform::FileTimeFromTimespec(now), &local)) local = 0;
  return local + platform::kEngineTickBias;
}

}  // namespace sarnovel::sessions
