/*
 * Converts POSIX time stamps to file times and back, shifts file times between UTC and local time,
 * and adds the bias that gives engine ticks. Callers that pass no offset get it from
 * CurrentLocalOffsetTicks, which prefers the override held in two atomics and otherwise reads a
 * cache guarded by its mutex. The conversions themselves keep no state.
 */
#include "platform/os/file_time.h"

#include <atomic>

#include "platform/os/mutex.h"

namespace sarnovel::platform {
namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

struct OffsetCache {
  Mutex mutex;
  uint64_t valid_until_ms GUARDED_BY(mutex) = 0;
  int64_t offset GUARDED_BY(mutex) = 0;
};

OffsetCache& Cache() {
  static OffsetCache cache;
  return cache;
}

std::atomic<bool> g_offset_override_set{false};
std::atomic<int64_t> g_offset_override{0};

int64_t SystemOffsetTicks() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  // With no local time to be had, local and UTC file times coincide.
  if (::localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<int64_t>(local.tm_gmtoff) * static_cast<int64_t>(kTicksPerSecond);
}

}  // namespace

uint64_t FileTimeFromTimespec(const timespec& ts) {
  const int64_t seconds = static_cast<int64_t>(ts.tv_sec) + kSecondsFrom1601To1970;
  // A negative count would turn into a huge unsigned one in the cast below.
  if (seconds < 0) return 0;
  return static_cast<uint64_t>(seconds) * kTicksPerSecond + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

timespec TimespecFromFileTime(uint64_t file_time) {
  timespec ts{};
  // The subtraction is signed so that times before 1970 get negative seconds: file time 0 gives
  // -11,644,473,600.
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(file_time / kTicksPerSecond) - kSecondsFrom1601To1970);
  ts.tv_nsec = static_cast<long>((file_time % kTicksPerSecond) * 100);
  return ts;
}

int64_t CurrentLocalOffsetTicks() {
  if (g_offset_override_set.load(std::memory_order_acquire)) return g_offset_override.load(std::memory_order_acquire);
  auto& cache = Cache();
  const uint64_t now = TickCountMs();
  MutexLock lock(cache.mutex);
  // Zero marks an empty cache. A refresh at 5,000 ms sets 6,000, so calls up to 5,999 reuse the
  // offset.
  if (now >= cache.valid_until_ms || cache.valid_until_ms == 0) {
    cache.offset = SystemOffsetTicks();
    cache.valid_until_ms = now + 1000;
  }
  return cache.offset;
}

void SetLocalOffsetForTesting(std::optional<int64_t> offset_ticks) {
  if (offset_ticks) {
    // The value goes in before the flag, so a reader that sees this flag set also sees its value.
    g_offset_override.store(*offset_ticks, std::memory_order_release);
    g_offset_override_set.store(true, std::memory_order_release);
  } else {
    g_offset_override_set.store(false, std::memory_order_release);
    OffsetCache& cache = Cache();
    MutexLock lock(cache.mutex);
    // Makes the next call ask the system again instead of using an offset cached earlier.
    cache.valid_until_ms = 0;
  }
}

bool FileTimeToLocalFileTime(uint64_t utc_file_time, uint64_t* out) {
  return FileTimeToLocalFileTimeAt(utc_file_time, CurrentLocalOffsetTicks(), out);
}

bool FileTimeToLocalFileTimeAt(uint64_t utc_file_time, int64_t offset, uint64_t* out) {
  // Both range checks come before the write. With offset -30, 100 becomes 70 through unsigned
  // wraparound in the sum; with offset -300 it fails here.
  if (offset < 0 && utc_file_time < static_cast<uint64_t>(-offset)) return false;
  if (offset > 0 && utc_file_time > UINT64_MAX - static_cast<uint64_t>(offset)) return false;
  *out = utc_file_time + static_cast<uint64_t>(offset);
  return true;
}

bool LocalFileTimeToFileTime(uint64_t local_file_time, uint64_t* out) {
  const int64_t offset = CurrentLocalOffsetTicks();
  if (offset > 0 && local_file_time < static_cast<uint64_t>(offset)) return false;
  if (offset < 0 && local_file_time > UINT64_MAX - static_cast<uint64_t>(-offset)) return false;
  *out = local_file_time - static_cast<uint64_t>(offset);
  return true;
}

uint64_t EngineTicksFromFileTime(uint64_t utc_file_time) {
  return EngineTicksFromFileTimeAt(utc_file_time, CurrentLocalOffsetTicks());
}

uint64_t EngineTicksFromFileTimeAt(uint64_t utc_file_time, int64_t offset_ticks) {
  // Starts as the UTC value because a failed conversion leaves it untouched, which is why the
  // result below can be ignored.
  uint64_t local = utc_file_time;
  FileTimeToLocalFileTimeAt(utc_file_time, offset_ticks, &local);
  return local + kEngineTickBias;
}

uint64_t TickCountMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

}  // namespace sarnovel::platform
