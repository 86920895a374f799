// Test support: running a junk scan through the C interface and reading its rows back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sarnovel_core.h"

namespace sarnovel::engine::testing {

struct RowView {
  std::string text1, text2, text3, text4;  // UTF-8 (lossless) for easy comparison
  sn_report_row_info info{};
  uint64_t parent = 0;
};

// Writes `xml` to a file and returns its path (UTF-8).
std::string WriteRulesFile(const std::string& folder, const std::string& xml);

// Runs a mode-0 scan on `scan` and returns its status; the rows go to *rows.
sn_status RunJunkScanOn(sn_product_scan* scan, const std::string& home, const std::string& rules,
                        std::vector<RowView>* rows, const std::string& system_root = "/");

// The same on a handle of its own.
sn_status RunJunkScan(const std::string& home, const std::string& rules, std::vector<RowView>* rows,
                      const std::string& system_root = "/");

std::vector<RowView> ReadRows(sn_product_scan* scan);

}  // namespace sarnovel::engine::testing
