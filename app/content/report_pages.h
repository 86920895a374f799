// What the Report pages share beyond the host: the keep-checks rule of a rebuilt threat list.
#pragma once

#include <vector>

#include "app/sessions/report_model.h"
#include "app/virus/virus_report.h"

namespace sarnovel::content {

// A rebuilt threat list keeping the user's choice: an entry stays checked only when it can be
// checked and the old list had its row id checked and checkable; new rows start unchecked.
void KeepThreatChecks(const std::vector<sessions::ReportItem>& old_rows, std::vector<virus::VirusReportEntry>& entries);

}  // namespace sarnovel::content
