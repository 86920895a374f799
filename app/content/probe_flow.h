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

#include "app/content/page_state.h"
#include "app/content/probe_hooks.h"
#include "app/content/ui_probe.h"
#include "app/foundation/environment.h"
#include "app/sessions/ui_hand_off.h"

namespace sarnovel::analytics {
class Tracker;
}

namespace sarnovel::virus {
class NativeVirusSession;
}

namespace sarnovel::content {

class ReportBinder;

// What the probe flow reads of the host and the operations its hook tasks drive.
class ProbeTarget {
 public:
  virtual ~ProbeTarget() = default;
  // Everything the document says of the host; the probe's own counters are the flow's.
  virtual void DescribeForProbe(UiProbeSnapshot& snapshot) = 0;
  virtual const UiPageStateMachine& page_state() const = 0;
  virtual bool CommitPageState(const UiPageStateMachine& next) = 0;
  virtual bool StartScan(UiPageEvent event, std::string_view entry_point) = 0;
  virtual bool CancelScan() = 0;
  virtual bool StartClean(std::optional<uint64_t> single_row) = 0;
  // The report views; null when the host keeps none.
  virtual ReportBinder* report_binder() const = 0;
  virtual void SetStatusText(std::u16string_view source) = 0;
  // The sessions are enabled and no shutdown has begun.
  virtual bool AcceptsWork() const = 0;
  virtual bool scan_cancel_pending() const = 0;
  // Null before the sessions are enabled.
  virtual analytics::Tracker* tracker() = 0;
  virtual virus::NativeVirusSession* virus_session() = 0;
};

class ProbeFlow {
 public:
  // `observer` sees every document written; `post` queues the hook tasks for the UI thread.
  ProbeFlow(const Environment& env, const ProbeHooks& hooks, ProbeTarget& target, sessions::UiTaskPoster post,
            std::function<void(const std::string& document)> observer);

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
  ProbeTarget& target_;
  const sessions::UiTaskPoster post_;
  const std::function<void(const std::string&)> observer_;
  bool shell_init_complete_ = false;
  uint64_t sequence_ = 0;
  uint64_t write_failures_ = 0;
  uint64_t motion_frames_ = 0;  // the largest scan-motion frame count since the scan began
};

}  // namespace sarnovel::content
