/*
 * Drives one product scan through the C interface and copies its results into plain values.
 * RunScan builds the request, starts the scan and destroys the handle, with CollectScan reading
 * the rows, performance and progress in between, while the handle is still valid.
 */
#include "engine/src/large/scan_test_util.h"

namespace sarnovel::engine::testing {

ScanOutcome CollectScan(sn_product_scan* scan, sn_status status) {
  ScanOutcome outcome;
  outcome.status = status;
  uint64_t count = 0;
  sn_product_scan_report_count(scan, &count);
  for (uint64_t i = 0; i < count; ++i) {
    ScannedRow row;
    constexpr uint64_t kCapacity = 1 << 15;  // paths past PATH_MAX fit too
    std::vector<char16_t> buffers[4];
    // Zero filling ends each text with a NUL, which the pointer assignments below rely on to find
    // its length.
    for (auto& buffer : buffers) buffer.assign(kCapacity, u'\0');
    uint64_t needed[4];
    sn_product_scan_report_row(scan, i, buffers[0].data(), kCapacity, &needed[0], buffers[1].data(), kCapacity,
                               &needed[1], buffers[2].data(), kCapacity, &needed[2], buffers[3].data(), kCapacity,
                               &needed[3], &row.info);
    row.text1 = buffers[0].data();
    row.text2 = buffers[1].data();
    row.text3 = buffers[2].data();
    row.text4 = buffers[3].data();
    outcome.rows.push_back(std::move(row));
  }
  outcome.performance.struct_size = sizeof outcome.performance;
  sn_product_scan_get_performance(scan, &outcome.performance);
  sn_product_scan_poll(scan, &outcome.progress);
  return outcome;
}

ScanOutcome RunScan(uint32_t mode, const std::vector<std::u16string>& roots, const std::u16string& home) {
  std::vector<const char16_t*> root_ptrs;
  for (const auto& root : roots) root_ptrs.push_back(root.c_str());
  // Zeroed first, so the fields not set below, protection among them, stay off.
  sn_product_scan_request request{};
  request.struct_size = sizeof request;
  request.mode = mode;
  request.roots = root_ptrs.data();
  request.root_count = root_ptrs.size();
  request.user_home = home.c_str();
  request.system_root = u"/";
  sn_product_scan* scan = nullptr;
  // The empty outcome carries SN_FAILURE, the default status of ScanOutcome.
  if (sn_product_scan_create(&scan) != SN_OK) return {};
  // The start call is an argument, so it has returned before CollectScan reads any row.
  const ScanOutcome outcome = CollectScan(scan, sn_product_scan_start(scan, &request));
  sn_product_scan_destroy(scan);
  return outcome;
}

}  // namespace sarnovel::engine::testing
