// The main window's handle on its content host: owns one SarnovelContentHostImpl. Destroying
// the handle detaches the host (shutting its sessions down in order), lets the analytics
// tracker write its end of session, and destroys the host. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "app/content/content_host_impl.h"

namespace sarnovel::content {

class SarnovelContentHost {
 public:
  SarnovelContentHost() : impl_(std::make_unique<SarnovelContentHostImpl>()) {}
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
  // The main window's handler of WM_CONTENT_UI_TASKS.
  void DrainUiTasks() { impl_->DrainUiTasks(); }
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

  SarnovelContentHostImpl* get() const { return impl_.get(); }
  SarnovelContentHostImpl* operator->() const { return impl_.get(); }

 private:
  std::unique_ptr<SarnovelContentHostImpl> impl_;
};

}  // namespace sarnovel::content
