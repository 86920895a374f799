// A page's scan and clean over whichever session runs them: the virus page's own session, or
// the file module's scan and clean sessions in the set. The flows start, cancel and interrupt
// work through it and never pick a session by the page. Either session may be absent (before
// the sessions are enabled, or after the shutdown); then there is nothing to start, cancel or
// wait for. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/content/flow_controls.h"
#include "app/content/host_services.h"
#include "app/content/operation.h"
#include "app/content/page_state.h"
#include "app/content/probe_hooks.h"
#include "app/sessions/clean_session.h"
#include "app/sessions/scan_session.h"
#include "app/virus/native_virus_session.h"

namespace sarnovel::content {

class PageSessions {
 public:
  // `virus`: the virus page's scan, whose updates are its own; `hooks`: the file scans'
  // request.
  PageSessions(const ProbeHooks& hooks, HostServices& services, VirusControl& virus)
      : hooks_(hooks), services_(services), virus_(virus) {}

  // Starts the scan of `identity.module` over `folders`; a file page's updates go to
  // `on_update`. False when no session took it (the session undid the start).
  bool StartScan(const NativeUiOperationIdentity& identity, const std::vector<std::u16string>& folders,
                 std::function<void(const sessions::NativeScanUpdate&)> on_update);
  // Starts the clean of rows `ids` of `identity.module`; a file page's updates go to `on_file`,
  // the virus page's to `on_virus`. False when no session took it.
  bool StartClean(const NativeUiOperationIdentity& identity, std::vector<uint64_t> ids,
                  std::function<void(const sessions::NativeCleanUpdate&)> on_file,
                  std::function<void(const virus::NativeVirusCleanUpdate&)> on_virus);
  // Asks the scan, or the clean, of `page` to stop; nothing waits for it.
  void CancelScan(UiPage page);
  void CancelClean(UiPage page);
  // Cancels every page's scan and clean and waits for each to end.
  void Interrupt();

 private:
  const ProbeHooks& hooks_;
  HostServices& services_;
  VirusControl& virus_;
};

}  // namespace sarnovel::content
