// The main window's handle on its content host: owns one SarnovelContentHostImpl and is the
// shell's only way to it. Destroying the handle detaches the host (shutting its sessions down in
// order), lets the analytics tracker write its end of session, and destroys the host. UI thread
// only.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/content/content_host_impl.h"

namespace SOUI {
struct EventArgs;
}

namespace sarnovel::content {

// What the host asks of the window that holds it; each is called on the UI thread.
struct HostQuestions {
  std::function<bool(UiPage from, UiPage to)> confirm_module_switch;
  std::function<bool(UiPage)> confirm_stop_scan;
  std::function<bool(const std::u16string& files)> confirm_permanent_delete;
  std::function<void()> show_folder_limit_notice;
  std::function<void(const std::u16string& refused)> show_refused_folders_notice;
};

class SarnovelContentHost {
 public:
  explicit SarnovelContentHost(const Environment& env, ContentHostOptions options = {})
      : impl_(std::make_unique<SarnovelContentHostImpl>(env, std::move(options))) {}
  explicit SarnovelContentHost(std::unique_ptr<SarnovelContentHostImpl> impl) : impl_(std::move(impl)) {}
  ~SarnovelContentHost() { Destroy(); }
  SarnovelContentHost(const SarnovelContentHost&) = delete;
  SarnovelContentHost& operator=(const SarnovelContentHost&) = delete;

  void Destroy() {
    if (!impl_) return;
    impl_->Detach();
    impl_->EndAnalyticsSession();
    impl_.reset();
  }

  bool Attach(SOUI::SHostWnd* main_window, SOUI::SWindow* root) { return impl_->Attach(main_window, root); }
  bool EnableModulePages() { return impl_->EnableModulePages(); }
  bool EnableSessions() { return impl_->EnableSessions(); }
  void Detach() { impl_->Detach(); }
  bool IsBusy() const { return impl_ && impl_->IsBusy(); }
  bool ModulePagesReady() const { return impl_->module_pages_ready(); }
  bool SessionsReady() const { return impl_->sessions_ready(); }
  void Relayout() { impl_->Relayout(); }
  bool SetReportLanguage(std::u16string_view code) { return impl_->SetReportLanguage(code); }
  void EndAnalyticsSession() { impl_->EndAnalyticsSession(); }
  void ShutdownSessions() { impl_->ShutdownSessions(); }
  void ShutdownSessionsAsync() { impl_->ShutdownSessionsAsync(); }
  void JoinShutdownWorker() { impl_->JoinShutdownWorker(); }
  bool SwitchModule(UiPage target) { return impl_ && impl_->SwitchModule(target); }
  void StopCurrentTask() {
    if (impl_) impl_->StopCurrentTask();
  }
  void WriteUiProbe() {
    if (impl_) impl_->WriteUiProbe();
  }
  void SetShellInitComplete() {
    if (impl_) impl_->SetShellInitComplete();
  }
  void SetQuestions(HostQuestions questions);
  // How the host asks for the virus database; force: the installed generation does not count
  // as current (its files failed the engine).
  void SetVirusDatabaseRequest(std::function<void(bool force)> request) {
    impl_->RequestVirusDatabase = std::move(request);
  }
  // The main window's handler of WM_CONTENT_UI_TASKS.
  void DrainUiTasks() {
    if (impl_) impl_->DrainUiTasks();
  }
  // The main window's "report_select_all".
  void ToggleSelectAll() { impl_->ToggleSelectAll(); }
  // The virus Start page's check-engine button and the Start pages' add-folder button.
  void CheckEngine() { impl_->CheckEngine(); }
  void AddScanFolder() { impl_->AddScanFolder(); }
  // The downloader's hand-off and statuses, forwarded by the main window; none without a host.
  bool BeginVirusDatabaseInstall() { return impl_ && impl_->BeginVirusDatabaseInstall(); }
  void OnVirusDatabaseStatus(const virus::VirusDbStatus& status) {
    if (impl_) impl_->OnVirusDatabaseStatus(status);
  }
  // A click of the window's own side links, counted with the current page.
  void TrackSidebarItemClick(const char* item);

  // A click on a widget of the module pages, by its name; false when the name is none of
  // theirs.
  bool OnCommand(std::u16string_view name);
  // The report's sort box ("combo_report_sort") and duplicate tree ("report_duplicate_tree").
  void OnSortChoice(SOUI::EventArgs& e);
  void OnDuplicateTreeSelection(SOUI::EventArgs& e);

 private:
  std::unique_ptr<SarnovelContentHostImpl> impl_;
};

// The control events of the module pages, for the window that holds them: true when the event
// came from one of their widgets (handled, though nothing happens without a host), false for any
// other widget.
bool HandleContentEvent(SarnovelContentHost* host, SOUI::EventArgs& e);

}  // namespace sarnovel::content
