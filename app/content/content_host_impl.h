// The workflow controller of the four module pages: the page state machine and the page shown
// in "content_host", the UI task queue that is the workers' only road to the screen, the
// sessions it owns, and their ordered shutdown. Everything runs on the content UI thread except
// PostUiTask / WakeUiThread (any thread) and StopSessions (also the shutdown worker).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/content/clean_flow.h"
#include "app/content/flow_texts.h"
#include "app/content/operation.h"
#include "app/content/page_host.h"
#include "app/content/page_state.h"
#include "app/content/probe_flow.h"
#include "app/content/probe_hooks.h"
#include "app/content/report_binder.h"
#include "app/content/report_pages.h"
#include "app/content/scan_flow.h"
#include "app/content/ui_task_queue.h"
#include "app/content/virus_flow.h"
#include "app/foundation/environment.h"
#include "app/report/report_events.h"
#include "app/report/report_tree_model.h"
#include "app/report/sort_popup_controller.h"
#include "app/sessions/report_record.h"
#include "app/sessions/session_set.h"
#include "app/sessions/ui_hand_off.h"
#include "app/virus/native_virus_session.h"
#include "app/virus/virus_db_status.h"
#include "platform/win/win_types.h"

namespace SOUI {
class SHostWnd;
class SWindow;
}  // namespace SOUI

namespace sarnovel::analytics {
class Tracker;
}

namespace sarnovel {
class FileIconProvider;
}

