// Reading a finished scan's report out of the engine, from whichever handle the module uses.
#include <cstring>

#include "app/sessions/scan_session.h"

namespace sarnovel::sessions {
namespace {

// A text buffer of exactly the length the engine asked for, trimmed at its first null after the
// read; it becomes the row's text without another copy.
std::u16string SizedText(uint64_t needed) { return std::u16string(needed, u'\0'); }

void TrimAtNull(std::u16string& text) { text.resize(std::char_traits<char16_t>::length(text.c_str())); }

char16_t* BufferOf(std::u16string& text) { return text.empty() ? nullptr : text.data(); }

}  // namespace

std::vector<NativeReportRow> NativeScanSession::ReadReportRows() const {
  return core_->product_mode.load(std::memory_order_acquire) ? ReadProductRows() : ReadLegacyRows();
}

std::vector<NativeReportRow> NativeScanSession::ReadProductRows() const {
  std::vector<NativeReportRow> rows;
  sn_product_scan* scan = core_->product_scan;
  uint64_t count = 0;
  if (scan == nullptr || sn_product_scan_report_count(scan, &count) != SN_OK) return rows;
  rows.reserve(count);
  for (uint64_t index = 0; index < count; ++index) {
    uint64_t needed[4] = {};
    sn_report_row_info info{};
    if (sn_product_scan_report_row(scan, index, nullptr, 0, &needed[0], nullptr, 0, &needed[1], nullptr, 0,
                                   &needed[2], nullptr, 0, &needed[3], &info) != SN_BUFFER_TOO_SMALL) {
      continue;
    }
    NativeReportRow row;
    std::u16string* texts[4] = {&row.text1, &row.text2, &row.text3, &row.text4};
    for (int k = 0; k < 4; ++k) *texts[k] = SizedText(needed[k]);
    if (sn_product_scan_report_row(scan, index, BufferOf(row.text1), needed[0], &needed[0], BufferOf(row.text2),
                                   needed[1], &needed[1], BufferOf(row.text3), needed[2], &needed[2],
                                   BufferOf(row.text4), needed[3], &needed[3], &info) != SN_OK) {
      continue;
    }
    if (sn_product_scan_report_row_parent_group_id(scan, index, &row.parent_group_id) != SN_OK) continue;
    for (auto* text : texts) TrimAtNull(*text);
    CopyRowInfo(info, row);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<NativeReportRow> NativeScanSession::ReadLegacyRows() const {
  std::vector<NativeReportRow> rows;
  sn_session* session = core_->session;
  uint64_t count = 0;
  if (session == nullptr || sn_session_report_count(session, &count) != SN_OK) return rows;
  rows.reserve(count);
  for (uint64_t index = 0; index < count; ++index) {
    uint64_t path_needed = 0;
    uint64_t name_needed = 0;
    sn_session_row_info info{};
    if (sn_session_report_row(session, index, nullptr, 0, &path_needed, nullptr, 0, &name_needed, &info) !=
        SN_BUFFER_TOO_SMALL) {
      continue;
    }
    NativeReportRow row;
    row.text1 = SizedText(path_needed);
    row.text2 = SizedText(name_needed);
    if (sn_session_report_row(session, index, BufferOf(row.text1), path_needed, &path_needed,
                              BufferOf(row.text2), name_needed, &name_needed, &info) != SN_OK) {
      continue;
    }
    TrimAtNull(row.text1);
    TrimAtNull(row.text2);
    row.size = info.size;
    row.modified_ticks = info.modified;
    row.cleaned = info.cleaned != 0;
    row.row_id = index;  // legacy cleans name rows by position
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace sarnovel::sessions
