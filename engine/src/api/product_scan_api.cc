// Exports of the product-scan handle: check arguments, count the call, run it guarded.
#include "engine/src/api/handle_export.h"
#include "engine/src/dup/duplicate_scan.h"
#include "engine/src/large/large_scan.h"
#include "engine/src/rules/junk_scan.h"
#include "engine/src/scan/product_scan.h"
#include "engine/src/scan/report_rows.h"
#include "engine/src/scan/scan_progress.h"

using namespace sarnovel::engine;

namespace {

// The scan frame lies below the modes, so the modes enter their runners before a handle can run.
void RegisterScanModes() {
  // A mode missing from this list would have no runner entered by the time the first handle
  // exists, so a new mode needs its call here.
  RegisterJunkScan();
  RegisterLargeFileScan();
  RegisterDuplicateScan();
}

}  // namespace

extern "C" {

// There is no handle yet to count this call on, so it takes the plain guard, which still keeps
// exceptions from reaching the C caller.
SN_API sn_status sn_product_scan_create(sn_product_scan** out) {
  return GuardStatus([&] {
    // Runs on each create and not once per process, so the three registrations have to bear being
    // repeated, also by two threads creating handles at once.
    RegisterScanModes();
    return ProductScanCreate(out);
  });
}

// Arguments go on as they came. The guard hands the scan to HandleCall before the body runs, so a
// null scan gets there ahead of the checks in ProductScanStart.
SN_API sn_status sn_product_scan_start(sn_product_scan* scan, const sn_product_scan_request* request) {
  return GuardHandleCall(scan, [&] { return ProductScanStart(scan, request); });
}

// Counted like the other calls, so a destroy on another thread waits until this cancel has left
// the handle.
SN_API sn_status sn_product_scan_cancel(sn_product_scan* scan) {
  return GuardHandleCall(scan, [&] { return ProductScanCancel(scan); });
}

// Not counted as a call in flight: destroy waits for those to leave.
SN_API sn_status sn_product_scan_destroy(sn_product_scan* scan) {
  // With GuardHandleCall here, destroy would count itself and wait for its own call to end.
  return GuardStatus([&] { return ProductScanDestroy(scan); });
}

SN_API sn_status sn_product_scan_poll(sn_product_scan* scan, sn_product_scan_progress* progress) {
  return GuardHandleCall(scan, [&] { return ProductScanPoll(scan, progress); });
}

SN_API sn_status sn_product_scan_current_path(sn_product_scan* scan, char16_t* buffer, uint64_t capacity,
                                              uint64_t* needed) {
  return GuardHandleCall(scan, [&] { return ProductScanCurrentPath(scan, buffer, capacity, needed); });
}

SN_API sn_status sn_product_scan_current_group(sn_product_scan* scan, char16_t* buffer, uint64_t capacity,
                                               uint64_t* needed) {
  return GuardHandleCall(scan, [&] { return ProductScanCurrentGroup(scan, buffer, capacity, needed); });
}

SN_API sn_status sn_product_scan_get_performance(sn_product_scan* scan, sn_scan_performance* performance) {
  return GuardHandleCall(scan, [&] { return ProductScanGetPerformance(scan, performance); });
}

SN_API sn_status sn_product_scan_report_count(sn_product_scan* scan, uint64_t* count) {
  return GuardHandleCall(scan, [&] { return ProductScanReportCount(scan, count); });
}

SN_API sn_status sn_product_scan_report_row(sn_product_scan* scan, uint64_t index, char16_t* text1, uint64_t capacity1,
                                            uint64_t* needed1, char16_t* text2, uint64_t capacity2, uint64_t* needed2,
                                            char16_t* text3, uint64_t capacity3, uint64_t* needed3, char16_t* text4,
                                            uint64_t capacity4, uint64_t* needed4, sn_report_row_info* info) {
  // The flat arguments become three parallel arrays in which one index belongs to one text: text2,
  // capacity2 and needed2 all sit at index 1. A swapped entry would still compile and would check
  // one buffer against another's capacity.
  char16_t* const texts[4] = {text1, text2, text3, text4};
  const uint64_t capacities[4] = {capacity1, capacity2, capacity3, capacity4};
  uint64_t* const needed[4] = {needed1, needed2, needed3, needed4};
  // The arrays live in this frame and are captured by reference, so ProductScanReportRow may use
  // them only until it returns.
  return GuardHandleCall(scan, [&] { return ProductScanReportRow(scan, index, texts, capacities, needed, info); });
}

SN_API sn_status sn_product_scan_report_row_parent_group_id(sn_product_scan* scan, uint64_t index,
                                                            uint64_t* parent_group_id) {
  return GuardHandleCall(scan, [&] { return ProductScanReportRowParentGroupId(scan, index, parent_group_id); });
}

}  // extern "C"
