// What the page host and the flows offer one another. Each flow is handed the others it uses
// through these, never through the host (when it is made, or by its Bind where the other is made
// after it), so it can be tested over a stand-in (testing/stand_in_host.h) without windows or
// sessions. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/operation.h"
#include "app/content/page_state.h"
#include "app/sessions/scan_session.h"

namespace sarnovel::content {

class ReportBinder;

// The page host (PageHost): the page state and its commits.
class PageStates {
 public:
  virtual ~PageStates() = default;
  virtual const UiPageStateMachine& state() const = 0;
  // Makes `next` current and shows its page; false, and the old value and page kept, when the
  // page does not load.
  virtual bool CommitPageState(const UiPageStateMachine& next) = 0;
  // A refused event changes and reloads nothing (the status says so).
  virtual bool ApplyPageEvent(UiPageEvent event) = 0;
};

// The scan flow (ScanFlow).
class ScanControl {
 public:
  virtual ~ScanControl() = default;
  virtual bool StartScan(UiPageEvent event, std::string_view entry_point) = 0;
  virtual bool CancelScan() = 0;
  virtual bool cancel_pending() const = 0;
};

// The bytes of one page's last clean.
struct CleanTotals {
  uint64_t cleaned = 0;
  uint64_t selected_bytes = 0;
  uint64_t freed_bytes = 0;
  uint64_t remaining_bytes = 0;
};

// The clean flow (CleanFlow).
class CleanControl {
 public:
  virtual ~CleanControl() = default;
  // `single_row`: the report item id of one virus row; none: the checked rows.
  virtual bool StartClean(std::optional<uint64_t> single_row) = 0;
  virtual const CleanTotals& totals(UiPage page) const = 0;
};

// The report pages (ReportPages).
class ReportControl {
 public:
  virtual ~ReportControl() = default;
  // The report views; null when none are installed.
  virtual ReportBinder* binder() const = 0;
  virtual void SetRowCount(uint64_t rows) = 0;
  virtual void ClearModuleReport(UiPage page) = 0;
  // The page's report rebuilt from the rows that remain; false when none could be.
  // `keep_checks`: a rebuilt threat list keeps the checks of the rows still listed.
  virtual bool RebuildReport(UiPage page, bool keep_checks) = 0;
  virtual void BindReportHandlers() = 0;
  virtual void SetReportNotice(std::u16string_view text) = 0;
  virtual void ShowCleanNotice(std::u16string_view text) = 0;
  virtual void LayoutReportPage() = 0;
  // A virus row's delete waits for its confirmation.
  virtual bool row_action_pending() const = 0;
};

// The virus page's flow (VirusFlow).
class VirusControl {
 public:
  virtual ~VirusControl() = default;
  // Before a virus scan: false (the status says why) while a database is installed, missing,
  // or the engine not ready; those last two leave the scan pending.
  virtual bool ScanAllowed() = 0;
  // The user entered `page` by a switch.
  virtual void PageEntered(UiPage page) = 0;
};

}  // namespace sarnovel::content
