/*
 * Drives a scan through the C interface and copies what it reports into owned strings and records.
 * StartScan returns once the scan has ended, and only then are rows, counters and the last path
 * read. The functions that take a handle leave it to their caller; RunScan and RunJunkScan create
 * one, read everything they need and destroy it, so their results outlive the handle.
 */
#include "engine/src/scan/scan_harness.h"

#include <fstream>

#include "platform/text/utf.h"

namespace sarnovel::engine::testing {
namespace {

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8Lossless(text); }

}  // namespace

sn_status StartScan(sn_product_scan* scan, const ScanRequestTexts& texts) {
  // Borrows pointers into `texts`, so those strings and this vector must stay unchanged until the
  // start call returns.
  std::vector<const char16_t*> roots;
  for (const auto& root : texts.roots) roots.push_back(root.c_str());
  sn_product_scan_request request{};
  request.struct_size = sizeof request;
  request.mode = texts.mode;
  request.roots = roots.empty() ? nullptr : roots.data();
  request.root_count = roots.size();
  request.user_home = texts.user_home.c_str();
  request.system_root = texts.system_root.c_str();
  request.protect = texts.protect;
  request.rules_path = texts.rules_path.c_str();
  return sn_product_scan_start(scan, &request);
}

std::vector<ScannedRow> ReadScannedRows(sn_product_scan* scan) {
  std::vector<ScannedRow> rows;
  uint64_t count = 0;
  sn_product_scan_report_count(scan, &count);
  for (uint64_t i = 0; i < count; ++i) {
    ScannedRow row;
    uint64_t needed[4] = {};
    // With null buffers and zero capacities this call yields only the lengths and the info. A
    // too-small status is the expected answer, so it is not checked.
    sn_product_scan_report_row(scan, i, nullptr, 0, &needed[0], nullptr, 0, &needed[1], nullptr, 0, &needed[2], nullptr,
                               0, &needed[3], &row.info);
    std::u16string* texts[4] = {&row.text1, &row.text2, &row.text3, &row.text4};
    // The lengths include the terminator: a 5-character name gets 6 units here and is cut back to
    // 5 after the second call.
    for (int k = 0; k < 4; ++k) texts[k]->assign(needed[k], u'\0');
    sn_product_scan_report_row(scan, i, row.text1.data(), needed[0], &needed[0], row.text2.data(), needed[1],
                               &needed[1], row.text3.data(), needed[2], &needed[2], row.text4.data(), needed[3],
                               &needed[3], &row.info);
    // The test for 0 matters because the length is unsigned: 0 - 1 would wrap to a huge size.
    for (int k = 0; k < 4; ++k) texts[k]->resize(needed[k] > 0 ? needed[k] - 1 : 0);  // less the terminator
    sn_product_scan_report_row_parent_group_id(scan, i, &row.parent);
    rows.push_back(std::move(row));
  }
  return rows;
}

ScanOutcome CollectScan(sn_product_scan* scan, sn_status status) {
  ScanOutcome outcome;
  outcome.status = status;
  outcome.rows = ReadScannedRows(scan);
  // Must be set before the call: ProductScanGetPerformance refuses a record whose struct_size is
  // too small, and a value-initialised one has 0.
  outcome.performance.struct_size = sizeof outcome.performance;
  sn_product_scan_get_performance(scan, &outcome.performance);
  sn_product_scan_poll(scan, &outcome.progress);
  uint64_t needed = 0;
  // A null buffer counts as too small even for an empty path, so the normal first answer is
  // SN_BUFFER_TOO_SMALL with a length of at least 1 for the terminator.
  if (sn_product_scan_current_path(scan, nullptr, 0, &needed) == SN_BUFFER_TOO_SMALL && needed > 0) {
    outcome.current_path.resize(needed);
    if (sn_product_scan_current_path(scan, outcome.current_path.data(), needed, &needed) != SN_OK)
      outcome.current_path.clear();
    while (!outcome.current_path.empty() && outcome.current_path.back() == u'\0') outcome.current_path.pop_back();
  }
  return outcome;
}

ScanOutcome RunScan(const ScanRequestTexts& request) {
  sn_product_scan* scan = nullptr;
  // Without a handle the default outcome is returned: status SN_FAILURE and no rows.
  if (sn_product_scan_create(&scan) != SN_OK) return {};
  // StartScan is an argument, so it has finished before CollectScan begins to read.
  const ScanOutcome outcome = CollectScan(scan, StartScan(scan, request));
  sn_product_scan_destroy(scan);
  return outcome;
}

ScanOutcome RunScan(uint32_t mode, const std::vector<std::u16string>& roots, const std::u16string& home) {
  ScanRequestTexts request;
  request.mode = mode;
  request.roots = roots;
  request.user_home = home;
  return RunScan(request);
}

std::vector<RowView> ReadRows(sn_product_scan* scan) {
  std::vector<RowView> rows;
  for (const ScannedRow& row : ReadScannedRows(scan)) {
    rows.push_back({Utf8(row.text1), Utf8(row.text2), Utf8(row.text3), Utf8(row.text4), row.info, row.parent});
  }
  return rows;
}

std::string WriteRulesFile(const std::string& folder, const std::string& xml) {
  const std::string path = folder + "/rules.xml";
  // The temporary stream closes at the end of this statement, so the content is written out before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << xml;
  return path;
}

sn_status RunJunkScanOn(sn_product_scan* scan, const std::string& home, const std::string& rules,
                        std::vector<RowView>* rows, const std::string& system_root) {
  ScanRequestTexts request;
  request.mode = SN_MODE_JUNK;
  request.user_home = platform::Utf8ToUtf16Lossless(home);
  request.system_root = platform::Utf8ToUtf16Lossless(system_root);
  request.rules_path = platform::Utf8ToUtf16Lossless(rules);
  // The rows are read whatever this status is, so *rows is replaced even when the start fails.
  const sn_status status = StartScan(scan, request);
  *rows = ReadRows(scan);
  return status;
}

sn_status RunJunkScan(const std::string& home, const std::string& rules, std::vector<RowView>* rows,
                      const std::string& system_root) {
  sn_product_scan* scan = nullptr;
  // *rows keeps its former content on this path.
  if (sn_product_scan_create(&scan) != SN_OK) return SN_FAILURE;
  const sn_status status = RunJunkScanOn(scan, home, rules, rows, system_root);
  sn_product_scan_destroy(scan);
  return status;
}

}  // namespace sarnovel::engine::testing
