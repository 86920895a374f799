// The workflow controller of the four module pages: the page state machine and the page shown
// in "content_host", the UI task queue that is the workers' only road to the screen, the
// sessions it owns, and their ordered shutdown. Everything runs on the content UI thread except
// PostUiTask / WakeUiThread (any thread) and StopSessions (also the shutdown worker).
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

#include "app/content/clean_flow.h"
#include "app/content/content_host_options.h"
#include "app/content/flow_texts.h"
#include "app/content/host_questions.h"
#include "app/content/host_services.h"
#include "app/content/operation.h"
#include "app/content/page_host.h"
#include "app/content/page_sessions.h"
#include "app/content/page_state.h"
#include "app/content/probe_flow.h"
#include "app/content/probe_hooks.h"
#include "app/content/report_binder.h"
#include "app/content/report_builder.h"
#include "app/content/report_pages.h"
#include "app/content/scan_flow.h"
#include "app/content/ui_task_queue.h"
#include "app/content/virus_flow.h"
#include "app/foundation/base/environment.h"
#include "app/report/report_events.h"
#include "app/report/report_tree_model.h"
#include "app/report/sort_popup_controller.h"
#include "app/sessions/report_record.h"
#include "app/sessions/session_set.h"
#include "app/sessions/ui_hand_off.h"
#include "app/virus/native_virus_session.h"
#include "app/virus/virus_db_status.h"
#include "platform/win/win_types.h"

namespace sarnovel::content {

struct BuildResult;

class SarnovelContentHostImpl : private HostServices, private PageContent {
 public:
  explicit SarnovelContentHostImpl(const Environment& env, ContentHostOptions options = {});
  ~SarnovelContentHostImpl() override;
  SarnovelContentHostImpl(const SarnovelContentHostImpl&) = delete;
  SarnovelContentHostImpl& operator=(const SarnovelContentHostImpl&) = delete;

  // --- installed by the main window
  HostQuestions& questions() { return questions_; }
  // force: the installed generation does not count as current (its files failed the engine).
  std::function<void(bool force)> RequestVirusDatabase;

  // --- pages
  bool ApplyPageEvent(UiPageEvent event) { return page_host_.ApplyPageEvent(event); }
  bool CommitPageState(const UiPageStateMachine& next) { return page_host_.CommitPageState(next); }
  bool ShowCurrentPage(bool force) { return page_host_.ShowCurrentPage(force); }
  bool EnableModulePages() { return page_host_.EnableModulePages(); }
  // The page laid out anew (a new size or scale); a refusal fitted to the hint line is fitted
  // again, or its last line, the remedy, could fall off.
  void Relayout() {
    page_host_.Relayout();
    virus_.RefitEngineHint();
  }
  void UpdatePageTitles() { page_host_.UpdatePageTitles(); }
  void UpdateNavigationHighlight() { page_host_.UpdateNavigationHighlight(); }
  void FitStartPage() { page_host_.FitStartPage(); }
  const UiPageStateMachine& page_state() const { return page_host_.state(); }
  bool module_pages_ready() const { return page_host_.module_pages_ready(); }

  // --- UI tasks
  // Any thread: queues `task` for the UI thread; false (dropped, never run) when refused.
  bool PostUiTask(sessions::UiTask task) override;
  bool WakeUiThread() override;
  // The UI thread, on WM_CONTENT_UI_TASKS.
  void DrainUiTasks();
  using HostServices::TaskPoster;
  using HostServices::Waker;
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
  bool SetReportLanguage(std::u16string_view code) { return reports_.SetLanguage(code); }
  bool sessions_ready() const { return page_sessions_.ready(); }
  bool shutting_down() const override { return shutting_down_.load(); }
  NativeUiOperationIdentity CurrentIdentity() const override;
  using HostServices::IsCurrent;

