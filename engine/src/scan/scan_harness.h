// Test support: one product scan through the C interface, started from plain texts, and what it
// reported read back (rows with their texts, records and parent groups; counters; progress).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sarnovel_core.h"

namespace sarnovel::engine::testing {

// A request in owned texts.
struct ScanRequestTexts {
  uint32_t mode = SN_MODE_JUNK;
  std::vector<std::u16string> roots;
  std::u16string user_home;
  std::u16string system_root = u"/";
  std::u16string rules_path;
  uint32_t protect = 0;
};

// Starts the scan on `scan` and returns when it has ended, with sn_product_scan_start's status.
sn_status StartScan(sn_product_scan* scan, const ScanRequestTexts& request);

struct ScannedRow {
  std::u16string text1, text2, text3, text4;
  sn_report_row_info info{};
  uint64_t parent = 0;
};

struct ScanOutcome {
  sn_status status = SN_FAILURE;
  std::vector<ScannedRow> rows;
  sn_scan_performance performance{};
  sn_product_scan_progress progress{};
  std::u16string current_path;  // as the ended scan left it
};

// Every row of a handle whose scan has ended (texts of any length).
std::vector<ScannedRow> ReadScannedRows(sn_product_scan* scan);

// Reads the rows and records of a handle whose scan has ended.
ScanOutcome CollectScan(sn_product_scan* scan, sn_status status);

// Runs the scan on a handle of its own.
ScanOutcome RunScan(const ScanRequestTexts& request);
// Scans `roots` in `mode` with `home` as the user home (protection off, system root "/").
ScanOutcome RunScan(uint32_t mode, const std::vector<std::u16string>& roots, const std::u16string& home);

// A row with its texts in UTF-8 (lossless), for easy comparison.
struct RowView {
  std::string text1, text2, text3, text4;
  sn_report_row_info info{};
  uint64_t parent = 0;
};

std::vector<RowView> ReadRows(sn_product_scan* scan);

// Writes `xml` to <folder>/rules.xml and returns its path (UTF-8).
std::string WriteRulesFile(const std::string& folder, const std::string& xml);

// Runs a junk scan on `scan` and returns its status; the rows go to *rows.
sn_status RunJunkScanOn(sn_product_scan* scan, const std::string& home, const std::string& rules,
                        std::vector<RowView>* rows, const std::string& system_root = "/");

// The same on a handle of its own.
sn_status RunJunkScan(const std::string& home, const std::string& rules, std::vector<RowView>* rows,
                      const std::string& system_root = "/");

}  // namespace sarnovel::engine::testing
