// snreport --view: the report in the program's own report views, in a window on the display
// (headless when no display opens), or drawn once into a PNG with a snapshot file.
#pragma once

#include <string>
#include <vector>

#include "app/sessions/large_report.h"
#include "app/sessions/report_model.h"

namespace sarnovel::tools {

struct ReportViewOptions {
  bool junk = true;         // else the large-file list
  bool expand_all = false;  // open every junk group
  std::string snapshot;     // draw headless into this PNG and exit
};

// Shows the rows; prints "rows N" at start and after each expansion change, and on close the
// checked engine row ids with path and size ("checked ID SIZE PATH"). Deletes nothing. Returns
// the exit code.
int RunReportView(std::vector<sessions::ReportGroup> groups, std::vector<sessions::LargeReportEntry> entries,
                  const ReportViewOptions& options);

// N report rows in groups of 100, for trying the views without a scan.
std::vector<sessions::ReportGroup> SyntheticGroups(uint64_t rows);
std::vector<sessions::LargeReportEntry> SyntheticEntries(uint64_t rows);

}  // namespace sarnovel::tools
