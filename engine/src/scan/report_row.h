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
  // UTC file time of info.modified: the clean pass compares on it, so a time-zone or
  // daylight-saving change between scan and clean does not make the file look changed.
  uint64_t modified_utc = 0;
  // File rows from a walk: the device and inode the scan saw, so a clean removes only that file.
  bool identity_known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  // Junk rows: the folder their rule names (a folder header's folder, a start folder). A clean
  // may remove emptied folders below it, never it.
  std::u16string rule_folder;
};

}  // namespace sarnovel::engine
