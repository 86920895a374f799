// The duplicate report: one group per set of files with the same content.
#pragma once

#include <string>
#include <vector>

#include "app/sessions/report_model.h"

namespace sarnovel::sessions {

struct DuplicateReportGroup : ReportGroup {
  std::u16string group_key;  // the engine's key text of the set
};

// Groups in the order of their first row, members in row order, every member unchecked; the
// group's name, icon path and key come from its first row.
std::vector<DuplicateReportGroup> BuildDuplicateReportGroups(const std::vector<ReportRecord>& records);

}  // namespace sarnovel::sessions