namespace sarnovel::content {

struct BuildResult;

// The engine request of a file module's scan.
sessions::NativeScanRequest BuildNativeScanRequest(const ProbeHooks& hooks, UiPage module,
                                                   const std::vector<std::u16string>& folders);
// The folder a scan page shows while no path has been seen: the request's first root.
std::u16string FirstRoot(const sessions::NativeScanRequest& request);
std::u16string GetUserHomeDirectory(const ProbeHooks& hooks);
std::u16string GetSystemRootDirectory(const ProbeHooks& hooks);
std::u16string GetProgramDirectory(const Environment& env);

// What the host is made with besides its environment.
struct ContentHostOptions {
  // Makes the analytics tracker when the sessions are enabled; null: no tracker.
  std::function<std::unique_ptr<analytics::Tracker>()> make_tracker;
  // Sees every probe document written, on the UI thread.
  std::function<void(const std::string& document)> probe_observer;
  // The virus worker's stall limit in milliseconds; 0: the worker configuration's default.
  uint64_t virus_stall_timeout_ms = 0;
  // Extracts the report rows' icons and the duplicate preview; null: the desktop's images
  // (SystemFileIconProvider).
  std::shared_ptr<FileIconProvider> icon_provider;
};

class SarnovelContentHostImpl : private ProbeTarget,
                                private CleanTarget,
                                private ScanTarget,
                                private VirusTarget,
                                private ReportTarget,
                                private PageTarget,
                                private SwitchTarget {
 public:
  explicit SarnovelContentHostImpl(const Environment& env, ContentHostOptions options = {});
  ~SarnovelContentHostImpl() override;
  SarnovelContentHostImpl(const SarnovelContentHostImpl&) = delete;
  SarnovelContentHostImpl& operator=(const SarnovelContentHostImpl&) = delete;

  // --- installed by the main window
  std::function<bool(UiPage from, UiPage to)> ConfirmModuleSwitch;
  std::function<bool(UiPage)> ConfirmStopScan;
  std::function<bool(const std::u16string& files)> ConfirmPermanentDelete;
  std::function<void()> ShowFolderLimitNotice;
  // One line per listed folder a scan refused ("<reason>: <folder>", translated).
  std::function<void(const std::u16string& refused)> ShowRefusedFoldersNotice;
  // force: the installed generation does not count as current (its files failed the engine).
  std::function<void(bool force)> RequestVirusDatabase;

  // --- pages
  bool ApplyPageEvent(UiPageEvent event) override { return page_host_.ApplyPageEvent(event); }
  bool CommitPageState(const UiPageStateMachine& next) override { return page_host_.CommitPageState(next); }
  bool ShowCurrentPage(bool force) { return page_host_.ShowCurrentPage(force); }
  bool EnableModulePages() { return page_host_.EnableModulePages(); }
  void Relayout() { page_host_.Relayout(); }
  void UpdatePageTitles() { page_host_.UpdatePageTitles(); }
  void UpdateNavigationHighlight() { page_host_.UpdateNavigationHighlight(); }
  void FitStartPage() { page_host_.FitStartPage(); }
  const UiPageStateMachine& page_state() const override { return page_host_.state(); }
  bool module_pages_ready() const { return page_host_.module_pages_ready(); }

  // --- UI tasks
  // Any thread: queues `task` for the UI thread; false (dropped, never run) when refused.
  bool PostUiTask(sessions::UiTask task);
  bool WakeUiThread();
  // The UI thread, on WM_CONTENT_UI_TASKS.
  void DrainUiTasks();
  sessions::UiTaskPoster TaskPoster();
  sessions::UiWake Waker();
  platform::HWND GetHostWindow() const override;

  // --- lifetime
  bool Attach(SOUI::SHostWnd* main_window, SOUI::SWindow* root);
  void Detach();
  bool EnableSessions();
  bool IsBusy() const override;
  bool BeginShutdownSessions();
  bool StopSessions();
  void FinalizeShutdownSessions();
  void ShutdownSessions();
  void ShutdownSessionsAsync();
  void JoinShutdownWorker();
  void EndAnalyticsSession();
  // The report language: names sort in the locale of `code`. False, and both left as they were,
  // when the code names no usable locale.
  bool SetReportLanguage(std::u16string_view code) { return pages_.SetLanguage(code); }
  const std::u16string& report_sort_locale() const { return pages_.sort_locale(); }
  const std::u16string& report_language_code() const { return pages_.language_code(); }
  bool sessions_ready() const override { return sessions_ready_; }
  bool shutting_down() const override { return shutting_down_.load(); }
  NativeUiOperationIdentity CurrentIdentity() const override;
  bool IsCurrent(const NativeUiOperationIdentity& identity) const override { return identity == CurrentIdentity(); }

  // --- scan and clean flows
  bool StartScan(UiPageEvent event, std::string_view entry_point) override {
    return scan_.StartScan(event, entry_point);
  }
  void OnNativeScanUpdate(const NativeUiOperationIdentity& identity, const sessions::NativeScanUpdate& update) {
    scan_.OnNativeScanUpdate(identity, update);
  }
  void ShowScanProgress(const sessions::NativeScanUpdate& update) override { scan_.ShowScanProgress(update); }
  bool CancelScan() override { return scan_.CancelScan(); }
  bool OnScanCancelled(const NativeUiOperationIdentity& identity) override { return scan_.OnScanCancelled(identity); }
  void FinishNativeScan(const NativeUiOperationIdentity& identity, bool has_rows) override {
    scan_.FinishNativeScan(identity, has_rows);
  }
  // The report-builder thread's body.
  void BuildNativeReport(const NativeUiOperationIdentity& identity, sessions::NativeScanSession* scan,
                         const std::shared_ptr<BuildResult>& result) {
    scan_.BuildNativeReport(identity, scan, result);
  }
  void ApplyBuildResult(const NativeUiOperationIdentity& identity, BuildResult& result) {
    scan_.ApplyBuildResult(identity, result);
  }
  void ClearModuleReport(UiPage page) override { pages_.ClearModuleReport(page); }
  // The clean button.
  bool CleanSelected() { return clean_.CleanSelected(); }
  // `single_row`: the report item id of one virus row; none: the checked rows.
  bool StartClean(std::optional<uint64_t> single_row = std::nullopt) override { return clean_.StartClean(single_row); }
  void OnNativeCleanUpdate(const NativeUiOperationIdentity& identity, const sessions::NativeCleanUpdate& update) {
    clean_.OnNativeCleanUpdate(identity, update);
  }
  void UpdateCleanProgress(uint64_t processed, uint64_t targets, uint64_t freed, std::u16string_view current_file) {
    clean_.UpdateProgress(processed, targets, freed, current_file);
  }
  // `keep_checks`: a rebuilt threat list keeps the checks of the rows still listed.
  bool RebuildReport(UiPage page, bool keep_checks = false) override { return pages_.RebuildReport(page, keep_checks); }
  // Frees on the report builder's thread what a rebuilt report no longer needs; here when a
  // report is being built, while shutting down, or when no thread starts.
  void ReleaseOffUiThread(std::vector<sessions::ReportRecord> records,
                          std::unique_ptr<report::ReportTreeModel> tree) override;
  void BindReportHandlers() override { pages_.BindReportHandlers(); }
  void SetReportNotice(std::u16string_view text) override { pages_.SetReportNotice(text); }
  void ShowCleanNotice(std::u16string_view text) override { pages_.ShowCleanNotice(text); }
  using CleanTotals = content::CleanTotals;
  const CleanTotals& clean_totals(UiPage page) const override { return clean_.totals(page); }
  uint64_t report_row_count() const { return pages_.row_count(); }
  ReportBinder* report_binder() const override { return pages_.binder(); }

  // --- module switching and stop (the navigation buttons and the stop button)
  // True when `target` is the current page afterwards. A busy page is left only after
  // ConfirmModuleSwitch; its work is then cancelled and joined before this returns.
  bool SwitchModule(UiPage target) { return page_host_.SwitchModule(target); }
  void StopCurrentTask() { page_host_.StopCurrentTask(); }

  // --- test hooks and the UI probe
  // Writes the probe document when "SARNOVEL_UI_PROBE" is "1"; a failure is only counted.
  void WriteUiProbe() override;
  // The main window has finished its initialisation.
  void SetShellInitComplete() { probe_.SetShellInitComplete(); }
  uint64_t probe_sequence() const { return probe_.sequence(); }
  uint64_t probe_write_failures() const { return probe_.write_failures(); }
  bool pending_virus_scan() const { return virus_.pending_scan(); }

  // --- Start pages, virus page and result views
  // The Start pages' buttons "start_add_folder", "start_remove_<row>" (1..6) and "start_clear".
  void AddScanFolder();
  void RemoveScanFolderRow(int row);
  void ClearScanFolderList();
  // Large files, duplicates, virus (built on first use); empty for the junk page.
  const std::vector<std::u16string>& scan_folders(UiPage page);
  // The virus Start page's check-engine button.
  void CheckEngine() { virus_.CheckEngine(); }
  // UI thread, for the downloader's hand-off: true when the database may be replaced now.
  bool BeginVirusDatabaseInstall() { return virus_.BeginDatabaseInstall(); }
  void OnVirusDatabaseStatus(const virus::VirusDbStatus& status) { virus_.OnDatabaseStatus(status); }
  void OnVirusEngineUpdate(const virus::NativeVirusUpdate& update) { virus_.OnEngineUpdate(update); }
  void OnVirusScanUpdate(const NativeUiOperationIdentity& identity, const virus::NativeVirusUpdate& update) {
    virus_.OnScanUpdate(identity, update);
  }
  void OnVirusCleanUpdate(const NativeUiOperationIdentity& identity, const virus::NativeVirusCleanUpdate& update) {
    clean_.OnVirusCleanUpdate(identity, update);
  }
  // A virus row's delete action, as a UI task of `epoch`.
  void OnReportItemAction(uint64_t row_id, uint64_t epoch) { pages_.OnReportItemAction(row_id, epoch); }
  void SetStatusMessage(std::u16string_view text) override;
  void UpdateVirusDatabasePanel(const virus::VirusDbStatus& status) { virus_.UpdateDatabasePanel(status); }
  const virus::VirusDbStatus& virus_db_status() const { return virus_.db_status(); }
  bool engine_ready() const { return virus_.engine_ready(); }
  bool install_in_progress() const { return virus_.install_in_progress(); }
  const std::u16string& virus_panel_hint() const { return virus_.panel_hint(); }
  const std::u16string& engine_error() const { return virus_.engine_error(); }

  // --- what the flows build on
  void SetStatusText(std::u16string_view source) override;
  const std::u16string& status_text() const { return status_text_; }
  sessions::NativeSessionSet* session_set() override { return session_set_.get(); }
  virus::NativeVirusSession* virus_session() override { return virus_session_.get(); }
  analytics::Tracker* tracker() override { return tracker_.get(); }
  // The report views' binder; null until installed.
  void SetReportBinder(std::unique_ptr<ReportBinder> binder) { pages_.SetBinder(std::move(binder)); }
  const Environment& environment() const { return env_; }
  const ProbeHooks& hooks() const { return hooks_; }
  ReportBuilder& report_builder() override { return report_builder_; }

  using ReportLayoutSelfTest = content::ReportLayoutSelfTest;
  const ReportLayoutSelfTest& report_layout_self_test() const { return page_host_.self_test(); }

  // --- report pages: footer, select all, large-file filters, sorting, duplicate preview
  void UpdateReportSummary(UiPage page) { pages_.UpdateReportSummary(page); }
  void UpdateSelectAllState() { pages_.UpdateSelectAllState(); }
  void UpdateLargeFilterButtons() { pages_.UpdateLargeFilterButtons(); }
  // Throws what the large-file adapter throws, with the list unlocked.
  void RefreshLargeReport() { pages_.RefreshLargeReport(); }
  void SetLargeFileFilter(sessions::LargeReportFilter code) { pages_.SetLargeFileFilter(code); }
  void SetReportSort(uint32_t key, uint32_t descending) { pages_.SetReportSort(key, descending); }
  // A choice in "combo_report_sort": its item data 0..3; any other value changes nothing.
  void OnSortComboChanged(int64_t data) { pages_.OnSortComboChanged(data); }
  // A group row chosen in "report_duplicate_tree".
  void SelectDuplicateGroup(uintptr_t item) { pages_.SelectDuplicateGroup(item); }
  void UpdateDuplicatePreview() { pages_.UpdateDuplicatePreview(); }
  void ToggleSelectAll() { pages_.ToggleSelectAll(); }
  void QueueReportItemAction(sessions::ReportItem item) { pages_.QueueReportItemAction(std::move(item)); }
  report::NativeSortPopupController& sort_popup() { return pages_.sort_popup(); }
  bool row_action_pending() const override { return pages_.row_action_pending(); }
  uint64_t row_actions_run() const { return pages_.row_actions_run(); }
  using ReportPageFigures = content::ReportPageFigures;
  const ReportPageFigures& report_page_figures() const { return pages_.figures(); }

 private:
  struct LifecycleHolder {
    sessions::NativeSessionSet* set = nullptr;
    bool ready = false;
    bool stopped = false;
  };

  SOUI::SWindow* ContentHostWidget() const;
  SOUI::SWindow* FindInRoot(std::u16string_view name) const override;

  // What the page host drives.
  SOUI::SHostWnd* main_window() const override { return main_window_; }
  void LeavePage() override;
  void EnterState(UiPage page, UiPageState state) override;
  void LayoutReportPage() override { pages_.LayoutReportPage(); }
  void OnUiTaskFailed();

  // What switching and stop drive.
  bool ConfirmSwitch(UiPage from, UiPage to) override { return ConfirmModuleSwitch && ConfirmModuleSwitch(from, to); }
  bool ConfirmStop(UiPage page) override { return !ConfirmStopScan || ConfirmStopScan(page); }
  void PageSwitched(UiPage page) override { virus_.PageEntered(page); }
  uint64_t EndEpoch() override { return epoch_.fetch_add(1); }

  // What the probe flow reads and drives.
  void DescribeForProbe(UiProbeSnapshot& snapshot) override;
  bool AcceptsWork() const override { return !shutting_down_.load() && sessions_ready_; }
  bool scan_cancel_pending() const override { return scan_.cancel_pending(); }

  // What the scan flow drives.
  bool has_lifecycle() const override { return lifecycle_ != nullptr; }
  bool lifecycle_ready() const override { return lifecycle_ && lifecycle_->ready; }
  void SetReportRowCount(uint64_t rows) override { pages_.SetRowCount(rows); }

  // What the clean flow drives.
  NativeUiOperationIdentity BeginOperation(UiPage page) override { return {page, epoch_.fetch_add(1) + 1}; }
  void AbandonOperation() override { epoch_.fetch_add(1); }

  // The report pages, the scan folders and the virus page.
  std::vector<std::u16string> ScanFolderList(UiPage page);
  // The page's listed folders that can be scanned now; the others are named in one notice.
  std::vector<std::u16string> ScannableFolders(UiPage page) override;
  bool VirusScanAllowed() override { return virus_.ScanAllowed(); }
  bool StartVirusScan(const NativeUiOperationIdentity& identity, const std::vector<std::u16string>& folders) override {
    return virus_.StartScan(identity, folders);
  }

  // What the virus flow drives.
  void ClearScanCancelPending() override { scan_.ClearCancelPending(); }
  void ShowScanFolder(std::u16string folder) override { scan_.set_current_folder(std::move(folder)); }
  bool AutoCancelScan(uint64_t epoch) override { return probe_.AutoCancelScan(epoch); }
  bool AskForVirusDatabase(bool force) override {
    if (!RequestVirusDatabase) return false;
    RequestVirusDatabase(force);
    return true;
  }
  void RefreshScanFolderRows();

  // What the report pages drive.
  SOUI::SWindow* root() const override { return root_; }
  bool HasDeleteQuestion() const override { return static_cast<bool>(ConfirmPermanentDelete); }
  bool AskPermanentDelete(const std::u16string& path) override { return ConfirmPermanentDelete(path); }

  const Environment& env_;
  const ProbeHooks hooks_;

  // the page state and the page shown, the titles and navigation, the report-layout self test
  PageHost page_host_;
  bool sessions_ready_ = false;
  // owned components, in the order they are torn down last to first
  std::unique_ptr<sessions::NativeSessionSet> session_set_;
  std::unique_ptr<LifecycleHolder> lifecycle_;
  std::unique_ptr<virus::NativeVirusSession> virus_session_;
  std::unique_ptr<analytics::Tracker> tracker_;
  std::function<std::unique_ptr<analytics::Tracker>()> make_tracker_;
  // the workers' road to the UI thread
  UiTaskQueue queue_;
  // host window, shutdown flag and operation epoch
  std::atomic<bool> shutting_down_{false};
  std::atomic<platform::HWND> host_window_{nullptr};
  std::atomic<platform::HWND> main_hwnd_{nullptr};
  std::atomic<uint64_t> epoch_{0};
  // the report builder's thread, joined by switches, the shutdown and a report's release
  ReportBuilder report_builder_;
  // the report pages: binder, row count, language, footer, sorting, preview, a virus row's delete
  ReportPages pages_;
  // progress throttle shared by scans and cleans, reset at each start
  ProgressThrottle throttle_{env_};
  // the clean of checked rows and of virus rows
  CleanFlow clean_{*this, throttle_};
  // the UI probe and the test hooks' tasks
  ProbeFlow probe_;
  // the scan, with the Start pages' scan-folder rows
  ScanFlow scan_;
  // the virus page: database, engine, its scan's updates and its panel
  VirusFlow virus_;
  // shutdown
  std::atomic<bool> shutdown_begun_{false};
  std::atomic<bool> sessions_stopped_{false};
  std::atomic<bool> finalised_{false};
  std::thread shutdown_worker_;
  std::atomic<std::thread::id> ui_thread_{};

  // bindings
  SOUI::SHostWnd* main_window_ = nullptr;
  SOUI::SWindow* root_ = nullptr;
  std::u16string status_text_;
};

}  // namespace sarnovel::content
