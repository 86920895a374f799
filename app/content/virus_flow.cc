// The virus page's flow: the engine started once a valid database is installed, a scan asked
// for early started by itself when the engine reports ready, the threat scan and removal, and
// the virus session suspended while the downloader replaces the database and restored after.
#include <string>

#include "app/content/content_host_impl.h"
#include "app/content/flow_texts.h"
#include "app/content/report_build.h"
#include "app/content/virus_db_texts.h"
#include "app/content/virus_worker_config.h"
#include "app/foundation/diagnostic_log.h"
#include "app/online/analytics_tracker.h"

namespace sarnovel::content {
namespace {

constexpr std::u16string_view kEngineStarting = u"正在启动病毒检测引擎，首次加载可能需要一些时间…";
constexpr std::u16string_view kEngineReady = u"ClamAV 已就绪。";

using virus::NativeVirusState;

bool IsResultState(UiPageState state) {
  return state == UiPageState::Start || state == UiPageState::Report || state == UiPageState::CleanComplete ||
         state == UiPageState::FoundNothing;
}

}  // namespace

virus::NativeVirusWorkerConfig SarnovelContentHostImpl::VirusWorkerConfig() const {
  return BuildVirusWorkerConfig(env_, virus_stall_timeout_ms_);
}

bool SarnovelContentHostImpl::VirusScanAllowed() {
  if (install_in_progress_) {
    SetStatusText(u"正在安装病毒库…");
    return false;
  }
  if (!IsActiveVirusDbDirValid(env_)) {
    pending_virus_scan_ = true;
    UpdateVirusDatabasePanel(virus::VirusDbStatus{});
    SetStatusText(VirusDbNotInstalledText());
    if (RequestVirusDatabase) RequestVirusDatabase(false);
    return false;
  }
  if (!virus_session_ || !virus_session_->IsReady()) {
    pending_virus_scan_ = true;
    SetStatusText(kEngineStarting);
    StartVirusEngine();
    return false;
  }
  return true;
}

bool SarnovelContentHostImpl::StartVirusEngine() {
  if (install_in_progress_ || !virus_session_ || !IsActiveVirusDbDirValid(env_)) return false;
  virus_db_status_.type = virus::kVirusDbReady;
  virus_db_status_.message.clear();
  if (virus_session_->IsReady()) {
    OnVirusEngineUpdate(virus_session_->GetStatus());
    return true;
  }
  if (virus_session_->GetStatus().state == NativeVirusState::Initializing) {
    virus_panel_hint_ = kEngineStarting;
    ShowEngineHint();
    UpdateVirusEnginePanel();
    return true;
  }
  engine_ready_ = false;
  engine_error_.clear();
  virus_panel_hint_ = kEngineStarting;
  ShowEngineHint();
  UpdateVirusEnginePanel();
  if (!virus_session_->StartEngine([this](const virus::NativeVirusUpdate& update) { OnVirusEngineUpdate(update); })) {
    OnVirusEngineUpdate(virus_session_->GetStatus());
    return false;
  }
  return true;
}

void SarnovelContentHostImpl::OnVirusEngineUpdate(const virus::NativeVirusUpdate& update) {
  if (shutting_down_.load()) return;
  switch (update.state) {
    case NativeVirusState::Ready:
      engine_ready_ = true;
      engine_error_.clear();
      virus_db_status_.type = virus::kVirusDbReady;
      virus_db_status_.message.clear();
      virus_panel_hint_ = kEngineReady;
      SetStatusText(u"ClamAV 引擎已就绪。");
      WriteUiProbe();  // a reader waits for the engine as for any other step
      if (pending_virus_scan_) {
        pending_virus_scan_ = false;
        if (!shutting_down_.load() && sessions_ready_) {
          bool go_on = true;
          if (state_.current != UiPage::Virus) {
            go_on = IsResultState(state_.CurrentState());
            if (go_on) {
              UiPageStateMachine next = state_;
              next.current = UiPage::Virus;
              go_on = CommitPageState(next);
              if (go_on && tracker_) tracker_->TrackFeaturePageView(int(UiPage::Virus), "auto_scan");
            }
          }
          if (go_on && state_.current == UiPage::Virus && state_.CurrentState() == UiPageState::Start) {
            StartScan(UiPageEvent::StartScan, "auto_scan");
          }
        }
      }
      break;
    case NativeVirusState::Initializing:
      engine_ready_ = false;
      engine_error_.clear();
      virus_panel_hint_ = kEngineStarting;
      break;
    case NativeVirusState::Failed:
      engine_ready_ = false;
      pending_virus_scan_ = false;
      engine_error_ = update.errorMessage;
      virus_panel_hint_ = VirusEngineFailedText();
      SetStatusText(VirusEngineFailedText());
      WriteUiProbe();
      break;
    default:
      break;
  }
  if (state_.current == UiPage::Virus && state_.CurrentState() == UiPageState::Start) {
    ShowEngineHint();
    UpdateVirusEnginePanel();
  }
}

bool SarnovelContentHostImpl::StartVirusScan(const NativeUiOperationIdentity& identity,
                                             const std::vector<std::u16string>& folders) {
  if (!virus_session_) return false;
  const sessions::NativeScanRequest request =
      BuildNativeScanRequest(hooks_, UiPage::Virus, folders, scan_.current_folder());
  if (!virus_session_->StartScan(request.roots, [this, identity](const virus::NativeVirusUpdate& update) {
        OnVirusScanUpdate(identity, update);
      })) {
    return false;
  }
  // The session's own updates come once the caller has recorded the scan's start; only those
  // may cancel it automatically.
  virus_scan_starting_ = true;
  OnVirusScanUpdate(identity, virus_session_->GetStatus());
  virus_scan_starting_ = false;
  return true;
}

void SarnovelContentHostImpl::OnVirusScanUpdate(const NativeUiOperationIdentity& identity,
                                                const virus::NativeVirusUpdate& update) {
  const bool current =
      !shutting_down_.load() && IsCurrent(identity) && state_.states[size_t(identity.module)] == UiPageState::Scanning;
  if (tracker_) {
    tracker_->UpdateScanCounters(identity.epoch, update.scannedFiles, update.threatCount, 0, update.threatCount);
    if (update.state == NativeVirusState::Cancelled) tracker_->TrackScanCancelResult(identity.epoch, "cancelled", "");
    if (update.state == NativeVirusState::Failed) {
      tracker_->TrackScanFail(identity.epoch, "virus_scan_failed", "virus_worker", true);
    }
    if (update.state == NativeVirusState::Completed && !current) {
      tracker_->TrackScanCancelResult(identity.epoch, "cancelled", "");
    }
  }
  if (!current) return;
  sessions::NativeScanUpdate progress;
  progress.files_visited = update.scannedFiles;
  progress.report_rows = update.threatCount;
  progress.current_path = update.currentPath;
  switch (update.state) {
    case NativeVirusState::Scanning:
      if (scan_.cancel_pending() || (!virus_scan_starting_ && probe_.AutoCancelScan(identity.epoch)) ||
          throttle_.Throttled()) {
        return;
      }
      ShowScanProgress(progress);
      SetStatusText(FormatTranslated(u"病毒扫描中：%d 个文件", {NumberText(update.scannedFiles)}));
      return;
    case NativeVirusState::Cancelled:
      OnScanCancelled(identity);
      return;
    case NativeVirusState::Completed:
      if (scan_.cancel_pending()) {
        if (tracker_) tracker_->TrackScanCancelResult(identity.epoch, "cancelled", "");
        OnScanCancelled(identity);
        return;
      }
      ShowScanProgress(progress);
      FinishNativeScan(identity, virus_session_ && !virus_session_->GetThreats().empty());
      return;
    case NativeVirusState::Failed:
      scan_.ClearCancelPending();
      ApplyPageEvent(UiPageEvent::Cancel);
      SetStatusMessage(update.errorMessage.empty() ? Translate(u"病毒扫描失败。")
                                                   : Translate(u"病毒扫描失败：") + update.errorMessage);
      WriteUiProbe();
      return;
    default:
      return;
  }
}

void SarnovelContentHostImpl::OnReportItemAction(uint64_t row_id, uint64_t epoch) {
  const auto actionable = [&]() -> const sessions::ReportItem* {
    if (shutting_down_.load() || epoch != epoch_.load() || state_.current != UiPage::Virus ||
        state_.CurrentState() != UiPageState::Report || !sessions_ready_ || !session_set_ || !virus_session_ ||
        sessions::AnySessionBusy(*session_set_) || virus_session_->IsScanning() || virus_session_->IsCleaning() ||
        !report_binder_) {
      return nullptr;
    }
    const sessions::ReportItem* item = report_binder_->VirusRow(row_id);
    return item && item->enabled && item->id != 0 && !item->path.empty() ? item : nullptr;
  };
  row_action_pending_ = false;
  const sessions::ReportItem* item = actionable();
  if (!item || !ConfirmPermanentDelete) return;
  if (tracker_) tracker_->TrackRetryClick(int(UiPage::Virus));
  if (!ConfirmPermanentDelete(item->path)) return;
  if (actionable()) StartClean(row_id);
}

void SarnovelContentHostImpl::CheckEngine() {
  if (shutting_down_.load() || !sessions_ready_ || !virus_session_ || state_.current != UiPage::Virus ||
      state_.CurrentState() != UiPageState::Start) {
    return;
  }
  if (tracker_) tracker_->TrackRetryClick(int(UiPage::Virus));
  if (IsActiveVirusDbDirValid(env_)) {
    // Files the engine could not load stay "valid" by their look; restarting on them would fail
    // again, so the retry fetches the database anew.
    const virus::NativeVirusUpdate status = virus_session_->GetStatus();
    if (status.state == NativeVirusState::Failed && status.errorCode == u"engine_init" && RequestVirusDatabase) {
      RequestVirusDatabase(true);
      return;
    }
    StartVirusEngine();
    return;
  }
  UpdateVirusDatabasePanel(virus::VirusDbStatus{});
  if (RequestVirusDatabase) {
    RequestVirusDatabase(false);
  } else {
    SetStatusText(VirusDbNotInstalledText());
  }
}

bool SarnovelContentHostImpl::BeginVirusDatabaseInstall() {
  if (shutting_down_.load() || !sessions_ready_ || !virus_session_) return false;
  if (install_in_progress_) return true;
  if (virus_session_->IsScanning() || virus_session_->IsCleaning()) return false;
  if (state_.current == UiPage::Virus && IsBusy()) return false;
  if (!virus_session_->SuspendForUpdate()) return false;
  install_in_progress_ = true;
  engine_ready_ = false;
  engine_error_.clear();
  return true;
}

void SarnovelContentHostImpl::OnVirusDatabaseStatus(const virus::VirusDbStatus& status) {
  if (shutting_down_.load()) return;
  bool restored = false;
  if (install_in_progress_ && (status.type == virus::kVirusDbReady || status.type == virus::kVirusDbFailed)) {
    if (status.type == virus::kVirusDbFailed) {
      WriteDiagnosticLog(0, "sessions.restore_requested", "reason=database_activation_failed");
    }
    if (!virus_session_ || !virus_session_->Reconfigure(VirusWorkerConfig())) {
      virus::VirusDbStatus failed = status;
      failed.type = virus::kVirusDbFailed;
      failed.message = std::u16string(VirusEngineFailedText());
      UpdateVirusDatabasePanel(failed);
      return;
    }
    install_in_progress_ = false;
    restored = true;
  }
  UpdateVirusDatabasePanel(status);
  if ((status.type == virus::kVirusDbReady || restored) && sessions_ready_ && virus_session_) {
    const bool wanted =
        pending_virus_scan_ || (state_.current == UiPage::Virus && state_.CurrentState() == UiPageState::Start);
    const bool report_rows = report_binder_ && report_binder_->HasReport(UiPage::Virus);
    if ((wanted || (restored && report_rows)) && IsActiveVirusDbDirValid(env_)) StartVirusEngine();
  }
}

}  // namespace sarnovel::content
