// Moving between the four modules and the stop button. A page whose scan, report build or clean
// still runs is left only after the user confirms; its work is then cancelled and joined on the
// UI thread, with the epoch raised first so that nothing the stopped threads posted reaches a
// page. Owned by the page host; UI thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/content/flow_controls.h"
#include "app/content/host_questions.h"
#include "app/content/host_services.h"
#include "app/content/operation.h"
#include "app/content/page_sessions.h"
#include "app/content/page_state.h"
#include "app/content/report_builder.h"

namespace sarnovel::content {

class ModuleSwitch {
 public:
  // `pages`: the page host that owns this switch, whose state it reads and commits;
  // `sessions`: the pages' work it cancels and interrupts; `builder`: cut off by an interrupt;
  // `questions`: the main window's switch and stop questions.
  ModuleSwitch(PageStates& pages, HostServices& services, PageSessions& sessions, ReportBuilder& builder,
               const HostQuestions& questions)
      : pages_(pages), services_(services), sessions_(sessions), builder_(builder), questions_(questions) {}
  // `scan`: the scan it cancels; `virus`: told of a switch. Both are made after the page host.
  void Bind(ScanControl& scan, VirusControl& virus) {
    scan_ = &scan;
    virus_ = &virus;
  }

  // True when `target` is the current page afterwards. A busy page is left only after the
  // switch question; its work is then cancelled and joined before this returns.
  bool SwitchModule(UiPage target);
  void StopCurrentTask();

 private:
  void InterruptCurrentTask();
  // No switch question installed refuses the switch; no stop question allows the stop.
  bool ConfirmSwitch(UiPage from, UiPage to) const;
  bool ConfirmStop(UiPage page) const;

  PageStates& pages_;
  HostServices& services_;
  ScanControl* scan_ = nullptr;
  VirusControl* virus_ = nullptr;
  PageSessions& sessions_;
  ReportBuilder& builder_;
  const HostQuestions& questions_;
};

}  // namespace sarnovel::content
