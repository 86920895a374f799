// The records the report views show: one row (`ReportItem`: a file or a threat) and a titled
// group of rows and sub-groups (`ReportGroup`), with the integer size text of both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/sessions/report_record.h"

namespace sarnovel::sessions {

inline constexpr uint32_t kReportItemCommand = 2101;
inline constexpr uint32_t kReportGroupCommand = 2102;
inline constexpr uint32_t kFileIcon = 1;
inline constexpr uint32_t kThreatIcon = 12;

struct ReportItem {
  uint64_t id = 0;  // engine row id + 1 for files, threat position + 1 for threats; 0 none
  std::u16string name;
  std::u16string path;
  std::u16string icon_path;  // empty: the row shows the icon of `icon_id`
  std::u16string size_text;
  std::u16string detail;
  uint64_t size = 0;
  uint32_t icon_id = 0;
  bool checked = false;
  bool enabled = true;
  uint32_t command = kReportItemCommand;
};

struct ReportGroup {
  uint64_t id = 0;
  uint64_t size = 0;  // own items and every sub-group
  std::u16string name;
  std::u16string path;  // icon file; empty: the icon of `icon_id`
  std::u16string size_text;
  std::u16string detail;
  std::vector<ReportItem> items;
  std::vector<ReportGroup> children;
  uint32_t icon_id = 0;
  bool expanded = true;
  bool has_enabled_items = true;
  uint32_t command = kReportGroupCommand;

  // Sub-groups first: size, size text and whether any enabled item lies below; every group
  // ends collapsed.
  void RecomputeTotals();
};

// "<n> GB", "<n> MB", "<n> KB" or "<n> B", the number truncated to whole units.
std::u16string FormatReportSize(uint64_t size);

// The item of a file row; a cleaned row is neither checked nor enabled.
ReportItem MakeReportItem(const ReportRecord& record, bool checked);

// Depth-first, pre-order; null when no group has the id. The pointer lives until a vector on
// its way changes.
ReportGroup* FindReportGroup(std::vector<ReportGroup>& groups, uint64_t id);

}  // namespace sarnovel::sessions
