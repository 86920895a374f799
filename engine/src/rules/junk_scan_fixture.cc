/*
 * Drives a mode-0 scan through the C interface and turns its rows into UTF-8 structs that tests
 * can compare. The caller writes a rules file, then either supplies a scan handle, which stays
 * open for polling afterwards, or lets the second runner create and destroy one around the same
 * call. Both runners hand back the scan's own status along with the rows.
 */
#include "engine/src/rules/junk_scan_fixture.h"

#include <fstream>

#include "platform/text/utf.h"

namespace sarnovel::engine::testing {

std::string WriteRulesFile(const std::string& folder, const std::string& xml) {
  const std::string path = folder + "/rules.xml";
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before a scan can open it.
  std::ofstream(path, std::ios::binary) << xml;
  return path;
}

std::vector<RowView> ReadRows(sn_product_scan* scan) {
  std::vector<RowView> rows;
  uint64_t count = 0;
  sn_product_scan_report_count(scan, &count);
  for (uint64_t i = 0; i < count; ++i) {
    std::u16string texts[4];
    uint64_t needed[4] = {};
    RowView row;
    // Null buffers of capacity 0 make this call report only the four lengths; the second call
    // fills strings sized from them.
    sn_product_scan_report_row(scan, i, nullptr, 0, &needed[0], nullptr, 0, &needed[1], nullptr, 0, &needed[2],
                               nullptr, 0, &needed[3], &row.info);
    for (int k = 0; k < 4; ++k) texts[k].assign(needed[k], u'\0');
    sn_product_scan_report_row(scan, i, texts[0].data(), needed[0], &needed[0], texts[1].data(), needed[1],
                               &needed[1], texts[2].data(), needed[2], &needed[2], texts[3].data(), needed[3],
                               &needed[3], &row.info);
    std::string* out[4] = {&row.text1, &row.text2, &row.text3, &row.text4};
    // The needed length counts the terminator, so the last unit is cut off: "a.tmp" needs 6 and
    // yields 5.
    for (int k = 0; k < 4; ++k) *out[k] = platform::Utf16ToUtf8Lossless(std::u16string_view(texts[k]).substr(0, needed[k] - 1));
    sn_product_scan_report_row_parent_group_id(scan, i, &row.parent);
    rows.push_back(std::move(row));
  }
  return rows;
}

sn_status RunJunkScanOn(sn_product_scan* scan, const std::string& home, const std::string& rules,
                        std::vector<RowView>* rows, const std::string& system_root) {
  // The request holds bare pointers into these three strings, so they must outlive the start call.
  const std::u16string home16 = platform::Utf8ToUtf16Lossless(home);
  const std::u16string rules16 = platform::Utf8ToUtf16Lossless(rules);
  const std::u16string root16 = platform::Utf8ToUtf16Lossless(system_root);
  sn_product_scan_request request{};
  request.struct_size = sizeof request;
  request.mode = SN_MODE_JUNK;
  request.user_home = home16.c_str();
  request.system_root = root16.c_str();
  request.rules_path = rules16.c_str();
  // The rows are read whatever the status is, so tests can count what a failed or cancelled scan
  // left behind.
  const sn_status status = sn_product_scan_start(scan, &request);
  *rows = ReadRows(scan);
  return status;
}

sn_status RunJunkScan(const std::string& home, const std::string& rules, std::vector<RowView>* rows,
                      const std::string& system_root) {
  sn_product_scan* scan = nullptr;
  if (sn_product_scan_create(&scan) != SN_OK) return SN_FAILURE;
  const sn_status status = RunJunkScanOn(scan, home, rules, rows, system_root);
  sn_product_scan_destroy(scan);
  return status;
}

}  // namespace sarnovel::engine::testing
