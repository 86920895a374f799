// What a running scan publishes for pollers: per-file counters with a throttled current path,
// the hashing path, stage timers and performance counters.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "engine/src/scan/product_scan.h"

namespace sarnovel::engine {

using PerformanceField = uint64_t sn_scan_performance::*;

// Steady-clock microseconds since `start`; never negative.
uint64_t ElapsedMicroseconds(std::chrono::steady_clock::time_point start);

// Counts one reported file. Lock-free except when the 20 ms path throttle lets the path
// through; yields the thread once every 256 files.
void RecordScanProgress(sn_product_scan* scan, std::u16string_view path, int64_t size);

// Sets the current path from the hashing work and marks the scan as hashing.
void PublishHashingPath(sn_product_scan* scan, std::u16string_view path);

// Sets the current path to a root that changed since its check and so contributed nothing. Done
// as the run's last act, after progress and hashing stopped writing the path: the caller reads it
// once the run has ended to name that folder. A file's path is never a root's.
void PublishChangedRoot(sn_product_scan* scan, std::u16string_view root);

// Replaces one counter of the performance record.
void SetPerformanceCounter(sn_product_scan* scan, PerformanceField field, uint64_t value);

// Adds the time between its construction and destruction to one phase field.
class StageTimer {
 public:
  StageTimer(sn_product_scan* scan, PerformanceField field)
      : scan_(scan), field_(field), start_(std::chrono::steady_clock::now()) {}
  ~StageTimer();
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  sn_product_scan* scan_;
  PerformanceField field_;
  std::chrono::steady_clock::time_point start_;
};

sn_status ProductScanPoll(sn_product_scan* scan, sn_product_scan_progress* progress);
sn_status ProductScanCurrentPath(sn_product_scan* scan, char16_t* buffer, uint64_t capacity, uint64_t* needed);
sn_status ProductScanCurrentGroup(sn_product_scan* scan, char16_t* buffer, uint64_t capacity, uint64_t* needed);
sn_status ProductScanGetPerformance(sn_product_scan* scan, sn_scan_performance* performance);

}  // namespace sarnovel::engine
