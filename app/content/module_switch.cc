// Moving between the four modules and the stop button.
#include "app/content/module_switch.h"

#include "app/online/analytics_tracker.h"

namespace sarnovel::content {
namespace {

std::string FeatureName(UiPage page) {
  switch (page) {
    case UiPage::Junk:
      return "junk_files";
    case UiPage::Large:
      return "large_files";
    case UiPage::Duplicate:
      return "duplicate_files";
    case UiPage::Virus:
      return "virus_scan";
  }
  return "unknown";
}

// The states in which leaving a page would cut work off, and so need the switch question first.
bool Running(UiPageState state) {
  return state == UiPageState::Scanning || state == UiPageState::GenerateReport || state == UiPageState::Cleaning;
}

}  // namespace

bool ModuleSwitch::ConfirmSwitch(UiPage from, UiPage to) const {
  return questions_.confirm_module_switch && questions_.confirm_module_switch(from, to);
}

bool ModuleSwitch::ConfirmStop(UiPage page) const {
  return !questions_.confirm_stop_scan || questions_.confirm_stop_scan(page);
}

bool ModuleSwitch::SwitchModule(UiPage target) {
  if (services_.shutting_down()) return false;
  // The click is tracked before any of the checks below, so clicks on the current page and refused
  // switches are counted as well.
  if (analytics::Tracker* tracker = services_.tracker())
    tracker->TrackSidebarItemClick(FeatureName(target), int(pages_.state().current));
  if (target == pages_.state().current) return true;
  // A cancelled scan that has not ended yet still holds the page, so the switch is refused without
  // asking the user again.
  if (scan_->cancel_pending()) {
    services_.SetStatusText(u"正在停止扫描，请稍候再切换模块。");
    services_.WriteUiProbe();
    return false;
  }
  // Being busy is not enough: IsBusy also covers work outside the current page's state. Only a
  // current page that is itself running is asked about and interrupted.
  if (services_.IsBusy() && Running(pages_.state().CurrentState())) {
    if (!ConfirmSwitch(pages_.state().current, target)) {
      services_.SetStatusText(u"已继续当前任务。");
      return false;
    }
    // Shutdown may have begun while the question was open, so the flag is read again before any
    // work is cut off.
    if (services_.shutting_down()) return false;
    InterruptCurrentTask();
  }
  // An interrupted page was put back to Start just above and passes here. If that commit failed,
  // the page is still in its running state and the switch is refused.
  if (IsValidPage(target) && IsSettledState(pages_.state().CurrentState())) {
    // The change is made on a copy and committed whole, so the other pages keep their states, and
    // a failed commit leaves the current page in place with no page view tracked.
    UiPageStateMachine next = pages_.state();
    next.current = target;
    if (!pages_.CommitPageState(next)) return false;
    if (analytics::Tracker* tracker = services_.tracker()) tracker->TrackFeaturePageView(int(target), "sidebar");
    virus_->PageEntered(target);
    return true;
  }
  services_.SetStatusText(u"当前操作进行中，暂时无法切换模块。");
  return false;
}

void ModuleSwitch::InterruptCurrentTask() {
  // The ended epoch is kept because both tracker calls below must name the operation that was
  // interrupted, not the one that is current afterwards.
  const uint64_t epoch = services_.AbandonOperation();
  services_.SetStatusText(u"正在中断当前任务…");
  sessions_.Interrupt();
  builder_.CutOff();
  if (analytics::Tracker* tracker = services_.tracker()) {
    tracker->TrackScanCancelResult(epoch, "cancelled", "");
    tracker->TrackActionInterrupt(epoch, "navigation");
  }
  // A clean goes back to Start as well: its report is out of date once the clean was cut off.
  UiPageStateMachine next = pages_.state();
  next.states[size_t(next.current)] = UiPageState::Start;
  pages_.CommitPageState(next);
}

void ModuleSwitch::StopCurrentTask() {
  // Without sessions there is no work to cancel, so the button is just a page event.
  if (!sessions_.ready()) {
    pages_.ApplyPageEvent(UiPageEvent::Cancel);
    return;
  }
  const UiPage page = pages_.state().current;
  switch (pages_.state().CurrentState()) {
    // A clean is asked to stop without a question, and the page stays in Cleaning here.
    case UiPageState::Cleaning:
      sessions_.CancelClean(page);
      services_.SetStatusText(u"正在停止清理…");
      return;
    case UiPageState::Scanning:
      if (scan_->cancel_pending()) {
        services_.SetStatusText(u"正在停止扫描…");
        services_.WriteUiProbe();
        return;
      }
      if (!ConfirmStop(page)) return;
      if (analytics::Tracker* tracker = services_.tracker())
        tracker->TrackScanCancelClick(services_.CurrentIdentity().epoch);
      scan_->CancelScan();
      return;
    case UiPageState::GenerateReport: {
      if (!ConfirmStop(page)) return;
      // Read before AbandonOperation moves the epoch on, so that the click and the cancel result
      // are tracked under the same operation.
      const uint64_t epoch = services_.CurrentIdentity().epoch;
      if (analytics::Tracker* tracker = services_.tracker()) tracker->TrackScanCancelClick(epoch);
      services_.AbandonOperation();
      sessions_.CancelScan(page);
      builder_.CutOff();
      if (analytics::Tracker* tracker = services_.tracker()) tracker->TrackScanCancelResult(epoch, "cancelled", "");
      // The event can be accepted and still not lead to Start, so the text is shown only when the
      // page really got there.
      if (pages_.ApplyPageEvent(UiPageEvent::Cancel) && pages_.state().CurrentState() == UiPageState::Start) {
        services_.SetStatusText(u"扫描已取消。");
      }
      return;
    }
    // The remaining states have no work to stop; the state machine decides whether Cancel means
    // something there.
    default:
      pages_.ApplyPageEvent(UiPageEvent::Cancel);
      return;
  }
}

}  // namespace sarnovel::content
