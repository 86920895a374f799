// File times, engine ticks and tick counts.
//
// A file time counts 100 ns units since 1601-01-01 UTC. A local file time adds the current UTC
// offset (not the offset at the file's date). The local offset goes through one seam so tests
// can change it between a scan and its clean without touching TZ under running threads.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace sarnovel::platform {

inline constexpr uint64_t kTicksPerSecond = 10'000'000;
inline constexpr uint64_t kUnixEpochFileTime = 116'444'736'000'000'000;  // 1970-01-01 as a file time
inline constexpr uint64_t kEngineTickBias = 504'911'232'000'000'000;     // 0001-01-01 .. 1601-01-01

// File time of a POSIX time stamp; times before 1601 clamp to 0.
uint64_t FileTimeFromTimespec(const timespec& ts);

// POSIX time stamp of a file time (inverse of FileTimeFromTimespec).
timespec TimespecFromFileTime(uint64_t file_time);

// Current UTC offset in 100 ns units (positive east of Greenwich). Cached for a second, so
// per-file calls stay cheap; a test override replaces it at once.
int64_t CurrentLocalOffsetTicks();

// Replaces the local offset for tests; nullopt returns to the system's zone.
void SetLocalOffsetForTesting(std::optional<int64_t> offset_ticks);

// FileTimeToLocalFileTime: false (and *out untouched) when the result would leave the u64 range.
bool FileTimeToLocalFileTime(uint64_t utc_file_time, uint64_t* out);

// The same at a given offset.
bool FileTimeToLocalFileTimeAt(uint64_t utc_file_time, int64_t offset_ticks, uint64_t* out);

// LocalFileTimeToFileTime: the inverse, with the same failure rule.
bool LocalFileTimeToFileTime(uint64_t local_file_time, uint64_t* out);

// Engine ticks of a UTC file time: local file time plus kEngineTickBias, or the unconverted
// file time plus the bias when the conversion fails.
uint64_t EngineTicksFromFileTime(uint64_t utc_file_time);

// The same at a given offset: a time as it was converted when that offset held.
uint64_t EngineTicksFromFileTimeAt(uint64_t utc_file_time, int64_t offset_ticks);

// Milliseconds of CLOCK_MONOTONIC, the stand-in for the system tick count.
uint64_t TickCountMs();

}  // namespace sarnovel::platform
