// The probe flow: the UI probe document written at every significant step while
// "SARNOVEL_UI_PROBE" is "1", and the tasks the "SARNOVEL_" hooks make the host run by itself
// (the page and scan chosen once the sessions are enabled, the automatic cancel and clean, the
// harmless threat a virus scan reports). UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/content/flow_controls.h"
#include "app/content/host_services.h"
#include "app/content/page_sessions.h"
#include "app/content/page_state.h"
#include "app/content/probe_hooks.h"
#include "app/content/ui_probe.h"
#include "app/foundation/base/environment.h"

namespace sarnovel::content {

class ProbeFlow {
 public:
  // `describe` fills in everything the document says of the host (the probe's own counters
  // are the flow's); `observer` sees every document written.
  ProbeFlow(const Environment& env, const ProbeHooks& hooks, HostServices& services, PageSessions& sessions,
            PageStates& pages, CleanControl& clean, ReportControl& reports,
            std::function<void(UiProbeSnapshot& snapshot)> describe,
            std::function<void(const std::string& document)> observer);
  // `scan`, made after the probe flow: the automatic scan and cancel.
  void Bind(ScanControl& scan) { scan_ = &scan; }

  // Writes the document; a failure is only counted, in the next document that gets through.
  void Write();
  // The main window has finished its initialisation.
  void SetShellInitComplete() { shell_init_complete_ = true; }
  // A scan begins: the scan motion's frame count starts over.
  void ScanStarted() { motion_frames_ = 0; }
  uint64_t sequence() const { return sequence_; }
  uint64_t write_failures() const { return write_failures_; }

  // The hooks name an automatic virus scan: it waits for the engine.
  bool AutoVirusScanWanted() const;
  // Once the sessions are enabled: queues the automatic page or scan. True when the automatic
  // scan is the virus page's, which starts once the engine reports ready.
  bool PostAutoTasks();
  // The automatic cancel of a running scan's first progress; true when it cancelled.
  bool AutoCancelScan(uint64_t epoch);
  // A fresh report: the automatic clean of what is selected, or of everything when nothing is.
  void AutoCleanReport();
  // The harmless threat the next virus report lists, when the session has none.
  void SeedThreatFixture();

 private:
  void AutoPageTask(UiPage page);
  void AutoScanTask(UiPage page);

  const Environment& env_;
  const ProbeHooks& hooks_;
  HostServices& services_;
  PageSessions& sessions_;
  PageStates& pages_;
  ScanControl* scan_ = nullptr;
  CleanControl& clean_;
  ReportControl& reports_;
  const std::function<void(UiProbeSnapshot&)> describe_;
  const std::function<void(const std::string&)> observer_;
  bool shell_init_complete_ = false;
  uint64_t sequence_ = 0;
  uint64_t write_failures_ = 0;
  uint64_t motion_frames_ = 0;  // the largest scan-motion frame count since the scan began
};

}  // namespace sarnovel::content
