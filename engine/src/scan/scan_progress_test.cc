/*
 * Checks what the progress functions leave behind in a scan: counts, the throttled current path,
 * the hashing mark, stage times and performance counters. The scan tests call those functions
 * directly on a local sn_product_scan, then read its atomics or, through two helpers, a locked
 * copy of a guarded field. Writing next_path_update opens or closes the path throttle, so no test
 * has to wait for it.
 */
#include "engine/src/scan/scan_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace sarnovel::engine {
namespace {

std::u16string CurrentPath(sn_product_scan* scan) {
  platform::MutexLock lock(scan->mutex);
  return scan->current_path;
}

sn_scan_performance Performance(sn_product_scan* scan) {
  platform::MutexLock lock(scan->mutex);
  return scan->performance;
}

TEST(ScanProgress, CountsFilesAndPositiveBytes) {
  sn_product_scan scan;
  RecordScanProgress(&scan, u"/a", 10);
  // The first file always becomes the path; the next ones fall inside the throttle (held open
  // here, so a slow machine cannot let 20 ms pass between the calls).
  EXPECT_EQ(CurrentPath(&scan), u"/a");
  scan.next_path_update.store(UINT64_MAX);
  RecordScanProgress(&scan, u"/b", 0);
  // A negative size still counts the file but adds no bytes: three files, and 10 + 0 + 0 = 10
  // bytes.
  RecordScanProgress(&scan, u"/c", -5);
  EXPECT_EQ(scan.files_visited.load(), 3u);
  EXPECT_EQ(scan.bytes_visited.load(), 10u);
  EXPECT_EQ(CurrentPath(&scan), u"/a");
}

TEST(ScanProgress, PathThrottleLetsTheNextFileThroughOnceDue) {
  sn_product_scan scan;
  RecordScanProgress(&scan, u"/first", 1);
  scan.next_path_update.store(0);  // as if 20 ms had passed
  RecordScanProgress(&scan, u"/second", 1);
  EXPECT_EQ(CurrentPath(&scan), u"/second");
}

TEST(ScanProgress, HashingPathMarksHashing) {
  sn_product_scan scan;
  PublishHashingPath(&scan, u"/h");
  EXPECT_EQ(CurrentPath(&scan), u"/h");
  // Locked only after CurrentPath has returned, because that helper takes the same mutex.
  platform::MutexLock lock(scan.mutex);
  EXPECT_EQ(scan.progress.hashing, 1u);
}

TEST(ScanProgress, StageTimersAddAndCountersReplace) {
  sn_product_scan scan;
  {
    StageTimer timer(&scan, &sn_scan_performance::full_hash_us);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const uint64_t first = Performance(&scan).full_hash_us;
  EXPECT_GE(first, 1000u);
  { StageTimer timer(&scan, &sn_scan_performance::full_hash_us); }
  // An almost empty span must not lower the total, as it would if the timer replaced the first
  // value.
  EXPECT_GE(Performance(&scan).full_hash_us, first);
  EXPECT_EQ(Performance(&scan).sample_hash_us, 0u);

  SetPerformanceCounter(&scan, &sn_scan_performance::sampled_files, 5);
  SetPerformanceCounter(&scan, &sn_scan_performance::sampled_files, 3);
  // The second value replaces the first: 3, not 5 + 3 = 8.
  EXPECT_EQ(Performance(&scan).sampled_files, 3u);
}

TEST(ScanProgress, ElapsedIsNeverNegative) {
  // A start one hour ahead gives 0 instead of a negative span wrapped to a huge unsigned number.
  EXPECT_EQ(ElapsedMicroseconds(std::chrono::steady_clock::now() + std::chrono::hours(1)), 0u);
}

}  // namespace
}  // namespace sarnovel::engine
