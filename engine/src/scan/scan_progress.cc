/*
 * Carries counters, stage times and the current path from the scan's work to callers that poll it.
 * File and byte counts live in atomics so that counting a file needs no lock, while the path and
 * the progress and performance records are guarded by the handle's mutex. Readers copy a record
 * under that mutex and lay the live atomics over it.
 */
#include "engine/src/scan/scan_progress.h"

#include <thread>

#include "engine/src/core/text_out.h"
#include "platform/os/file_time.h"

namespace sarnovel::engine {

uint64_t ElapsedMicroseconds(std::chrono::steady_clock::time_point start) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  return ns < 0 ? 0 : static_cast<uint64_t>(ns / 1000);
}

void RecordScanProgress(sn_product_scan* scan, std::u16string_view path, int64_t size) {
  // fetch_add returns the value before the addition, so adding 1 gives this file's own number. No
  // two threads get the same one, which spreads the yields below evenly over the files.
  const uint64_t count = scan->files_visited.fetch_add(1, std::memory_order_relaxed) + 1;
  if (size > 0) scan->bytes_visited.fetch_add(static_cast<uint64_t>(size), std::memory_order_relaxed);

  const uint64_t now = platform::TickCountMs();
  uint64_t due = scan->next_path_update.load(std::memory_order_relaxed);
  // Several threads may find the update due, but only the one whose exchange succeeds writes the
  // path. At tick 1000 it moves the due time to 1020; the others skip the lock and carry on.
  if (now >= due && scan->next_path_update.compare_exchange_strong(due, now + 20, std::memory_order_relaxed)) {
    platform::MutexLock lock(scan->mutex);
    scan->current_path.assign(path);
  }
  if (count % 256 == 0) std::this_thread::yield();
}

void PublishHashingPath(sn_product_scan* scan, std::u16string_view path) {
  platform::MutexLock lock(scan->mutex);
  scan->current_path.assign(path);
  scan->progress.hashing = 1;
}

void PublishChangedRoot(sn_product_scan* scan, std::u16string_view root) {
  platform::MutexLock lock(scan->mutex);
  scan->current_path.assign(root);
}

void SetPerformanceCounter(sn_product_scan* scan, PerformanceField field, uint64_t value) {
  platform::MutexLock lock(scan->mutex);
  scan->performance.*field = value;
}

// Adds to the field, so timers on the same field sum up: two overlapping ones of 100 µs count 200.
// The time is taken before the lock, so waiting for the mutex is not counted. The scan must
// outlive the timer.
StageTimer::~StageTimer() {
  const uint64_t elapsed = ElapsedMicroseconds(start_);
  platform::MutexLock lock(scan_->mutex);
  scan_->performance.*field_ += elapsed;
}

sn_status ProductScanPoll(sn_product_scan* scan, sn_product_scan_progress* progress) {
  if (scan == nullptr || progress == nullptr) return SN_INVALID_ARGUMENT;
  platform::MutexLock lock(scan->mutex);
  *progress = scan->progress;
  // Replaces the copied count with the live one. The two loads are separate, so while files are
  // being counted the pair may differ by a file in progress.
  progress->files_visited = scan->files_visited.load(std::memory_order_relaxed);
  progress->bytes_visited = scan->bytes_visited.load(std::memory_order_relaxed);
  return SN_OK;
}

sn_status ProductScanCurrentPath(sn_product_scan* scan, char16_t* buffer, uint64_t capacity, uint64_t* needed) {
  if (scan == nullptr) return SN_INVALID_ARGUMENT;
  platform::MutexLock lock(scan->mutex);
  return CopyTextOut(scan->current_path, buffer, capacity, needed);
}

sn_status ProductScanCurrentGroup(sn_product_scan* scan, char16_t* buffer, uint64_t capacity, uint64_t* needed) {
  if (scan == nullptr) return SN_INVALID_ARGUMENT;
  platform::MutexLock lock(scan->mutex);
  return CopyTextOut(scan->current_group, buffer, capacity, needed);
}

sn_status ProductScanGetPerformance(sn_product_scan* scan, sn_scan_performance* performance) {
  // The caller must fill in struct_size first, since it shows that the record has room for the
  // whole copy.
  if (scan == nullptr || performance == nullptr || performance->struct_size < sizeof(sn_scan_performance))
    return SN_INVALID_ARGUMENT;
  platform::MutexLock lock(scan->mutex);
  *performance = scan->performance;
  // The copy above overwrote the caller's struct_size with the stored one, so it is set again.
  performance->struct_size = sizeof(sn_scan_performance);
  // A running scan gets its totals worked out now; in any other state the stored values are
  // returned as they stand. With one header and two files so far, report_records is 3 and
  // cleanable_rows is 2.
  if (scan->progress.state == SN_STATE_RUNNING) {
    performance->total_us = ElapsedMicroseconds(scan->scan_started);
    performance->files_visited = scan->files_visited.load(std::memory_order_relaxed);
    performance->bytes_visited = scan->bytes_visited.load(std::memory_order_relaxed);
    performance->report_records = scan->rows.size();
    performance->cleanable_rows = scan->next_row_id;
  }
  return SN_OK;
}

}  // namespace sarnovel::engine
