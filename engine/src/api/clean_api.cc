// Exports of the clean pass on a product-scan handle.
#include "engine/src/api/handle_export.h"
#include "engine/src/clean/clean_pass.h"

using namespace sarnovel::engine;

extern "C" {

// Passes the start, the polls and the cancel of a clean on to the clean pass, each counted as a
// call in flight on the handle. The start runs the whole pass on the calling thread and returns
// its final status, so a poll or cancel meant for a running clean has to come from another thread.
SN_API sn_status sn_product_scan_start_clean(sn_product_scan* scan, const uint64_t* row_ids, uint64_t count) {
  return GuardHandleCall(scan, [&] { return ProductScanStartClean(scan, row_ids, count); });
}

SN_API sn_status sn_product_scan_poll_clean(sn_product_scan* scan, sn_clean_progress* progress) {
  return GuardHandleCall(scan, [&] { return ProductScanPollClean(scan, progress); });
}

SN_API sn_status sn_product_scan_poll_clean_detailed(sn_product_scan* scan, sn_clean_progress_detailed* progress) {
  return GuardHandleCall(scan, [&] { return ProductScanPollCleanDetailed(scan, progress); });
}

// With no clean running this changes nothing and still returns SN_OK.
SN_API sn_status sn_product_scan_cancel_clean(sn_product_scan* scan) {
  return GuardHandleCall(scan, [&] { return ProductScanCancelClean(scan); });
}

}  // extern "C"
