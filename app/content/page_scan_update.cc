// The sessions' scan updates as the scan flow takes them.
#include "app/content/page_scan_update.h"

#include "sarnovel_core.h"

namespace sarnovel::content {

// Maps the two kinds of session update onto one PageScanUpdate, so the scan flow can handle both
// alike. Each function translates the session's state into a Step and then copies the counters; a
// state without a case keeps the default kOther. A file scan's progress is taken over whole, while
// a virus scan's is put together field by field.
PageScanUpdate FileScanUpdate(const sessions::NativeScanUpdate& update) {
  PageScanUpdate u;
  switch (update.state) {
    case SN_STATE_RUNNING:
      u.step = PageScanUpdate::Step::kRunning;
      break;
    case SN_STATE_COMPLETED:
      u.step = PageScanUpdate::Step::kCompleted;
      break;
    case SN_STATE_CANCELLED:
      u.step = PageScanUpdate::Step::kCancelled;
      break;
    case SN_STATE_FAILED:
      u.step = PageScanUpdate::Step::kFailed;
      break;
    default:
      break;
  }
  u.progress = update;
  u.has_rows = update.report_rows != 0;
  u.result = update.result;
  return u;
}

PageScanUpdate VirusScanUpdate(const virus::NativeVirusUpdate& update, const std::function<bool()>& has_threats) {
  using virus::NativeVirusState;
  PageScanUpdate u;
  switch (update.state) {
    case NativeVirusState::Scanning:
      u.step = PageScanUpdate::Step::kRunning;
      break;
    case NativeVirusState::Completed:
      u.step = PageScanUpdate::Step::kCompleted;
      break;
    case NativeVirusState::Cancelled:
      u.step = PageScanUpdate::Step::kCancelled;
      break;
    case NativeVirusState::Failed:
      u.step = PageScanUpdate::Step::kFailed;
      break;
    default:
      break;
  }
  u.progress.files_visited = update.scannedFiles;
  u.progress.report_rows = update.threatCount;
  u.progress.current_path = update.currentPath;
  u.threats = update.threatCount;
  // The step is tested first, so the callback runs only for a completion. An empty has_threats
  // counts as no threats, and there is then no report to build.
  u.has_rows = u.step == PageScanUpdate::Step::kCompleted && has_threats && has_threats();
  u.error = update.errorMessage;
  return u;
}

}  // namespace sarnovel::content
