/*
 * Turns the rows a scan session read into the records the report builders take, one record per row
 * in the same order.
 */
#include "app/sessions/report_record.h"

namespace sarnovel::sessions {

ReportRecord ToReportRecord(const NativeReportRow& row) {
  ReportRecord r;
  r.row_id = row.row_id;
  r.group_id = row.group_id;
  r.parent_group_id = row.parent_group_id;
  r.row_kind = row.row_kind;
  r.texts = row.texts;
  // The sign is tested before the cast, since a size of -1 cast straight to uint64_t would become
  // 18446744073709551615.
  r.size = row.size < 0 ? 0 : static_cast<uint64_t>(row.size);
  r.modified_ticks = row.modified_ticks;
  r.cleanable = row.cleanable;
  r.cleaned = row.cleaned;
  r.default_selected = row.default_selected;
  r.file_type = row.file_type;
  return r;
}

std::vector<ReportRecord> ToReportRecords(const std::vector<NativeReportRow>& rows) {
  std::vector<ReportRecord> records;
  records.reserve(rows.size());
  for (const NativeReportRow& row : rows) records.push_back(ToReportRecord(row));
  return records;
}

}  // namespace sarnovel::sessions
