// Moving between the four modules and the stop button.
#include "app/content/module_switch.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "app/content/page_host.h"
#include "app/content/page_scan.h"
#include "app/online/analytics_tracker.h"
#include "app/sessions/session_set.h"
#include "app/virus/native_virus_session.h"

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

bool Running(UiPageState state) {
  return state == UiPageState::Scanning || state == UiPageState::GenerateReport || state == UiPageState::Cleaning;
}

// The session ends a scan by itself once its worker has been silent for the stall limit, so
// this wait is bounded even when the worker never answers the cancel.
void WaitForVirusScanEnd(const virus::NativeVirusSession& session) {
  while (session.IsScanning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
  if (analytics::Tracker* tracker = services_.tracker())
    tracker->TrackSidebarItemClick(FeatureName(target), int(pages_.state().current));
  if (target == pages_.state().current) return true;
  if (scan_.cancel_pending()) {
    services_.SetStatusText(u"正在停止扫描，请稍候再切换模块。");
    services_.WriteUiProbe();
    return false;
  }
  if (services_.IsBusy() && Running(pages_.state().CurrentState())) {
    if (!ConfirmSwitch(pages_.state().current, target)) {
      services_.SetStatusText(u"已继续当前任务。");
      return false;
    }
    if (services_.shutting_down()) return false;
    InterruptCurrentTask();
  }
  if (IsValidPage(target) && IsSettledState(pages_.state().CurrentState())) {
    UiPageStateMachine next = pages_.state();
    next.current = target;
    if (!pages_.CommitPageState(next)) return false;
    if (analytics::Tracker* tracker = services_.tracker()) tracker->TrackFeaturePageView(int(target), "sidebar");
    virus_.PageEntered(target);
    return true;
  }
  services_.SetStatusText(u"当前操作进行中，暂时无法切换模块。");
  return false;
}

void ModuleSwitch::InterruptCurrentTask() {
  const uint64_t epoch = services_.AbandonOperation();
  services_.SetStatusText(u"正在中断当前任务…");
  if (sessions::NativeSessionSet* set = services_.session_set()) {
    sessions::CancelAllSessions(*set);
    for (uint32_t module = 0; module < 3; ++module) {
      try {
        if (sessions::NativeCleanSession* clean = sessions::GetCleanSession(*set, module)) clean->Join();
        if (sessions::NativeScanSession* scan = sessions::GetScanSession(*set, module)) scan->Join();
      } catch (const std::system_error&) {
        // Only a session's own thread is refused a join; the UI thread never is.
      }
    }
  }
  if (virus::NativeVirusSession* virus = services_.virus_session()) {
    virus->CancelClean();
    virus->CancelScan();
    virus->JoinClean();
    WaitForVirusScanEnd(*virus);
  }
  builder_.JoinQuietly();
  builder_.Release();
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
  if (!services_.sessions_ready()) {
    pages_.ApplyPageEvent(UiPageEvent::Cancel);
    return;
  }
  const UiPage page = pages_.state().current;
  switch (pages_.state().CurrentState()) {
    case UiPageState::Cleaning:
      if (page == UiPage::Virus) {
        if (virus::NativeVirusSession* virus = services_.virus_session()) virus->CancelClean();
      } else if (sessions::NativeSessionSet* set = services_.session_set()) {
        if (sessions::NativeCleanSession* clean = sessions::GetCleanSession(*set, uint32_t(page))) {
          clean->Cancel();
        }
      }
      services_.SetStatusText(u"正在停止清理…");
      return;
    case UiPageState::Scanning:
      if (scan_.cancel_pending()) {
        services_.SetStatusText(u"正在停止扫描…");
        services_.WriteUiProbe();
        return;
      }
      if (!ConfirmStop(page)) return;
      if (analytics::Tracker* tracker = services_.tracker())
        tracker->TrackScanCancelClick(services_.CurrentIdentity().epoch);
      scan_.CancelScan();
      return;
    case UiPageState::GenerateReport: {
      if (!ConfirmStop(page)) return;
      const uint64_t epoch = services_.CurrentIdentity().epoch;
      if (analytics::Tracker* tracker = services_.tracker()) tracker->TrackScanCancelClick(epoch);
      services_.AbandonOperation();
      CancelPageScan(page, services_.session_set(), services_.virus_session());
      builder_.JoinQuietly();
      builder_.Release();
      if (analytics::Tracker* tracker = services_.tracker()) tracker->TrackScanCancelResult(epoch, "cancelled", "");
      if (pages_.ApplyPageEvent(UiPageEvent::Cancel) && pages_.state().CurrentState() == UiPageState::Start) {
        services_.SetStatusText(u"扫描已取消。");
      }
      return;
    }
    default:
      pages_.ApplyPageEvent(UiPageEvent::Cancel);
      return;
  }
}

}  // namespace sarnovel::content
