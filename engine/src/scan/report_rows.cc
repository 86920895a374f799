/*
 * Builds up a scan's row store and copies rows out of it into caller buffers, with the handle's
 * mutex held around each access. Row ids, reported bytes and the reported row count are settled in
 * the one append step, so code that builds a row leaves them to it. Readers address a row by its
 * position in the store, which counts headers, while ids count only the other rows; the two differ
 * as soon as a header comes before a file.
 */
#include "engine/src/scan/report_rows.h"

#include "engine/src/core/large_buffers.h"
#include "engine/src/core/text_out.h"

namespace sarnovel::engine {
namespace {

// CopyTextOut's rule for a shared text of either width.
sn_status CopySharedTextOut(const SharedText& text, char16_t* buffer, uint64_t capacity, uint64_t* needed) {
  if (!text.narrow()) return CopyTextOut(text.view(), buffer, capacity, needed);
  const uint64_t need = static_cast<uint64_t>(text.size()) + 1;
  if (needed != nullptr) *needed = need;
  if (buffer == nullptr || capacity < need) return SN_BUFFER_TOO_SMALL;
  text.CopyTo(buffer);
  buffer[text.size()] = u'\0';
  return SN_OK;
}

}  // namespace

void AddReportRow(sn_product_scan* scan, ReportRow row) {
  platform::MutexLock lock(scan->mutex);
  row.info.reserved = 0;
  // Headers use up no id and add no bytes, so file ids stay consecutive: file, header, file get 0,
  // SN_HEADER_ROW_ID and 1.
  if (row.info.kind != SN_ROW_GROUP_HEADER) {
    row.info.row_id = scan->next_row_id++;
    if (row.info.size > 0) scan->progress.reported_bytes += static_cast<uint64_t>(row.info.size);
  } else {
    row.info.row_id = SN_HEADER_ROW_ID;
  }
  scan->rows.push_back(std::move(row));
  scan->progress.reported_rows = scan->next_row_id;
}

void ReserveReportRows(sn_product_scan* scan, std::size_t count, bool huge_pages) {
  platform::MutexLock lock(scan->mutex);
  auto& rows = scan->rows;
  // reserve takes a total, so the rows already held are added. A count that proves too small only
  // means the vector grows later.
  rows.reserve(rows.size() + count);
  // Done after the reserve, which may have moved the rows to a new block.
  if (huge_pages) ReportRows::allocator_type::AdviseBlock(rows.data(), rows.capacity());
}

void AddJunkFolderRow(sn_product_scan* scan, std::u16string_view folder, uint64_t group_id, uint64_t parent_group_id,
                      std::u16string_view display_text) {
  ReportRow row;
  row.text1.assign(folder);
  row.text3.assign(display_text);
  row.text4.assign(folder);
  row.info.group_id = group_id;
  row.info.kind = SN_ROW_GROUP_HEADER;
  row.info.file_type = SN_TYPE_OTHER;
  row.parent_group_id = parent_group_id;
  AddReportRow(scan, std::move(row));
}

sn_status ProductScanReportCount(sn_product_scan* scan, uint64_t* count) {
  if (scan == nullptr || count == nullptr) return SN_INVALID_ARGUMENT;
  platform::MutexLock lock(scan->mutex);
  *count = scan->rows.size();
  return SN_OK;
}

sn_status ProductScanReportRow(sn_product_scan* scan, uint64_t index, char16_t* const texts[4],
                               const uint64_t capacities[4], uint64_t* const needed[4], sn_report_row_info* info) {
  if (scan == nullptr || info == nullptr) return SN_INVALID_ARGUMENT;
  platform::MutexLock lock(scan->mutex);
  // Checked under the same lock as the read: an append in between could reallocate the store and
  // leave the reference below dangling.
  if (index >= scan->rows.size()) return SN_INDEX_OUT_OF_RANGE;
  const ReportRow& row = scan->rows[static_cast<size_t>(index)];
  *info = row.info;
  const std::u16string_view row_texts[3] = {row.text1, row.name(), row.text3};
  sn_status result = SN_OK;
  // Goes on after a text that does not fit, so a single call gives all the needed lengths and
  // fills the buffers that are large enough.
  for (int i = 0; i < 3; ++i) {
    if (CopyTextOut(row_texts[i], texts[i], capacities[i], needed[i]) != SN_OK) result = SN_BUFFER_TOO_SMALL;
  }
  // The fourth text may be narrow (a duplicate group's key): it is widened as it is copied.
  if (CopySharedTextOut(row.text4, texts[3], capacities[3], needed[3]) != SN_OK) result = SN_BUFFER_TOO_SMALL;
  return result;
}

sn_status ProductScanReportRowParentGroupId(sn_product_scan* scan, uint64_t index, uint64_t* parent_group_id) {
  if (scan == nullptr || parent_group_id == nullptr) return SN_INVALID_ARGUMENT;
  platform::MutexLock lock(scan->mutex);
  if (index >= scan->rows.size()) return SN_INDEX_OUT_OF_RANGE;
  *parent_group_id = scan->rows[static_cast<size_t>(index)].parent_group_id;
  return SN_OK;
}

}  // namespace sarnovel::engine
