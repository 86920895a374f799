// The sessions of the content host and a page's scan and clean over whichever of them runs it:
// the virus page's own session, or the file module's scan and clean sessions in the set. It owns
// the sessions: it makes them, stops them at the shutdown and lets them go (the virus session,
// then the lifecycle over the set, then the set), and answers whether they are ready. The one
// place that maps a page to its session: the flows, the report pages and the host's lifetime
// start, cancel, interrupt, read a page's report rows and ask whether anything runs through it,
// and never pick a session by the page; the virus flow reaches the virus engine through
// `VirusEngine`. Either session may be absent (before the sessions are made, or after the
// shutdown); then there is nothing to start, cancel, read or wait for. UI thread only, except
// the reads of report rows, which the report builder's thread makes too (the sessions are
// replaced only once it has been joined), and `Stop`, which the shutdown worker runs while the
// UI thread leaves the sessions alone.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/content/operation.h"
#include "app/content/page_clean_update.h"
#include "app/content/page_scan_update.h"
#include "app/content/page_state.h"
#include "app/content/probe_hooks.h"
#include "app/content/virus_engine.h"
#include "app/sessions/clean_session.h"
#include "app/sessions/report_row.h"
#include "app/sessions/scan_session.h"
#include "app/sessions/session_set.h"
#include "app/sessions/ui_hand_off.h"
#include "app/virus/native_virus_session.h"
#include "app/virus/native_virus_worker_config.h"

namespace sarnovel::content {

// Whether the sessions take a scan or clean.
enum class SessionsReadiness {
  kNotReady,           // not made, not ready, or no lifecycle over the set
  kLifecycleNotReady,  // the product lifecycle over the set is not ready yet
  kReady,
};

class PageSessions final : public VirusEngine {
 public:
  // `hooks`: the scans' request.
  explicit PageSessions(const ProbeHooks& hooks) : hooks_(hooks) {}
  ~PageSessions() override { Reset(); }
  PageSessions(const PageSessions&) = delete;
  PageSessions& operator=(const PageSessions&) = delete;

  // --- the sessions' lifetime
  // Makes the sessions, their updates posted with `poster` and `wake`: the set first (a previous
  // one cancelled, joined and destroyed) with the lifecycle over it, then the virus session over
  // `config` (a previous one shut down and destroyed); then they are ready.
  void Create(sessions::UiTaskPoster poster, sessions::UiWake wake, virus::NativeVirusWorkerConfig config);
  // Takes sessions made elsewhere (the tests', with threads of their own) in place of these, in
  // the same order, and then they are ready; either may be null.
  void Adopt(std::unique_ptr<sessions::NativeSessionSet> set, std::unique_ptr<virus::NativeVirusSession> virus);
  // The shutdown's stop: the virus session shut down, then every session of the set cancelled
  // and joined, once. False when a join failed.
  bool Stop();
  // Lets the sessions go: the virus session shut down and destroyed, then the lifecycle, then
  // the set (cancelled and joined first); they are no longer ready.
  void Reset();
  // The sessions are no longer ready (a shutdown began, or the window went away); they stay.
  void ClearReady() { ready_ = false; }
  bool ready() const override { return ready_; }
  // The one question a scan or clean asks before it starts.
  SessionsReadiness Readiness() const;

  // Starts the scan of `identity.module` over `folders`; its updates, a file page's or the
  // virus page's, go to `on_update`. False when no session took it (the session undid the
  // start). The virus session's status right after its start is handed over at once.
  bool StartScan(const NativeUiOperationIdentity& identity, const std::vector<std::u16string>& folders,
                 std::function<void(const PageScanUpdate&)> on_update);
  // Starts the clean of rows `ids` of `identity.module`; its updates, a file page's or the
  // virus page's, go to `on_update`. False when no session took it.
  bool StartClean(const NativeUiOperationIdentity& identity, std::vector<uint64_t> ids,
                  std::function<void(const PageCleanUpdate&)> on_update);
  // Asks the scan, or the clean, of `page` to stop; nothing waits for it.
  void CancelScan(UiPage page);
  void CancelClean(UiPage page);
  // Asks every page's running scan and clean to stop; nothing waits for them.
  void CancelAll();
  // Cancels every page's scan and clean and waits for each to end.
  void Interrupt();
  // A scan or clean of any page runs.
  bool AnyBusy() const;
  // Every page has its session: the file modules' set and the virus session exist.
  bool Present() const;

  // The rows of a file page's last scan; none when no session serves the page.
  std::optional<std::vector<sessions::NativeReportRow>> ReadReportRows(UiPage page);
  // The virus page's threats, removed ones included; none without the virus session.
  std::optional<std::vector<virus::NativeVirusThreat>> ReadThreats();
  // A virus scan's update as the scan flow takes it.
  PageScanUpdate VirusUpdate(const virus::NativeVirusUpdate& update);
  // Seeds the virus page's threats; false without the virus session or when it holds threats.
  bool SeedThreats(std::vector<virus::NativeVirusThreat> threats);
  // The diagnostics of a file page's scan session; none for the virus page or without the set.
  std::optional<sessions::NativeScanSessionDiagnostics> ScanDiagnostics(UiPage page) const;

  // --- the virus engine
  bool HasEngine() const override { return virus_ != nullptr; }
  bool EngineReady() const override;
  virus::NativeVirusUpdate EngineStatus() const override;
  bool StartEngine(std::function<void(const virus::NativeVirusUpdate&)> on_update) override;
  bool VirusBusy() const override;
  bool SuspendEngine() override;
  bool ReconfigureEngine(const virus::NativeVirusWorkerConfig& config) override;

  // --- for the tests
  sessions::NativeSessionSet* set() const { return set_.get(); }
  virus::NativeVirusSession* virus_session() const { return virus_.get(); }

 private:
  // The product lifecycle over the set: ready once made, stopped once by the shutdown.
  struct Lifecycle {
    sessions::NativeSessionSet* set = nullptr;
    bool ready = false;
    bool stopped = false;
  };

  // The set (a previous one cancelled, joined and destroyed first) with the lifecycle over it,
  // and the virus session (a previous one shut down and destroyed first).
  void ReplaceSet(const std::function<std::unique_ptr<sessions::NativeSessionSet>()>& make);
  void ReplaceVirus(const std::function<std::unique_ptr<virus::NativeVirusSession>()>& make);
  sessions::NativeScanSession* ScanSession(UiPage page) const;

  const ProbeHooks& hooks_;
  // Let go last to first by Reset: the virus session, the lifecycle, the set.
  std::unique_ptr<sessions::NativeSessionSet> set_;
  std::unique_ptr<Lifecycle> lifecycle_;
  std::unique_ptr<virus::NativeVirusSession> virus_;
  bool ready_ = false;
};

}  // namespace sarnovel::content
