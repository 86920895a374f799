// One finding of a product scan as the handle stores it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/src/core/large_buffers.h"
#include "engine/src/scan/shared_text.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {

struct ReportRow {
  // The C row's four texts, as sarnovel_core.h lays them out per row kind. Shared: rows of one
  // group share their title and key, and a duplicate row its path with the scan that found it.
  SharedText text1;
  SharedText text2;
  SharedText text3;
  SharedText text4;

  // A file row's path (a header's folder).
  const SharedText& path() const { return text1; }
  // The C row's second text.
  std::u16string_view name() const {
    return text2.empty() && name_start != 0 ? text1.view().substr(name_start) : text2.view();
  }
  sn_report_row_info info{};
  uint64_t parent_group_id = 0;
  // UTC file time of info.modified: the clean pass compares on it, so a time-zone or
  // daylight-saving change between scan and clean does not make the file look changed.
  uint64_t modified_utc = 0;
  // File rows from a walk: the device and inode the scan saw, so a clean removes only that file.
  bool identity_known = false;
  // When text2 is empty and this is not 0, the row's name is text1 from here: a duplicate row's
  // name is the end of its path, which the row shares, and a copy per row would cost a block.
  uint32_t name_start = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  // Junk rows: the folder their rule names (a folder header's folder, a start folder). A clean
  // may remove emptied folders below it, never it.
  SharedText rule_folder;
};

// A scan's rows. A large list starts on a huge page, so advice covers it from its start; the scan
// advises it when it knows it fills it at once (ReserveReportRows).
using ReportRows = std::vector<ReportRow, HugePageAllocator<ReportRow, std::size_t{1} << 20, false>>;

}  // namespace sarnovel::engine
