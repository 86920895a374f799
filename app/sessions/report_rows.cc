// Reading a finished scan's report out of the engine, from whichever handle the module uses.
#include <cstring>
#include <utility>

#include "app/sessions/scan_session.h"

namespace sarnovel::sessions {
namespace {

// A text buffer of exactly the length the engine asked for, trimmed at its first null after the
// read; it becomes the row's text without another copy.
std::u16string SizedText(uint64_t needed) { return std::u16string(needed, u'\0'); }

// Counts units up to the first null and cuts there, so a five-unit buffer holding "ab" and three
// nulls shrinks to 2. A buffer with no null in it keeps its full length, because c_str() adds a
// terminator of its own.
void TrimAtNull(std::u16string& text) { text.resize(std::char_traits<char16_t>::length(text.c_str())); }

char16_t* BufferOf(std::u16string& text) { return text.empty() ? nullptr : text.data(); }

}  // namespace

// The acquire load keeps the chosen reader's later look at its handle from being moved ahead of
// the mode check.
std::vector<NativeReportRow> NativeScanSession::ReadReportRows() const {
  return core_->product_mode.load(std::memory_order_acquire) ? ReadProductRows() : ReadLegacyRows();
}

// A null handle or a failed count gives an empty list. A row that can't be read is skipped, so the
// result may be shorter than the engine's count.
std::vector<NativeReportRow> NativeScanSession::ReadProductRows() const {
  std::vector<NativeReportRow> rows;
  sn_product_scan* scan = core_->product_scan;
  uint64_t count = 0;
  if (scan == nullptr || sn_product_scan_report_count(scan, &count) != SN_OK) return rows;
  rows.reserve(count);
  for (uint64_t index = 0; index < count; ++index) {
    uint64_t needed[4] = {};
    sn_report_row_info info{};
    // The sizing call passes no buffers and expects SN_BUFFER_TOO_SMALL with the four lengths
    // filled in. Every other answer, SN_OK included, drops the row.
    if (sn_product_scan_report_row(scan, index, nullptr, 0, &needed[0], nullptr, 0, &needed[1], nullptr, 0, &needed[2],
                                   nullptr, 0, &needed[3], &info) != SN_BUFFER_TOO_SMALL) {
      continue;
    }
    std::u16string texts[4];
    for (int k = 0; k < 4; ++k) texts[k] = SizedText(needed[k]);
    if (sn_product_scan_report_row(scan, index, BufferOf(texts[0]), needed[0], &needed[0], BufferOf(texts[1]),
                                   needed[1], &needed[1], BufferOf(texts[2]), needed[2], &needed[2], BufferOf(texts[3]),
                                   needed[3], &needed[3], &info) != SN_OK) {
      continue;
    }
    NativeReportRow row;
    // CopyRowInfo does not set the parent group, so it needs this call of its own; a failure here
    // drops the row although its texts were read.
    if (sn_product_scan_report_row_parent_group_id(scan, index, &row.parent_group_id) != SN_OK) continue;
    for (auto& text : texts) TrimAtNull(text);
    row.texts = ReportTexts(std::move(texts[0]), std::move(texts[1]), std::move(texts[2]), std::move(texts[3]));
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
    // The same two-step read as in ReadProductRows, with two texts instead of four.
    if (sn_session_report_row(session, index, nullptr, 0, &path_needed, nullptr, 0, &name_needed, &info) !=
        SN_BUFFER_TOO_SMALL) {
      continue;
    }
    std::u16string path = SizedText(path_needed);
    std::u16string name = SizedText(name_needed);
    if (sn_session_report_row(session, index, BufferOf(path), path_needed, &path_needed, BufferOf(name), name_needed,
                              &name_needed, &info) != SN_OK) {
      continue;
    }
    TrimAtNull(path);
    TrimAtNull(name);
    // Fields not set below keep their defaults: a junk-file row, cleanable, not selected by
    // default, with group ids of 0.
    NativeReportRow row;
    row.texts = ReportTexts(std::move(path), std::move(name));
    row.size = info.size;
    row.modified_ticks = info.modified;
    row.cleaned = info.cleaned != 0;
    // This is the engine's index, not the place in `rows`: if index 1 was skipped, the row at
    // index 2 lands second in `rows` but keeps row_id 2.
    row.row_id = index;  // legacy cleans name rows by position
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace sarnovel::sessions