  // --- scan and clean flows
  bool StartScan(UiPageEvent event, std::string_view entry_point) { return scan_.StartScan(event, entry_point); }
  void OnNativeScanUpdate(const NativeUiOperationIdentity& identity, const sessions::NativeScanUpdate& update) {
    scan_.OnNativeScanUpdate(identity, update);
  }
  void ShowScanProgress(const sessions::NativeScanUpdate& update) { scan_.ShowScanProgress(update); }
  bool CancelScan() { return scan_.CancelScan(); }
  bool OnScanCancelled(const NativeUiOperationIdentity& identity) { return scan_.OnScanCancelled(identity); }
  // The report-builder thread's body.
  void BuildNativeReport(const NativeUiOperationIdentity& identity, const std::shared_ptr<BuildResult>& result,
                         ReportBuilder::Claim claim) {
    scan_.BuildNativeReport(identity, result, std::move(claim));
  }
  void ApplyBuildResult(const NativeUiOperationIdentity& identity, BuildResult& result, ReportBuilder::Claim claim) {
    scan_.ApplyBuildResult(identity, result, std::move(claim));
  }
  void ClearModuleReport(UiPage page) { reports_.ClearModuleReport(page); }
  // The clean button.
  bool CleanSelected() { return clean_.CleanSelected(); }
  // `single_row`: the report item id of one virus row; none: the checked rows.
  bool StartClean(std::optional<uint64_t> single_row = std::nullopt) { return clean_.StartClean(single_row); }
  void OnNativeCleanUpdate(const NativeUiOperationIdentity& identity, const sessions::NativeCleanUpdate& update) {
    clean_.OnCleanUpdate(identity, FileCleanUpdate(update));
  }
  void UpdateCleanProgress(uint64_t processed, uint64_t targets, uint64_t freed, std::u16string_view current_file) {
    clean_.UpdateProgress(processed, targets, freed, current_file);
  }
  // `keep_checks`: a rebuilt threat list keeps the checks of the rows still listed.
  bool RebuildReport(UiPage page, bool keep_checks = false) { return reports_.RebuildReport(page, keep_checks); }
  void BindReportHandlers() { reports_.BindReportHandlers(); }
  void SetReportNotice(std::u16string_view text) { reports_.SetReportNotice(text); }
  void ShowCleanNotice(std::u16string_view text) { reports_.ShowCleanNotice(text); }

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

  // --- Start pages, virus page and result views
  // The Start pages' buttons "start_add_folder", "start_remove_<row>" (1..6) and "start_clear".
  void AddScanFolder();
  void RemoveScanFolderRow(int row);
  void ClearScanFolderList();
  // The virus Start page's check-engine button.
  void CheckEngine() { virus_.CheckEngine(); }
  // UI thread, for the downloader's hand-off: true when the database may be replaced now.
  bool BeginVirusDatabaseInstall() { return virus_.BeginDatabaseInstall(); }
  void OnVirusDatabaseStatus(const virus::VirusDbStatus& status) { virus_.OnDatabaseStatus(status); }
  void OnVirusEngineUpdate(const virus::NativeVirusUpdate& update) { virus_.OnEngineUpdate(update); }
  void OnVirusScanUpdate(const NativeUiOperationIdentity& identity, const virus::NativeVirusUpdate& update) {
    scan_.OnScanUpdate(identity, page_sessions_.VirusUpdate(update));
  }
  void OnVirusCleanUpdate(const NativeUiOperationIdentity& identity, const virus::NativeVirusCleanUpdate& update) {
    clean_.OnCleanUpdate(identity, VirusCleanUpdate(update));
  }
  // A virus row's delete action, as a UI task of `epoch`.
  void OnReportItemAction(uint64_t row_id, uint64_t epoch) { reports_.OnReportItemAction(row_id, epoch); }
  void SetStatusMessage(std::u16string_view text) override;
  std::u16string_view StatusMessage() const override { return status_text_; }

  // --- what the flows build on
  using HostServices::SetStatusText;
  const std::u16string& status_text() const { return status_text_; }
  analytics::Tracker* tracker() override { return tracker_.get(); }
  ReportBuilder& report_builder() { return report_builder_; }

  // --- report pages: footer, select all, large-file filters, sorting, duplicate preview
  void UpdateReportSummary(UiPage page) { reports_.UpdateReportSummary(page); }
  void UpdateSelectAllState() { reports_.UpdateSelectAllState(); }
  void UpdateLargeFilterButtons() { reports_.UpdateLargeFilterButtons(); }
  // Throws what the large-file adapter throws, with the list unlocked.
  void RefreshLargeReport() { reports_.RefreshLargeReport(); }
  void SetLargeFileFilter(sessions::LargeReportFilter code) { reports_.SetLargeFileFilter(code); }
  void SetReportSort(uint32_t key, uint32_t descending) { reports_.SetReportSort(key, descending); }
  // A choice in "combo_report_sort": its item data 0..3; any other value changes nothing.
  void OnSortComboChanged(int64_t data) { reports_.OnSortComboChanged(data); }
  // A group row chosen in "report_duplicate_tree".
  void SelectDuplicateGroup(uintptr_t item) { reports_.SelectDuplicateGroup(item); }
  void UpdateDuplicatePreview() { reports_.UpdateDuplicatePreview(); }
  void ToggleSelectAll() { reports_.ToggleSelectAll(); }
  void QueueReportItemAction(sessions::ReportItem item) { reports_.QueueReportItemAction(std::move(item)); }

