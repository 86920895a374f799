// snreport --view: the report in the program's own report views, in a window on the display
// (headless when no display opens), or drawn once into a PNG with a snapshot file.
#pragma once

#include <string>
#include <vector>

#include "app/foundation/base/environment.h"
#include "app/sessions/duplicate_report.h"
#include "app/sessions/large_report.h"
#include "app/sessions/report_model.h"

namespace SOUI {
class SHostWnd;
class SApplication;
}  // namespace SOUI

namespace sarnovel::tools {

// A line on standard output, flushed at once: the X11 tests read the lines as they come.
void Say(const std::string& line);

// With a snapshot file, draws the shown window into it and closes it; otherwise places it at
// 40,40, prints "origin X Y" and "ready" and runs it until it closes. Returns the exit code.
int ShowOrSnapshot(SOUI::SHostWnd& window, SOUI::SApplication& app, const std::string& snapshot);

struct ReportViewOptions {
  bool junk = true;                 // else the large-file list
  bool expand_all = false;          // open every junk group
  std::string snapshot;             // draw headless into this PNG and exit
  bool check_all = false;           // duplicates: check everything (one copy kept) before showing
  std::u16string language = u"CN";  // duplicates: the UI language whose order names sort in
};

// Shows the rows; prints "rows N" at start and after each expansion change, and on close the
// checked engine row ids with path and size ("checked ID SIZE PATH"). Deletes nothing. Returns
// the exit code.
int RunReportView(std::vector<sessions::ReportGroup> groups, std::vector<sessions::LargeReportEntry> entries,
                  const ReportViewOptions& options);

// The duplicate report: the group tree, the selected group's files and the sort popup (opened by
// "button_sort"); prints "groups N" at start, "sorted KEY DIRECTION SELECTED-GROUP-ID" after each
// sort and the checked files on close, as above.
// `env` gives the sort locale.
int RunDuplicateView(std::vector<sessions::DuplicateReportGroup> groups, const ReportViewOptions& options,
                     const Environment& env);

// N report rows in groups of 100, for trying the views without a scan.
std::vector<sessions::ReportGroup> SyntheticGroups(uint64_t rows);
std::vector<sessions::LargeReportEntry> SyntheticEntries(uint64_t rows);
// N duplicate files in groups of two to five copies.
std::vector<sessions::DuplicateReportGroup> SyntheticDuplicateGroups(uint64_t rows);

}  // namespace sarnovel::tools
