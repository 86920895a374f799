// The scan flow: the start with its guards, the engine request, progress at most every 100 ms,
// cancellation, and the report built on its own thread and applied on the UI thread; with the
// Start pages' scan-folder rows. A result whose identity (page, epoch) is no longer current
// changes no page. UI thread only, except the report builder's body.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/content/operation.h"
#include "app/content/page_state.h"
#include "app/content/probe_flow.h"
#include "app/content/probe_hooks.h"
#include "app/content/report_builder.h"
#include "app/content/scan_folder_flow.h"
#include "app/sessions/scan_session.h"
#include "app/sessions/ui_hand_off.h"

namespace SOUI {
class SWindow;
}

namespace sarnovel::analytics {
class Tracker;
}

namespace sarnovel::sessions {
class NativeSessionSet;
}

namespace sarnovel::virus {
class NativeVirusSession;
}

namespace sarnovel::content {

class ReportBinder;
struct BuildResult;

// What the scan flow drives: the pages, the report it fills, the operation epoch, the
// sessions, the virus page's part of a scan and the report builder the host joins.
class ScanTarget {
 public:
  virtual ~ScanTarget() = default;
  virtual const UiPageStateMachine& page_state() const = 0;
  virtual bool CommitPageState(const UiPageStateMachine& next) = 0;
  virtual bool ApplyPageEvent(UiPageEvent event) = 0;
  virtual void SetStatusText(std::u16string_view source) = 0;
  virtual void WriteUiProbe() = 0;
  virtual bool sessions_ready() const = 0;
  virtual bool shutting_down() const = 0;
  // The product lifecycle exists, and is ready.
  virtual bool has_lifecycle() const = 0;
  virtual bool lifecycle_ready() const = 0;
  virtual NativeUiOperationIdentity BeginOperation(UiPage page) = 0;
  virtual void AbandonOperation() = 0;
  virtual bool IsCurrent(const NativeUiOperationIdentity& identity) const = 0;
  virtual ReportBinder* report_binder() const = 0;
  virtual void SetReportRowCount(uint64_t rows) = 0;
  virtual void ClearModuleReport(UiPage page) = 0;
  virtual void BindReportHandlers() = 0;
  // The page's listed folders that can be scanned now; the host names the others in a notice.
  virtual std::vector<std::u16string> ScannableFolders(UiPage page) = 0;
  // The virus page: its database allows a scan (else the status says why), and its start.
  virtual bool VirusScanAllowed() = 0;
  virtual bool StartVirusScan(const NativeUiOperationIdentity& identity,
                              const std::vector<std::u16string>& folders) = 0;
  virtual ReportBuilder& report_builder() = 0;
  // Null before the sessions are enabled.
  virtual sessions::NativeSessionSet* session_set() = 0;
  virtual virus::NativeVirusSession* virus_session() = 0;
  virtual analytics::Tracker* tracker() = 0;
};

class ScanFlow {
 public:
  // `rows_parent`: the widget the scan-folder rows are found under now.
  ScanFlow(const ProbeHooks& hooks, ScanTarget& target, ProbeFlow& probe, ProgressThrottle& throttle,
           sessions::UiTaskPoster post, sessions::UiWake wake, std::function<SOUI::SWindow*()> rows_parent);

  bool StartScan(UiPageEvent event, std::string_view entry_point);
  void OnNativeScanUpdate(const NativeUiOperationIdentity& identity, const sessions::NativeScanUpdate& update);
  void ShowScanProgress(const sessions::NativeScanUpdate& update);
  bool CancelScan();
  bool OnScanCancelled(const NativeUiOperationIdentity& identity);
  void FinishNativeScan(const NativeUiOperationIdentity& identity, bool has_rows);
  // The report-builder thread's body.
  void BuildNativeReport(const NativeUiOperationIdentity& identity, sessions::NativeScanSession* scan,
                         const std::shared_ptr<BuildResult>& result);
  void ApplyBuildResult(const NativeUiOperationIdentity& identity, BuildResult& result);

  // The Scanning page's widgets, found under `content_host` when the page is entered.
  void FindProgressWidgets(SOUI::SWindow* content_host);
  void ForgetProgressWidgets();
  SOUI::SWindow* motion_widget() const { return widgets_.motion; }

  ScanFolderFlow& folders() { return folders_; }
  bool cancel_pending() const { return cancel_pending_; }
  void ClearCancelPending() { cancel_pending_ = false; }
  uint64_t files_visited() const { return files_visited_; }
  // The folder shown while no path has been seen.
  void set_current_folder(std::u16string folder) { current_folder_ = std::move(folder); }

 private:
  // A scan that found nothing: FoundNothing, its status and probe.
  void EndWithNothingFound(const NativeUiOperationIdentity& identity);

  const ProbeHooks& hooks_;
  ScanTarget& target_;
  ProbeFlow& probe_;
  ProgressThrottle& throttle_;
  const sessions::UiTaskPoster post_;
  const sessions::UiWake wake_;
  ScanFolderFlow folders_;
  bool cancel_pending_ = false;
  struct ProgressWidgets {
    SOUI::SWindow* found_size = nullptr;    // "scan_found_size"
    SOUI::SWindow* motion = nullptr;        // "scan_motion"
    SOUI::SWindow* phase = nullptr;         // "scan_phase"
    SOUI::SWindow* current_file = nullptr;  // "scan_current_file"
    SOUI::SWindow* directory = nullptr;     // "scan_directory"
  };
  ProgressWidgets widgets_;
  std::u16string last_path_;
  std::u16string last_group_;
  std::u16string current_folder_;
  uint64_t files_visited_ = 0;  // of the last progress shown
};

}  // namespace sarnovel::content
