// Moving between the four modules and the stop button. A page whose scan, report build or
// clean still runs is left only after the user confirms; its work is then cancelled and joined
// on the UI thread, with the epoch raised first so that nothing the stopped threads posted
// reaches a page.
#include <chrono>
#include <system_error>
#include <thread>

#include "app/content/content_host_impl.h"
#include "app/online/analytics_tracker.h"

namespace sarnovel::content {
namespace {

bool ValidPage(UiPage page) { return int(page) >= 0 && int(page) < kPageCount; }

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

bool Settled(UiPageState state) {
  return state == UiPageState::Start || state == UiPageState::Report || state == UiPageState::CleanComplete ||
         state == UiPageState::FoundNothing;
}

bool Running(UiPageState state) {
  return state == UiPageState::Scanning || state == UiPageState::GenerateReport || state == UiPageState::Cleaning;
}

// The session ends a scan by itself once its worker has been silent for the stall limit, so
// this wait is bounded even when the worker never answers the cancel.
void WaitForVirusScanEnd(const virus::NativeVirusSession& session) {
  while (session.IsScanning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void JoinQuietly(std::thread& thread) {
  if (!thread.joinable() || thread.get_id() == std::this_thread::get_id()) return;
  try {
    thread.join();
  } catch (const std::system_error&) {
  }
}

}  // namespace

bool SarnovelContentHostImpl::SwitchModule(UiPage target) {
  if (shutting_down_.load()) return false;
  if (tracker_) tracker_->TrackSidebarItemClick(FeatureName(target), int(page_state().current));
  if (target == page_state().current) return true;
  if (scan_.cancel_pending()) {
    SetStatusText(u"正在停止扫描，请稍候再切换模块。");
    WriteUiProbe();
    return false;
  }
  if (IsBusy() && Running(page_state().CurrentState())) {
    if (!ConfirmModuleSwitch || !ConfirmModuleSwitch(page_state().current, target)) {
      SetStatusText(u"已继续当前任务。");
      return false;
    }
    if (shutting_down_.load()) return false;
    InterruptCurrentTask();
  }
  if (ValidPage(target) && Settled(page_state().CurrentState())) {
    UiPageStateMachine next = page_state();
    next.current = target;
    if (!CommitPageState(next)) return false;
    if (tracker_) tracker_->TrackFeaturePageView(int(target), "sidebar");
    virus_.PageEntered(target);
    return true;
  }
  SetStatusText(u"当前操作进行中，暂时无法切换模块。");
  return false;
}

void SarnovelContentHostImpl::InterruptCurrentTask() {
  const uint64_t epoch = epoch_.fetch_add(1);
  SetStatusText(u"正在中断当前任务…");
  if (session_set_) {
    sessions::CancelAllSessions(*session_set_);
    for (uint32_t module = 0; module < 3; ++module) {
      try {
        if (sessions::NativeCleanSession* clean = sessions::GetCleanSession(*session_set_, module)) clean->Join();
        if (sessions::NativeScanSession* scan = sessions::GetScanSession(*session_set_, module)) scan->Join();
      } catch (const std::system_error&) {
        // Only a session's own thread is refused a join; the UI thread never is.
      }
    }
  }
  if (virus_session_) {
    virus_session_->CancelClean();
    virus_session_->CancelScan();
    virus_session_->JoinClean();
    WaitForVirusScanEnd(*virus_session_);
  }
  JoinQuietly(report_builder_);
  report_building_ = false;
  if (tracker_) {
    tracker_->TrackScanCancelResult(epoch, "cancelled", "");
    tracker_->TrackActionInterrupt(epoch, "navigation");
  }
  // A clean goes back to Start as well: its report is out of date once the clean was cut off.
  UiPageStateMachine next = page_state();
  next.states[size_t(next.current)] = UiPageState::Start;
  CommitPageState(next);
}

void SarnovelContentHostImpl::StopCurrentTask() {
  if (!sessions_ready_) {
    ApplyPageEvent(UiPageEvent::Cancel);
    return;
  }
  const UiPage page = page_state().current;
  switch (page_state().CurrentState()) {
    case UiPageState::Cleaning:
      if (page == UiPage::Virus) {
        if (virus_session_) virus_session_->CancelClean();
      } else if (session_set_) {
        if (sessions::NativeCleanSession* clean = sessions::GetCleanSession(*session_set_, uint32_t(page))) {
          clean->Cancel();
        }
      }
      SetStatusText(u"正在停止清理…");
      return;
    case UiPageState::Scanning:
      if (scan_.cancel_pending()) {
        SetStatusText(u"正在停止扫描…");
        WriteUiProbe();
        return;
      }
      if (ConfirmStopScan && !ConfirmStopScan(page)) return;
      if (tracker_) tracker_->TrackScanCancelClick(epoch_.load());
      CancelScan();
      return;
    case UiPageState::GenerateReport: {
      if (ConfirmStopScan && !ConfirmStopScan(page)) return;
      const uint64_t epoch = epoch_.load();
      if (tracker_) tracker_->TrackScanCancelClick(epoch);
      epoch_.fetch_add(1);
      if (page == UiPage::Virus) {
        if (virus_session_) virus_session_->CancelScan();
      } else if (session_set_) {
        if (sessions::NativeScanSession* scan = sessions::GetScanSession(*session_set_, uint32_t(page))) {
          scan->Cancel();
        }
      }
      JoinQuietly(report_builder_);
      report_building_ = false;
      if (tracker_) tracker_->TrackScanCancelResult(epoch, "cancelled", "");
      if (ApplyPageEvent(UiPageEvent::Cancel) && page_state().CurrentState() == UiPageState::Start) {
        SetStatusText(u"扫描已取消。");
      }
      return;
    }
    default:
      ApplyPageEvent(UiPageEvent::Cancel);
      return;
  }
}

}  // namespace sarnovel::content
