// Test support: runs one product scan through the C interface and collects what it reported.
#pragma once

#include <string>
#include <vector>

#include "sarnovel_core.h"

namespace sarnovel::engine::testing {

struct ScannedRow {
  std::u16string text1, text2, text3, text4;
  sn_report_row_info info{};
};

struct ScanOutcome {
  sn_status status = SN_FAILURE;
  std::vector<ScannedRow> rows;
  sn_scan_performance performance{};
  sn_product_scan_progress progress{};
};

// Scans `roots` in `mode` with `home` as the user home (protection off, system root "/").
ScanOutcome RunScan(uint32_t mode, const std::vector<std::u16string>& roots, const std::u16string& home);

// Reads the rows and records of a handle whose scan has ended.
ScanOutcome CollectScan(sn_product_scan* scan, sn_status status);

}  // namespace sarnovel::engine::testing
