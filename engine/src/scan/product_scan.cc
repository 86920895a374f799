/*
 * Runs the life of a scan handle: create, start, cancel and destroy. A start claims `busy`, parses
 * the request, resets the handle under the mutex, waits out the optional hold and calls the runner
 * for the mode on the caller's own thread. Once the reset is done, each outcome goes through
 * FinishProductScan, which settles the result and publishes the totals. Start and destroy exclude
 * each other through `busy`, while cancel needs just the mutex and so can act during a run.
 */
#include "engine/src/scan/product_scan.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <thread>

#include "engine/src/scan/scan_hold.h"
#include "engine/src/scan/scan_progress.h"
#include "engine/src/scan/scan_runner.h"

namespace sarnovel::engine {
namespace {

// A cancel can show in either atomic, so both are read; no mutex is needed.
bool CancelSeen(const sn_product_scan* scan) {
  return scan->scan_cancel_requested.load(std::memory_order_acquire) || IsScanCancelled(scan);
}

// Resets the handle for a new run.
void ResetForRun(sn_product_scan* scan, OwnedRequest request) REQUIRES(scan->mutex) {
  scan->request = std::move(request);
  scan->rows.clear();
  scan->current_path.clear();
  scan->current_group.clear();
  scan->next_row_id = 0;
  scan->files_visited.store(0, std::memory_order_relaxed);
  scan->bytes_visited.store(0, std::memory_order_relaxed);
  scan->next_path_update.store(0, std::memory_order_relaxed);
  scan->progress = sn_product_scan_progress{};
  scan->progress.state = SN_STATE_RUNNING;
  scan->performance = sn_scan_performance{};
  scan->performance.struct_size = sizeof(sn_scan_performance);
  scan->performance.mode = scan->request.mode;
  scan->scan_started = std::chrono::steady_clock::now();
  scan->clean = sn_clean_progress{};
  scan->cleaned = scan->failed = scan->bytes_freed = 0;
  ScanPass(scan).Begin();
  scan->clean_cancel_requested.store(false, std::memory_order_release);
  scan->clean_cancel.store(0, std::memory_order_release);
}

// A mode without a runner is found out after the reset, so the run ends as failed and the previous
// rows are already gone.
sn_status RunScan(sn_product_scan* scan) {
  const ScanRunner runner = FindScanRunner(scan->request.mode);
  if (runner == nullptr) return SN_WRONG_STATE;
  // The runner reads the request without the mutex: only a new start replaces it, and this
  // thread holds `busy` until the run has finished.
  return runner(scan, scan->request);
}

}  // namespace

sn_status ProductScanCreate(sn_product_scan** out) {
  if (out == nullptr) return SN_INVALID_ARGUMENT;
  auto* scan = new (std::nothrow) sn_product_scan();
  if (scan == nullptr) return SN_FAILURE;
  *out = scan;
  return SN_OK;
}

// Blocks until the run ends. A refusal, or an exception before the reset, returns without touching
// the previous results; an exception after it still has to end the run, or the state would stay at
// running and block later starts.
sn_status ProductScanStart(sn_product_scan* scan, const sn_product_scan_request* request) {
  if (scan == nullptr) return SN_INVALID_ARGUMENT;
  if (scan->busy.exchange(true, std::memory_order_acq_rel)) return SN_BUSY;
  BusyHold busy(scan);

  bool run_began = false;
  try {
    OwnedRequest parsed;
    const Status parse = ParseScanRequest(request, &parsed);
    if (!parse.ok()) return parse.code();
    {
      platform::MutexLock lock(scan->mutex);
      if (scan->progress.state == SN_STATE_RUNNING || scan->clean.state == SN_STATE_RUNNING) return SN_BUSY;
      ResetForRun(scan, std::move(parsed));
      run_began = true;
    }
    // The mutex is free during the hold, so pollers see the running state and a cancel can get in.
    HoldScan(scan->scan_cancel_requested, scan->scan_cancel);
    if (CancelSeen(scan)) return FinishProductScan(scan, SN_CANCELLED);
    return FinishProductScan(scan, RunScan(scan));
  } catch (...) {
    if (!run_began) return SN_FAILURE;
  }
  try {
    return FinishProductScan(scan, SN_FAILURE);
  } catch (...) {
    return SN_FAILURE;
  }
}

sn_status FinishProductScan(sn_product_scan* scan, sn_status result) {
  platform::MutexLock lock(scan->mutex);
  // Closing the pass and leaving the running state happen under one lock. A cancel therefore
  // either comes first and decides the result, or finds nothing running and has no effect.
  result = PassResult(result, ScanPass(scan).End(), CancelRule::kCancelWins);

  auto& progress = scan->progress;
  progress.files_visited = scan->files_visited.load(std::memory_order_relaxed);
  progress.bytes_visited = scan->bytes_visited.load(std::memory_order_relaxed);
  progress.result = result;
  // Header rows take no id from this counter: five rows with two headers among them give 3 here
  // and 5 in report_records.
  progress.reported_rows = scan->next_row_id;

  auto& performance = scan->performance;
  performance.total_us = ElapsedMicroseconds(scan->scan_started);
  performance.files_visited = progress.files_visited;
  performance.bytes_visited = progress.bytes_visited;
  performance.report_records = scan->rows.size();
  performance.cleanable_rows = scan->next_row_id;
  performance.result = static_cast<int32_t>(result);

  progress.state = EndStateOf(result);
  return result;
}

// With no scan running this still returns SN_OK, and nothing is kept for the next start.
sn_status ProductScanCancel(sn_product_scan* scan) {
  if (scan == nullptr) return SN_INVALID_ARGUMENT;
  platform::MutexLock lock(scan->mutex);
  if (scan->progress.state == SN_STATE_RUNNING) ScanPass(scan).Request();
  return SN_OK;
}

sn_status ProductScanDestroy(sn_product_scan* scan) {
  if (scan == nullptr) return SN_INVALID_ARGUMENT;
  // Claiming `busy` keeps a new start out. It is given back if destroy is refused, and stays set
  // once the handle is going away.
  if (scan->busy.exchange(true, std::memory_order_acq_rel)) return SN_BUSY;
  {
    platform::MutexLock lock(scan->mutex);
    if (scan->progress.state == SN_STATE_RUNNING || scan->clean.state == SN_STATE_RUNNING) {
      scan->busy.store(false, std::memory_order_release);
      return SN_BUSY;
    }
  }
  // Calls already inside the library (a last poll) finish before the memory goes away; the
  // mutex is unlocked here, so it is never destroyed while held.
  WaitForCallsToLeave(scan);
  delete scan;
  return SN_OK;
}

}  // namespace sarnovel::engine