  // --- the sessions, the page host and the flows, for the tests
  sessions::NativeSessionSet* session_set() { return page_sessions_.set(); }
  virus::NativeVirusSession* virus_session() { return page_sessions_.virus_session(); }
  PageHost& page_host() { return page_host_; }
  ScanFlow& scan_flow() { return scan_; }
  CleanFlow& clean_flow() { return clean_; }
  VirusFlow& virus_flow() { return virus_; }
  ProbeFlow& probe_flow() { return probe_; }
  ReportPages& report_pages() { return reports_; }

 private:
  SOUI::SWindow* ContentHostWidget() const;
  using HostServices::FindInRoot;

  // The services the flows build on.
  SOUI::SWindow* root() const override { return root_; }
  SOUI::SHostWnd* main_window() const override { return main_window_; }
  NativeUiOperationIdentity BeginOperation(UiPage page) override { return {page, epoch_.fetch_add(1) + 1}; }
  uint64_t AbandonOperation() override { return epoch_.fetch_add(1); }

  // The host's part of a page commit.
  void LeavePage() override;
  void EnterState(UiPage page, UiPageState state) override;
  void OnUiTaskFailed();

  // Joins the shutdown worker when there is one; false, with a debug line, on the worker itself.
  bool JoinWorkerThread();

  // Hands each member what it uses of the members declared after it.
  void BindMembers();

  // What the probe document says of the host.
  void DescribeForProbe(UiProbeSnapshot& snapshot);
  void RefreshScanFolderRows();

  // Each member is made with references to members declared before it only, and its
  // constructor just stores them; what it uses of a member declared after it, it is handed by
  // its Bind in BindMembers once every member is built. So members keep their order and are
  // destroyed last to first, and nothing is used half-built.
  const Environment& env_;
  const ProbeHooks hooks_;
  // the main window's questions and its request for the virus database
  HostQuestions questions_;
  // the report builder's thread, cut off by switches and the shutdown, joined by a report's release
  ReportBuilder report_builder_;

  // the sessions, let go in the destructor's body before any member goes, and a page's scan and
  // clean over the virus session or the file module's sessions
  PageSessions page_sessions_{hooks_};
  // the page state and the page shown, the titles and navigation, the report-layout self test
  // (bound: the report pages, the scan and the virus flow)
  PageHost page_host_{hooks_, *this, *this, page_sessions_, report_builder_, questions_};
  std::unique_ptr<analytics::Tracker> tracker_;
  std::function<std::unique_ptr<analytics::Tracker>()> make_tracker_;
  // the workers' road to the UI thread
  UiTaskQueue queue_;
  // host window, shutdown flag and operation epoch
  std::atomic<bool> shutting_down_{false};
  std::atomic<platform::HWND> host_window_{nullptr};
  std::atomic<platform::HWND> main_hwnd_{nullptr};
  std::atomic<uint64_t> epoch_{0};
  // the report pages: binder, row count, language, footer, sorting, preview, a virus row's delete
  // (bound: the clean flow)
  ReportPages reports_{env_, *this, page_host_, page_sessions_, report_builder_, questions_};
  // progress throttle shared by scans and cleans, reset at each start
  ProgressThrottle throttle_{env_};
  // the clean of checked rows and of virus rows
  CleanFlow clean_{*this, page_host_, reports_, page_sessions_, throttle_, questions_};
  // the UI probe and the test hooks' tasks (bound: the scan flow)
  ProbeFlow probe_;
  // the scan, with the Start pages' scan-folder rows (bound: the virus flow)
  ScanFlow scan_;
  // the virus page: database, engine and its panel
  VirusFlow virus_;
  // shutdown
  std::atomic<bool> shutdown_begun_{false};
  std::atomic<bool> sessions_stopped_{false};
  std::atomic<bool> finalised_{false};
  // the claim of a build the shutdown cut off, let go at finalisation
  ReportBuilder::Claim cut_off_build_;
  std::thread shutdown_worker_;
  std::atomic<std::thread::id> ui_thread_{};

  // bindings
  SOUI::SHostWnd* main_window_ = nullptr;
  SOUI::SWindow* root_ = nullptr;
  std::u16string status_text_;
};

}  // namespace sarnovel::content
