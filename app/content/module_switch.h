// Moving between the four modules and the stop button. A page whose scan, report build or clean
// still runs is left only after the user confirms; its work is then cancelled and joined on the
// UI thread, with the epoch raised first so that nothing the stopped threads posted reaches a
// page. Owned by the page host; UI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <thread>

#include "app/content/operation.h"
#include "app/content/page_state.h"
#include "app/content/report_builder.h"

namespace sarnovel::analytics {
class Tracker;
}

namespace sarnovel::sessions {
class NativeSessionSet;
}

namespace sarnovel::virus {
class NativeVirusSession;
}

namespace sarnovel::content {

class PageHost;

// What switching and stop drive besides the pages: the work they cancel and join, the main
// window's questions, and the flows told of a switch.
class SwitchTarget {
 public:
  virtual ~SwitchTarget() = default;
  virtual void SetStatusText(std::u16string_view source) = 0;
  virtual void WriteUiProbe() = 0;
  virtual bool shutting_down() const = 0;
  virtual bool sessions_ready() const = 0;
  // A page runs work, a report is being built, or a session or the virus worker is busy.
  virtual bool IsBusy() const = 0;
  virtual bool scan_cancel_pending() const = 0;
  virtual bool CancelScan() = 0;
  // The main window's questions: no switch question refuses the switch, no stop question allows
  // the stop.
  virtual bool ConfirmSwitch(UiPage from, UiPage to) = 0;
  virtual bool ConfirmStop(UiPage page) = 0;
  // `page` became the current page by a switch.
  virtual void PageSwitched(UiPage page) = 0;
  virtual NativeUiOperationIdentity CurrentIdentity() const = 0;
  // Raises the operation epoch, so nothing under the old one is current; returns the old one.
  virtual uint64_t EndEpoch() = 0;
  virtual ReportBuilder& report_builder() = 0;
  // Null before the sessions are enabled.
  virtual sessions::NativeSessionSet* session_set() = 0;
  virtual virus::NativeVirusSession* virus_session() = 0;
  virtual analytics::Tracker* tracker() = 0;
};

class ModuleSwitch {
 public:
  // `pages`: the page host that owns this switch, whose state it reads and commits.
  ModuleSwitch(PageHost& pages, SwitchTarget& target) : pages_(pages), target_(target) {}

  // True when `target` is the current page afterwards. A busy page is left only after the
  // switch question; its work is then cancelled and joined before this returns.
  bool SwitchModule(UiPage target);
  void StopCurrentTask();

 private:
  void InterruptCurrentTask();

  PageHost& pages_;
  SwitchTarget& target_;
};

}  // namespace sarnovel::content
