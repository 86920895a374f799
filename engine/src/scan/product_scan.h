// The product-scan handle: one file module's scan and clean state.
//
// Thread rules: the scan runs on the thread that called start; pollers and cancel callers may
// come from any thread. The fields guarded by `mutex` are read and written only under it; the
// atomics are read by the scan's loops and by pollers without it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/src/core/handle_call.h"
#include "engine/src/core/pass_lifecycle.h"
#include "engine/src/core/status.h"
#include "engine/src/scan/owned_request.h"
#include "engine/src/scan/report_row.h"
#include "engine/src/scan/scan_hold.h"
#include "platform/os/mutex.h"
#include "sarnovel_core.h"

struct sn_product_scan {
  sarnovel::platform::Mutex mutex;
  // Written by a start under `mutex` while it holds `busy`; the run reads it without the lock,
  // as only the next start, which `busy` keeps out until the run has finished, replaces it.
  sarnovel::engine::OwnedRequest request;
  sarnovel::engine::ReportRows rows GUARDED_BY(mutex);
  std::u16string current_path GUARDED_BY(mutex);
  std::u16string current_group GUARDED_BY(mutex);
  sn_product_scan_progress progress GUARDED_BY(mutex){};
  sn_scan_performance performance GUARDED_BY(mutex){};
  std::chrono::steady_clock::time_point scan_started GUARDED_BY(mutex);
  sn_clean_progress clean GUARDED_BY(mutex){};
  uint64_t cleaned GUARDED_BY(mutex) = 0;
  uint64_t failed GUARDED_BY(mutex) = 0;
  uint64_t bytes_freed GUARDED_BY(mutex) = 0;
  bool scan_active GUARDED_BY(mutex) = false;
  bool clean_active GUARDED_BY(mutex) = false;
  uint64_t next_row_id GUARDED_BY(mutex) = 0;

  std::atomic<uint32_t> scan_cancel{0};
  std::atomic<uint32_t> clean_cancel{0};
  std::atomic<bool> scan_cancel_requested{false};
  std::atomic<bool> clean_cancel_requested{false};
  std::atomic<bool> busy{false};
  std::atomic<uint64_t> files_visited{0};
  std::atomic<uint64_t> bytes_visited{0};
  std::atomic<uint64_t> next_path_update{0};

  // Calls inside the library on this handle; destroy waits for them to leave.
  std::atomic<uint32_t> calls_in_flight{0};

  sn_product_scan() { performance.struct_size = sizeof(sn_scan_performance); }
};

namespace sarnovel::engine {

// Atomic read of the scan's cancel flag.
inline bool IsScanCancelled(const sn_product_scan* scan) {
  return scan->scan_cancel.load(std::memory_order_acquire) != 0;
}

// The cancel fields of the handle's two passes.
inline PassCancel ScanPass(sn_product_scan* scan) REQUIRES(scan->mutex) {
  return {scan->scan_cancel_requested, scan->scan_cancel, scan->scan_active};
}
inline PassCancel CleanPass(sn_product_scan* scan) REQUIRES(scan->mutex) {
  return {scan->clean_cancel_requested, scan->clean_cancel, scan->clean_active};
}

sn_status ProductScanCreate(sn_product_scan** out);
sn_status ProductScanStart(sn_product_scan* scan, const sn_product_scan_request* request);
sn_status ProductScanCancel(sn_product_scan* scan);
sn_status ProductScanDestroy(sn_product_scan* scan);

// Ends a run: cancel wins over the given result; publishes final counters and the end state.
sn_status FinishProductScan(sn_product_scan* scan, sn_status result);

}  // namespace sarnovel::engine
