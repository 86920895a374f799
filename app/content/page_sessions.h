// A page's scan and clean over whichever session runs them: the virus page's own session, or
// the file module's scan and clean sessions in the set. The one place that maps a page to its
// session: the flows, the report pages and the host's lifetime start, cancel, interrupt, read
// a page's report rows and ask whether anything runs through it, and never pick a session by
// the page. Either session may be absent (before the sessions are enabled, or after the
// shutdown); then there is nothing to start, cancel, read or wait for. UI thread only, except
// the reads of report rows, which the report builder's thread makes too (the sessions are
// replaced only once it has been joined).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/content/host_services.h"
#include "app/content/operation.h"
#include "app/content/page_scan_update.h"
#include "app/content/page_state.h"
#include "app/content/probe_hooks.h"
#include "app/sessions/clean_session.h"
#include "app/sessions/report_row.h"
#include "app/sessions/scan_session.h"
#include "app/virus/native_virus_session.h"

namespace sarnovel::content {

class PageSessions {
 public:
  // `hooks`: the scans' request.
  PageSessions(const ProbeHooks& hooks, HostServices& services) : hooks_(hooks), services_(services) {}

  // Starts the scan of `identity.module` over `folders`; its updates, a file page's or the
  // virus page's, go to `on_update`. False when no session took it (the session undid the
  // start). The virus session's status right after its start is handed over at once.
  bool StartScan(const NativeUiOperationIdentity& identity, const std::vector<std::u16string>& folders,
                 std::function<void(const PageScanUpdate&)> on_update);
  // Starts the clean of rows `ids` of `identity.module`; a file page's updates go to `on_file`,
  // the virus page's to `on_virus`. False when no session took it.
  bool StartClean(const NativeUiOperationIdentity& identity, std::vector<uint64_t> ids,
                  std::function<void(const sessions::NativeCleanUpdate&)> on_file,
                  std::function<void(const virus::NativeVirusCleanUpdate&)> on_virus);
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

 private:
  sessions::NativeScanSession* ScanSession(UiPage page);

  const ProbeHooks& hooks_;
  HostServices& services_;
};

}  // namespace sarnovel::content
