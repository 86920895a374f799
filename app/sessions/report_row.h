// One engine report row as the program keeps it.
#pragma once

#include <cstdint>
#include <string>

#include "app/sessions/report_texts.h"
#include "sarnovel_core.h"

namespace sarnovel::sessions {

struct NativeReportRow {
  ReportTexts texts;
  int64_t size = 0;
  uint64_t modified_ticks = 0;  // engine ticks, local time
  bool cleaned = false;
  uint64_t row_id = 0;  // what a clean is started with; all ones for folder headers
  uint64_t group_id = 0;
  uint64_t parent_group_id = 0;
  uint32_t row_kind = SN_ROW_JUNK_FILE;
  bool cleanable = true;
  bool default_selected = false;
  uint32_t file_type = SN_TYPE_OTHER;
};

// The fields of a product-scan row that come from the engine's row record.
inline void CopyRowInfo(const sn_report_row_info& info, NativeReportRow& row) {
  row.size = info.size;
  row.modified_ticks = info.modified;
  row.cleaned = info.cleaned != 0;
  row.row_id = info.row_id;
  row.group_id = info.group_id;
  row.row_kind = info.kind;
  row.cleanable = info.cleanable != 0;
  row.default_selected = info.default_selected != 0;
  row.file_type = info.file_type;
}

}  // namespace sarnovel::sessions
