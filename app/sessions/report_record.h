// The content host's record of one engine report row, handed to the report builders in engine
// row order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/sessions/report_row.h"
#include "sarnovel_core.h"

namespace sarnovel::sessions {

struct ReportRecord {
  uint64_t row_id = 0;
  uint64_t group_id = 0;
  uint64_t parent_group_id = 0;  // 0: none
  sn_row_kind row_kind = SN_ROW_JUNK_FILE;
  ReportTexts texts;
  uint64_t size = 0;  // the row's signed size, negative values made 0
  uint64_t modified_ticks = 0;
  bool cleanable = true;
  bool cleaned = false;
  bool default_selected = false;
  sn_file_type file_type = SN_TYPE_OTHER;
};

// The content host's conversion of a row read by a scan session: texts unchanged, a negative
// size made 0.
ReportRecord ToReportRecord(const NativeReportRow& row);
std::vector<ReportRecord> ToReportRecords(const std::vector<NativeReportRow>& rows);

}  // namespace sarnovel::sessions
