// What a report view tells its owner about a change, the three-way check state of rows and
// groups, and the sort choice of the re-orderable reports.
#pragma once

#include <cstdint>
#include <functional>

#include "app/sessions/large_report.h"
#include "app/sessions/report_model.h"

namespace sarnovel::report {

// The items' and groups' own codes come from the report model (2101, 2102).
inline constexpr uint32_t kReportItemCommand = sessions::kReportItemCommand;
inline constexpr uint32_t kReportGroupCommand = sessions::kReportGroupCommand;
inline constexpr uint32_t kReportAllRowsCommand = 2103;
inline constexpr uint32_t kReportSortSizeDescending = 2111;
inline constexpr uint32_t kReportSortSizeAscending = 2112;
inline constexpr uint32_t kReportSortNameDescending = 2113;
inline constexpr uint32_t kReportSortNameAscending = 2114;
inline constexpr uint32_t kReportExpandedCommand = 2116;
inline constexpr uint32_t kReportCollapsedCommand = 2117;

struct ReportCommandEvent {
  uint32_t code = 0;
  uint64_t item_id = 0;   // 0 for group and all-rows events
  uint64_t group_id = 0;  // 0 where no group is concerned
  bool checked = false;   // the new value; the new expanded state for 2116 and 2117

  bool operator==(const ReportCommandEvent&) const = default;
};

using ReportChangeCallback = std::function<void(const ReportCommandEvent&)>;

// 0 unchecked, 1 checked, 2 partly checked. The large-file model already counts in these
// values, so every report shares the one enum.
using ReportCheckState = sessions::ReportCheckState;

enum class ReportSortKey : uint32_t { Size = 0, Name = 1 };

// A check state from n enabled and c checked enabled members: 0 when either is 0, 1 when they
// are equal, 2 otherwise.
constexpr ReportCheckState CheckStateOf(uint64_t enabled, uint64_t checked) {
  if (enabled == 0 || checked == 0) return sessions::kUnchecked;
  return enabled == checked ? sessions::kChecked : sessions::kPartlyChecked;
}

}  // namespace sarnovel::report
