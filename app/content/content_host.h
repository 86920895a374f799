// The main window's handle on its content host: owns one SarnovelContentHostImpl and is the
// shell's only way to it. Destroying the handle detaches the host (shutting its sessions down in
// order), lets the analytics tracker write its end of session, and destroys the host. UI thread
// only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/content/content_host_options.h"
#include "app/content/host_questions.h"
#include "app/content/page_state.h"

namespace SOUI {
struct EventArgs;
class SHostWnd;
class SWindow;
}  // namespace SOUI

namespace sarnovel {
class Environment;
}

namespace sarnovel::virus {
struct VirusDbStatus;
}

namespace sarnovel::content {

class SarnovelContentHostImpl;

class SarnovelContentHost {
 public:
  explicit SarnovelContentHost(const Environment& env, ContentHostOptions options = {});
  explicit SarnovelContentHost(std::unique_ptr<SarnovelContentHostImpl> impl);
  // The host `make` makes (a test's own).
  explicit SarnovelContentHost(const std::function<std::unique_ptr<SarnovelContentHostImpl>()>& make);
  ~SarnovelContentHost();
  SarnovelContentHost(const SarnovelContentHost&) = delete;
  SarnovelContentHost& operator=(const SarnovelContentHost&) = delete;

  void Destroy();

  bool Attach(SOUI::SHostWnd* main_window, SOUI::SWindow* root);
  bool EnableModulePages();
  bool EnableSessions();
  void Detach();
  bool IsBusy() const;
  bool ModulePagesReady() const;
  bool SessionsReady() const;
  void Relayout();
  bool SetReportLanguage(std::u16string_view code);
  void EndAnalyticsSession();
  void ShutdownSessions();
  void ShutdownSessionsAsync();
  void JoinShutdownWorker();
  bool SwitchModule(UiPage target);
  void StopCurrentTask();
  void WriteUiProbe();
  void SetShellInitComplete();
  void SetQuestions(HostQuestions questions);
  // How the host asks for the virus database; force: the installed generation does not count
  // as current (its files failed the engine).
  void SetVirusDatabaseRequest(std::function<void(bool force)> request);
  // The main window's handler of WM_CONTENT_UI_TASKS.
  void DrainUiTasks();
  // The main window's "report_select_all".
  void ToggleSelectAll();
  // The virus Start page's check-engine button and the Start pages' add-folder button.
  void CheckEngine();
  void AddScanFolder();
  // The downloader's hand-off and statuses, forwarded by the main window; none without a host.
  bool BeginVirusDatabaseInstall();
  void OnVirusDatabaseStatus(const virus::VirusDbStatus& status);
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
