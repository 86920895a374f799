// The scan flow: the start with its guards, the engine request, progress at most every 100 ms,
// cancellation, and the report built on its own thread and applied on the UI thread; with the
// Start pages' scan-folder rows. A result whose identity (page, epoch) is no longer current
// changes no page. UI thread only, except the report builder's body.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/content/flow_controls.h"
#include "app/content/host_questions.h"
#include "app/content/host_services.h"
#include "app/content/operation.h"
#include "app/content/page_scan_update.h"
#include "app/content/page_sessions.h"
#include "app/content/page_state.h"
#include "app/content/probe_flow.h"
#include "app/content/probe_hooks.h"
#include "app/content/report_builder.h"
#include "app/content/scan_folder_flow.h"
#include "app/sessions/scan_session.h"
#include "app/sessions/ui_hand_off.h"
#include "platform/os/open_file_limit.h"

namespace SOUI {
class SWindow;
}

namespace sarnovel::content {

struct BuildResult;

class ScanFlow final : public ScanControl {
 public:
  // `sessions`: where a page's scan starts, is cancelled and its rows are read; `questions`:
  // the notice of folders a scan refuses; `rows_parent`: the widget the scan-folder rows are
  // found under now.
  ScanFlow(const ProbeHooks& hooks, HostServices& services, PageStates& pages, ReportControl& reports,
           PageSessions& sessions, ProbeFlow& probe, ReportBuilder& builder, const HostQuestions& questions,
           ProgressThrottle& throttle, std::function<SOUI::SWindow*()> rows_parent);
  // `virus`: the virus page's question before a scan, made after this flow.
  void Bind(VirusControl& virus) { virus_ = &virus; }

  bool StartScan(UiPageEvent event, std::string_view entry_point) override;
  // Every page's scan update, a file page's or the virus page's; a stale one only reaches the
  // tracker.
  void OnScanUpdate(const NativeUiOperationIdentity& identity, const PageScanUpdate& update);
  void OnNativeScanUpdate(const NativeUiOperationIdentity& identity, const sessions::NativeScanUpdate& update) {
    OnScanUpdate(identity, FileScanUpdate(update));
  }
  void ShowScanProgress(const sessions::NativeScanUpdate& update);
  bool CancelScan() override;
  bool OnScanCancelled(const NativeUiOperationIdentity& identity);
  // A scan's end: FoundNothing, or the report built on the builder's thread.
  void FinishNativeScan(const NativeUiOperationIdentity& identity, bool has_rows);
  // The report-builder thread's body; `claim` goes on with the result.
  void BuildNativeReport(const NativeUiOperationIdentity& identity, const std::shared_ptr<BuildResult>& result,
                         ReportBuilder::Claim claim);
  // Lets `claim` go before anything else.
  void ApplyBuildResult(const NativeUiOperationIdentity& identity, BuildResult& result, ReportBuilder::Claim claim);

  // The Scanning page's widgets, found under `content_host` when the page is entered.
  void FindProgressWidgets(SOUI::SWindow* content_host);
  void ForgetProgressWidgets();
  SOUI::SWindow* motion_widget() const { return widgets_.motion; }

  ScanFolderFlow& folders() { return folders_; }
  // A folder was added to a page's list: the status line's ask for one, on whichever page it
  // was made, is answered and goes.
  void FolderAdded();
  // The page's listed folders that can be scanned now; the others are named in one notice.
  // `listed`, when given, gets each one's text as listed, in the same order.
  std::vector<std::u16string> ScannableFolders(UiPage page, std::vector<std::u16string>* listed = nullptr);
  bool cancel_pending() const override { return cancel_pending_; }
  void ClearCancelPending() { cancel_pending_ = false; }
  uint64_t files_visited() const { return files_visited_; }

 private:
  // A scan that found nothing: FoundNothing, its status and probe.
  void EndWithNothingFound(const NativeUiOperationIdentity& identity);
  // A report that could not be built or shown: the page goes back to Start and says so.
  void FailReport(const NativeUiOperationIdentity& identity, const char* code, const char* stage);
  // The notice of the folders a scan left alone, one translated line each.
  void ShowFoldersLeftAlone(const std::u16string& lines);
  // The listed folder whose real path the ended scan left as its current path, the engine's word
  // that it changed after its check and contributed nothing; null when none.
  const std::u16string* ChangedFolder(const std::u16string& current_path) const;

  const ProbeHooks& hooks_;
  HostServices& services_;
  PageStates& pages_;
  ReportControl& reports_;
  VirusControl* virus_ = nullptr;
  PageSessions& sessions_;
  ProbeFlow& probe_;
  ReportBuilder& builder_;
  const HostQuestions& questions_;
  ProgressThrottle& throttle_;
  ScanFolderFlow folders_;
  bool cancel_pending_ = false;
  // Taken as the scan starts: few free then names the limit when the scan fails.
  std::optional<platform::DescriptorRoom> descriptors_at_start_;
  struct ScanFolder {
    std::u16string real_path;  // as the engine resolves the folder it was given, taken at the start
    std::u16string listed;
  };
  std::vector<ScanFolder> scan_folders_;  // the folders the running scan was given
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
