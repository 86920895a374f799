// Appending report rows during a scan and reading them afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/src/scan/product_scan.h"

namespace sarnovel::engine {

// Appends a finished row under the handle's mutex: file rows get the next row id and add
// their positive size to the reported bytes; headers get SN_HEADER_ROW_ID.
void AddReportRow(sn_product_scan* scan, ReportRow row);

// Makes room for `count` more rows at once, so a module that knows how many rows it is about to
// add does not let the store grow by doubling (and briefly hold it twice). With `huge_pages` the
// room is advised as huge pages: fewer faults as the rows are written, but the last huge page the
// rows reach is held whole, so a scan whose peak counts leaves it out.
void ReserveReportRows(sn_product_scan* scan, std::size_t count, bool huge_pages = false);

// Appends the header row of a junk rule folder.
void AddJunkFolderRow(sn_product_scan* scan, std::u16string_view folder, uint64_t group_id, uint64_t parent_group_id,
                      std::u16string_view display_text);

// Appends one duplicate row per member, in member order. Members need `path`, `name`
// (UTF-16), `size` and `modified` fields, and may carry `modified_utc` and the walk's identity
// (`identity_known`, `device`, `inode`), which the clean checks the file against. The rows share one copy
// of the key and of the first name (the first row's own name too); a SharedText path is shared,
// not copied, and a name that ends the path is read from it.
template <typename Members>
void AddDuplicateGroupRows(sn_product_scan* scan, uint64_t group_number, std::string_view group_key,
                           const Members& members) {
  if (std::empty(members)) return;
  // The first member's name is its row's name and every row's third text: held once.
  const SharedText first_name((*std::begin(members)).name);
  // Each 8-bit character read as one UTF-16 character, held a byte each: the key of a group of
  // small files is over 300 characters long.
  const SharedText key = SharedText::Narrow(group_key);
  bool first = true;
  for (const auto& member : members) {
    ReportRow row;
    row.text1 = member.path;
    const std::u16string_view path = row.text1.view(), name = member.name;
    if (first) {
      row.text2 = first_name;
    } else if (!name.empty() && path.size() > name.size() && path.ends_with(name)) {
      row.name_start = static_cast<uint32_t>(path.size() - name.size());  // read from the path
    } else {
      row.text2 = SharedText(name);
    }
    first = false;
    row.text3 = first_name;
    row.text4 = key;
    row.info.group_id = group_number;
    row.info.kind = SN_ROW_DUPLICATE_FILE;
    row.info.size = member.size;
    row.info.modified = member.modified;
    if constexpr (requires { member.modified_utc; }) row.modified_utc = member.modified_utc;
    if constexpr (requires { member.identity_known; }) {
      row.identity_known = member.identity_known;
      row.device = member.device;
      row.inode = member.inode;
    }
    row.info.cleanable = 1;
    row.info.file_type = SN_TYPE_OTHER;
    AddReportRow(scan, std::move(row));
  }
}

sn_status ProductScanReportCount(sn_product_scan* scan, uint64_t* count);
sn_status ProductScanReportRow(sn_product_scan* scan, uint64_t index, char16_t* const texts[4],
                               const uint64_t capacities[4], uint64_t* const needed[4], sn_report_row_info* info);
sn_status ProductScanReportRowParentGroupId(sn_product_scan* scan, uint64_t index, uint64_t* parent_group_id);

}  // namespace sarnovel::engine
