// A module's report built from its scan session's rows: on the report-builder thread after a
// scan, on the UI thread after a clean. The result is handed over once; only the UI thread
// turns it into adapters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/content/page_state.h"
#include "app/report/report_tree_model.h"
#include "app/sessions/duplicate_report.h"
#include "app/sessions/junk_report.h"
#include "app/sessions/large_report.h"
#include "app/sessions/report_record.h"
#include "app/sessions/report_row.h"
#include "app/virus/virus_report.h"

namespace sarnovel::content {

struct BuildResult {
  UiPage module = UiPage::Junk;
  bool build_exception = false;
  bool has_results = false;
  uint64_t row_count = 0;  // groups plus items over the whole report
  std::unique_ptr<report::ReportTreeModel> junk_tree;
  std::vector<sessions::LargeReportEntry> large_entries;
  std::vector<sessions::DuplicateReportGroup> duplicate_groups;
  std::vector<virus::VirusReportEntry> virus_entries;
  // The junk report this one replaced, left here by the views so that its memory can be given
  // back off the UI thread.
  std::unique_ptr<report::ReportTreeModel> replaced_junk_tree;
};

// Each group counts one, then its items, then its sub-groups.
uint64_t CountGroupsAndItems(const std::vector<sessions::ReportGroup>& groups);

// Fills `result` (whose module is set) from the rows, whose texts move into the records the
// builders read. Throws what the builders throw. With `spent`, the records are left there, for
// the caller to free once the result is out of its hands.
void BuildModuleReport(std::vector<sessions::NativeReportRow> rows, BuildResult& result,
                       std::vector<sessions::ReportRecord>* spent = nullptr);

// The virus page's report: one entry per threat of the session's list.
void BuildVirusReport(const std::vector<virus::NativeVirusThreat>& threats, BuildResult& result);

class PageSessions;

// How a page's report from its rows ended.
enum class PageReportBuild { kBuilt, kNoSession, kStopped };
// A page's report from its rows, into `result` (whose module is the page): the virus page's from
// the session's threats, a file page's from the rows of its last scan, their records left in
// `spent` to be freed once the result is out of the caller's hands. `stop`, asked once a file
// page's rows are read, ends it before the build. Throws what the builders throw.
PageReportBuild BuildPageReport(PageSessions& sessions, UiPage page, BuildResult& result,
                                std::vector<sessions::ReportRecord>* spent,
                                const std::function<bool()>& stop = nullptr);

// " B", integer " KB", one-decimal " MB" or two-decimal " GB".
std::u16string FormatByteSize(uint64_t bytes);

}  // namespace sarnovel::content
