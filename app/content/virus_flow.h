// The virus page's flow: the engine started once a valid database is installed, a scan asked for
// early started by itself when the engine reports ready, the database and engine panel of the
// virus Start page, and the virus session suspended while the downloader replaces the database
// and restored after. The scan itself is the scan flow's, over the page's sessions. It keeps
// the database status, the engine's state and error, the panel's hint with its tool tip and the
// pending scan. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/content/flow_controls.h"
#include "app/content/host_services.h"
#include "app/content/operation.h"
#include "app/content/page_state.h"
#include "app/content/virus_engine.h"
#include "app/foundation/base/environment.h"
#include "app/virus/native_virus_update.h"
#include "app/virus/native_virus_worker_config.h"
#include "app/virus/virus_db_status.h"

namespace sarnovel::content {

class VirusFlow final : public VirusControl {
 public:
  // `request_database`: the window's request for the virus database (force: the installed
  // generation does not count as current), empty when none is installed; `stall_timeout_ms`:
  // the worker's stall limit, 0 keeps the configuration's default.
  // `engine`: the virus session, through the page sessions.
  VirusFlow(const Environment& env, HostServices& services, VirusEngine& engine, PageStates& pages, ScanControl& scan,
            ReportControl& reports, const std::function<void(bool force)>& request_database, uint64_t stall_timeout_ms);

  // Where the virus session finds its worker and database.
  virus::NativeVirusWorkerConfig WorkerConfig() const;
  // The sessions were made anew: the engine is not ready yet. `auto_scan`: a test hook wants the
  // virus page scanned once the engine is.
  void SessionsReset();
  void SessionsEnabled(bool auto_scan);
  // The sessions are gone: no install is in progress any more.
  void SessionsStopped() { install_in_progress_ = false; }
  // The user entered `page` (a switch): the virus page starts its engine, another forgets a
  // pending virus scan.
  void PageEntered(UiPage page) override;
  // A hook asked for a virus scan, started once the engine reports ready.
  void WantScan() { pending_scan_ = true; }

  // The scan flow's question before a virus scan: false (the status says why) while a database is
  // installed, missing, or the engine not ready; those last two leave the scan pending.
  bool ScanAllowed() override;
  bool StartEngine();
  void OnEngineUpdate(const virus::NativeVirusUpdate& update);
  // The virus Start page's check-engine button.
  void CheckEngine();
  // The downloader's hand-off: true when the database may be replaced now.
  bool BeginDatabaseInstall();
  void OnDatabaseStatus(const virus::VirusDbStatus& status);

  // The panel of the virus Start page: the hint line, and the dot, buttons and progress.
  void ShowEngineHint();
  // A hint that names the system folder fitted again to the hint line as it is laid out now
  // (after a change of scale or size); another hint is left as it is.
  void RefitEngineHint();
  void UpdateDatabasePanel(const virus::VirusDbStatus& status);
  void UpdateEnginePanel();

  bool pending_scan() const { return pending_scan_; }
  const virus::VirusDbStatus& db_status() const { return db_status_; }
  bool engine_ready() const { return engine_ready_; }
  bool install_in_progress() const { return install_in_progress_; }
  const std::u16string& panel_hint() const { return panel_hint_; }
  const std::u16string& engine_error() const { return engine_error_; }

 private:
  // Asks the window for the virus database; false when nothing is installed to ask.
  bool AskForDatabase(bool force);
  // No database installed. On the system's road a folder that would be refused is named whole
  // in the message (the hint's tool tip), as a run's refusal names it.
  virus::VirusDbStatus NotInstalled() const;
  // The hint and its tool tip change together, so the tip never tells an earlier problem than
  // the line: `tip` is shown as it is (in the user's words), empty for none.
  void SetHint(std::u16string_view hint, std::u16string tip = {});

  const Environment& env_;
  HostServices& services_;
  VirusEngine& engine_;
  PageStates& pages_;
  ScanControl& scan_;
  ReportControl& reports_;
  const std::function<void(bool)>& request_database_;
  const uint64_t stall_timeout_ms_;

  virus::VirusDbStatus db_status_;
  virus::VirusDbSource source_;  // what the last run read; the settings before the first
  bool engine_ready_ = false;
  bool pending_scan_ = false;
  bool install_in_progress_ = false;
  std::u16string engine_error_;
  std::u16string panel_hint_;
  std::u16string panel_tip_;
};

}  // namespace sarnovel::content
