#include "app/sessions/local_now_ticks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>

#include "platform/os/file_time.h"

namespace sarnovel::sessions {
namespace {

// Engine ticks count 100 ns from 0001-01-01; 1970-01-01 lies 62,135,596,800 s after it.
constexpr int64_t kUnixEpochSeconds = 62'135'596'800;

// The engine ticks of a UTC instant seen in a zone `offset_seconds` east of Greenwich.
uint64_t ExpectedTicks(int64_t unix_seconds, int64_t offset_seconds) {
  return static_cast<uint64_t>(unix_seconds + offset_seconds + kUnixEpochSeconds) * 10'000'000u;
}

// A known instant: 2024-01-01 00:00:00 UTC is 1704067200 s after 1970 and 638396640000000000
// ticks after 0001-01-01 (the figure .NET gives for that date).
static_assert((1'704'067'200 + kUnixEpochSeconds) * 10'000'000 == 638'396'640'000'000'000);

// Now, read between two clock readings, in two zones: the local wall-clock time of now.
TEST(LocalNowTicks, IsTheLocalWallClockTimeOfNowInTwoZones) {
  struct Zone {
    const char* name;
    int64_t offset_seconds;
  } zones[] = {{"UTC+08:00", 8 * 3600}, {"UTC-05:00", -5 * 3600}};
  for (const Zone& z : zones) {
    SCOPED_TRACE(z.name);
    platform::SetLocalOffsetForTesting(z.offset_seconds * 10'000'000);
    timespec before{}, after{};
    clock_gettime(CLOCK_REALTIME, &before);
    const uint64_t ticks = LocalNowTicks();
    clock_gettime(CLOCK_REALTIME, &after);
    platform::SetLocalOffsetForTesting(std::nullopt);
    const uint64_t low = ExpectedTicks(before.tv_sec, z.offset_seconds) + static_cast<uint64_t>(before.tv_nsec) / 100;
    const uint64_t high = ExpectedTicks(after.tv_sec, z.offset_seconds) + static_cast<uint64_t>(after.tv_nsec) / 100;
    EXPECT_GE(ticks, low);
    EXPECT_LE(ticks, high);
  }
}

}  // namespace
}  // namespace sarnovel::sessions
