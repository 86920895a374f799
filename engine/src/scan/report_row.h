// One finding of a product scan as the handle stores it.
#pragma once

#include <cstdint>
#include <string>

#include "sarnovel_core.h"

namespace sarnovel::engine {

struct ReportRow {
  std::u16string text1;
  std::u16string text2;
  std::u16string text3;
  std::u16string text4;
  sn_report_row_info info{};
  uint64_t parent_group_id = 0;
};

}  // namespace sarnovel::engine
