// One engine report row as the program keeps it.
#pragma once

#include <cstdint>
#include <string>

#include "sarnovel_core.h"

namespace sarnovel::sessions {

struct NativeReportRow {
  std::u16string text1;
  std::u16string text2;
  std::u16string text3;
  std::u16string text4;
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

}  // namespace sarnovel::sessions
