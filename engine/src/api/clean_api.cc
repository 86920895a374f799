// Exports of the clean pass on a product-scan handle.
#include "engine/src/clean/clean_pass.h"
#include "engine/src/core/export_guard.h"

using namespace sarnovel::engine;

namespace {

template <typename Body>
sn_status OnHandle(sn_product_scan* scan, Body&& body) noexcept {
  HandleCall call(scan);
  return GuardStatus(body);
}

}  // namespace

extern "C" {

SN_API sn_status sn_product_scan_start_clean(sn_product_scan* scan, const uint64_t* row_ids, uint64_t count) {
  return OnHandle(scan, [&] { return ProductScanStartClean(scan, row_ids, count); });
}

SN_API sn_status sn_product_scan_poll_clean(sn_product_scan* scan, sn_clean_progress* progress) {
  return OnHandle(scan, [&] { return ProductScanPollClean(scan, progress); });
}

SN_API sn_status sn_product_scan_poll_clean_detailed(sn_product_scan* scan, sn_clean_progress_detailed* progress) {
  return OnHandle(scan, [&] { return ProductScanPollCleanDetailed(scan, progress); });
}

SN_API sn_status sn_product_scan_cancel_clean(sn_product_scan* scan) {
  return OnHandle(scan, [&] { return ProductScanCancelClean(scan); });
}

}  // extern "C"
