// The main window's handle: forwards to the host it owns, and does nothing once it is destroyed
// where the shell may still call (busy, switch, stop, probe, tasks, the downloader's calls).
#include "app/content/content_host.h"

#include <utility>

#include "app/content/content_host_impl.h"

namespace sarnovel::content {

// Forwards the shell's calls to the one implementation object it owns. Destroy ends that object's
// life, and the destructor goes through it too. Methods that test impl_ first answer false or do
// nothing afterwards; the others dereference it directly and may be called only while the host
// exists.
SarnovelContentHost::SarnovelContentHost(const Environment& env, ContentHostOptions options)
    : impl_(std::make_unique<SarnovelContentHostImpl>(env, std::move(options))) {}

SarnovelContentHost::SarnovelContentHost(std::unique_ptr<SarnovelContentHostImpl> impl) : impl_(std::move(impl)) {}

// `make` runs once, during construction. If it returns null, the handle behaves like one already
// destroyed.
SarnovelContentHost::SarnovelContentHost(const std::function<std::unique_ptr<SarnovelContentHostImpl>()>& make)
    : impl_(make()) {}

SarnovelContentHost::~SarnovelContentHost() { Destroy(); }

void SarnovelContentHost::Destroy() {
  // Makes a second call harmless, such as the destructor's after an explicit Destroy.
  if (!impl_) return;
  // Detaching comes first so that the sessions are shut down before the analytics session is
  // closed; both steps need the object, so it is released last.
  impl_->Detach();
  impl_->EndAnalyticsSession();
  impl_.reset();
}

bool SarnovelContentHost::Attach(SOUI::SHostWnd* main_window, SOUI::SWindow* root) {
  return impl_->Attach(main_window, root);
}
bool SarnovelContentHost::EnableModulePages() { return impl_->EnableModulePages(); }
bool SarnovelContentHost::EnableSessions() { return impl_->EnableSessions(); }
void SarnovelContentHost::Detach() { impl_->Detach(); }
// A destroyed host reads as not busy.
bool SarnovelContentHost::IsBusy() const { return impl_ && impl_->IsBusy(); }
bool SarnovelContentHost::ModulePagesReady() const { return impl_->module_pages_ready(); }
bool SarnovelContentHost::SessionsReady() const { return impl_->sessions_ready(); }
void SarnovelContentHost::Relayout() { impl_->Relayout(); }
bool SarnovelContentHost::SetReportLanguage(std::u16string_view code) { return impl_->SetReportLanguage(code); }
void SarnovelContentHost::EndAnalyticsSession() { impl_->EndAnalyticsSession(); }
void SarnovelContentHost::ShutdownSessions() { impl_->ShutdownSessions(); }
void SarnovelContentHost::ShutdownSessionsAsync() { impl_->ShutdownSessionsAsync(); }
void SarnovelContentHost::JoinShutdownWorker() { impl_->JoinShutdownWorker(); }
bool SarnovelContentHost::SwitchModule(UiPage target) { return impl_ && impl_->SwitchModule(target); }

void SarnovelContentHost::StopCurrentTask() {
  if (impl_) impl_->StopCurrentTask();
}

void SarnovelContentHost::WriteUiProbe() {
  if (impl_) impl_->WriteUiProbe();
}

void SarnovelContentHost::SetShellInitComplete() {
  if (impl_) impl_->SetShellInitComplete();
}

// Assigns into the host's own member, to which its page host, report pages and clean flow were
// given references, so the new questions reach them without being handed over again.
void SarnovelContentHost::SetQuestions(HostQuestions questions) { impl_->questions() = std::move(questions); }

void SarnovelContentHost::SetVirusDatabaseRequest(std::function<void(bool force)> request) {
  impl_->RequestVirusDatabase = std::move(request);
}

void SarnovelContentHost::DrainUiTasks() {
  // A wake-up handled after Destroy runs no task.
  if (impl_) impl_->DrainUiTasks();
}

void SarnovelContentHost::ToggleSelectAll() { impl_->ToggleSelectAll(); }
void SarnovelContentHost::CheckEngine() { impl_->CheckEngine(); }
void SarnovelContentHost::AddScanFolder() { impl_->AddScanFolder(); }
// False without a host, which to the downloader means the database may not be replaced now.
bool SarnovelContentHost::BeginVirusDatabaseInstall() { return impl_ && impl_->BeginVirusDatabaseInstall(); }

void SarnovelContentHost::OnVirusDatabaseStatus(const virus::VirusDbStatus& status) {
  if (impl_) impl_->OnVirusDatabaseStatus(status);
}

}  // namespace sarnovel::content
