// The virus page's flow: its engine, its database hand-off and its panel.
#include "app/content/virus_flow.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/content/flow_texts.h"
#include "app/content/report_binder.h"
#include "app/content/report_build.h"
#include "app/content/virus_db_texts.h"
#include "app/content/virus_worker_config.h"
#include "app/foundation/base/diagnostic_log.h"
#include "app/online/analytics_tracker.h"
#include "app/virus/system_db_refusal_text.h"
#include "app/virus/system_virus_db.h"
#include "kit/window/swindow.h"

namespace sarnovel::content {
namespace {

constexpr std::u16string_view kEngineStarting = u"正在启动病毒检测引擎，首次加载可能需要一些时间…";
constexpr std::u16string_view kEngineReady = u"ClamAV 已就绪。";
// The hint before the sessions look at the database: a download comes first from a service.
constexpr std::u16string_view kFirstHint = u"首次需联网下载病毒库；完成后可「检测引擎」预热。";

using virus::NativeVirusState;

// The states in which a finished or idle page may be left for an automatic scan. A page in another
// state, such as Scanning, keeps the user where they are when the engine becomes ready.
bool IsResultState(UiPageState state) {
  return state == UiPageState::Start || state == UiPageState::Report || state == UiPageState::CleanComplete ||
         state == UiPageState::FoundNothing;
}

bool OnVirusStart(const UiPageStateMachine& state) {
  return state.current == UiPage::Virus && state.CurrentState() == UiPageState::Start;
}

// A null widget is ignored, so callers can pass a failed lookup straight in, and equal text is not
// set a second time.
void SetTextOf(SOUI::SWindow* widget, const std::u16string& text) {
  if (widget && widget->GetWindowText() != text) widget->SetWindowText(text);
}

}  // namespace

// The members are built in declaration order: env_ before source_, and source_ before panel_hint_,
// which reads source_.from_service. The environment, the interfaces and request_database are kept
// as references, so they must outlive the flow.
VirusFlow::VirusFlow(const Environment& env, HostServices& services, VirusEngine& engine, PageStates& pages,
                     ScanControl& scan, ReportControl& reports, const std::function<void(bool force)>& request_database,
                     uint64_t stall_timeout_ms)
    : env_(env),
      services_(services),
      engine_(engine),
      pages_(pages),
      scan_(scan),
      reports_(reports),
      request_database_(request_database),
      stall_timeout_ms_(stall_timeout_ms),
      // Without a service the start-up looks at the system's database; nothing is downloaded.
      source_(virus::ResolveVirusDbSource(env_)),
      panel_hint_(source_.from_service ? kFirstHint : u"正在检查病毒库更新…") {}

// The type is left at its default, which callers rely on being kVirusDbNotInstalled. The message
// is filled just for a system folder, from a judgement made at the time of the call.
virus::VirusDbStatus VirusFlow::NotInstalled() const {
  virus::VirusDbStatus status;
  if (!source_.from_service) {
    status.message = virus::SystemDbRefusalMessage(virus::JudgeSystemVirusDbFolder(source_.system_folder),
                                                   source_.system_folder, Translate);
  }
  return status;
}

// The function object is tested at each call. False lets the caller fall back to something else,
// such as a status message or a plain engine start.
bool VirusFlow::AskForDatabase(bool force) {
  if (!request_database_) return false;
  request_database_(force);
  return true;
}

// pending_scan_ is left as it is, so a scan asked for before the sessions were remade can still
// start once the new engine reports ready.
void VirusFlow::SessionsReset() {
  engine_ready_ = false;
  engine_error_.clear();
}

// auto_scan can set the pending scan but not clear one. Without a valid database the hint and tip
// are stored but not drawn, and no download is asked for here.
void VirusFlow::SessionsEnabled(bool auto_scan) {
  if (auto_scan) pending_scan_ = true;
  if (IsActiveVirusDbDirValid(env_)) {
    db_status_.type = virus::kVirusDbReady;
    db_status_.message.clear();
    if (pending_scan_ || OnVirusStart(pages_.state())) StartEngine();
  } else {
    db_status_ = NotInstalled();
    SetHint(VirusDbNotInstalledText(source_), db_status_.message);
  }
}

// Leaving for another page drops the pending scan, so an engine that becomes ready later does not
// pull the user back to the virus page.
void VirusFlow::PageEntered(UiPage page) {
  if (page != UiPage::Virus) {
    pending_scan_ = false;
  } else if (pending_scan_ || pages_.state().CurrentState() == UiPageState::Start) {
    StartEngine();
  }
}

virus::NativeVirusWorkerConfig VirusFlow::WorkerConfig() const {
  return BuildVirusWorkerConfig(env_, stall_timeout_ms_);
}

// The checks run from the outermost obstacle inwards: install, database, engine. A scan refused
// during an install is not made pending here, whereas the other two refusals remember it.
bool VirusFlow::ScanAllowed() {
  if (install_in_progress_) {
    services_.SetStatusText(u"正在安装病毒库…");
    return false;
  }
  if (!IsActiveVirusDbDirValid(env_)) {
    // Set before the database is asked for, because OnDatabaseStatus reads the flag to decide
    // whether to start the engine or to say on the status line where no database was found.
    pending_scan_ = true;
    UpdateDatabasePanel(NotInstalled());
    services_.SetStatusMessage(VirusDbTextShown(VirusDbNotInstalledText(source_), source_));
    AskForDatabase(false);
    return false;
  }
  if (!engine_.EngineReady()) {
    pending_scan_ = true;
    // Written before StartEngine, which can report a failure at once through OnEngineUpdate; that
    // text then replaces this one instead of being overwritten by it.
    services_.SetStatusText(kEngineStarting);
    StartEngine();
    return false;
  }
  return true;
}

// True means that the engine is ready or on its way, false that it was not started. Nothing starts
// during an install, since the session is suspended while the database files are replaced.
bool VirusFlow::StartEngine() {
  if (install_in_progress_ || !engine_.HasEngine() || !IsActiveVirusDbDirValid(env_)) return false;
  db_status_.type = virus::kVirusDbReady;
  db_status_.message.clear();
  // A ready engine is not started again. Its status goes through OnEngineUpdate as if it had just
  // arrived, which is what starts a pending scan in this case.
  if (engine_.EngineReady()) {
    OnEngineUpdate(engine_.EngineStatus());
    return true;
  }
  // A start is already under way, so the panel is redrawn and no second start is made.
  if (engine_.EngineStatus().state == NativeVirusState::Initializing) {
    SetHint(kEngineStarting);
    ShowEngineHint();
    UpdateEnginePanel();
    return true;
  }
  engine_ready_ = false;
  engine_error_.clear();
  SetHint(kEngineStarting);
  ShowEngineHint();
  UpdateEnginePanel();
  // The callback captures this, so the flow must still exist whenever the engine delivers an
  // update.
  if (!engine_.StartEngine([this](const virus::NativeVirusUpdate& update) { OnEngineUpdate(update); })) {
    OnEngineUpdate(engine_.EngineStatus());
    return false;
  }
  return true;
}

void VirusFlow::OnEngineUpdate(const virus::NativeVirusUpdate& update) {
  analytics::Tracker* const tracker = services_.tracker();
  if (services_.shutting_down()) return;
  switch (update.state) {
    case NativeVirusState::Ready:
      engine_ready_ = true;
      engine_error_.clear();
      db_status_.type = virus::kVirusDbReady;
      db_status_.message.clear();
      SetHint(kEngineReady);
      services_.SetStatusText(u"ClamAV 引擎已就绪。");
      services_.WriteUiProbe();  // a reader waits for the engine as for any other step
      // The flag is cleared before the scan is started, so a second Ready update cannot start the
      // same scan twice.
      if (pending_scan_) {
        pending_scan_ = false;
        if (!services_.shutting_down() && engine_.ready()) {
          bool go_on = true;
          // From another page the switch comes first, and just from a settled state. For example,
          // Junk at Report moves to Virus and scans if Virus is at Start, while Junk at Scanning
          // stays put and the request is dropped.
          if (pages_.state().current != UiPage::Virus) {
            go_on = IsResultState(pages_.state().CurrentState());
            if (go_on) {
              UiPageStateMachine next = pages_.state();
              next.current = UiPage::Virus;
              go_on = pages_.CommitPageState(next);
              if (go_on && tracker) tracker->TrackFeaturePageView(int(UiPage::Virus), "auto_scan");
            }
          }
          if (go_on && pages_.state().current == UiPage::Virus && pages_.state().CurrentState() == UiPageState::Start) {
            scan_.StartScan(UiPageEvent::StartScan, "auto_scan");
          }
        }
      }
      break;
    case NativeVirusState::Initializing:
      engine_ready_ = false;
      engine_error_.clear();
      SetHint(kEngineStarting);
      break;
    case NativeVirusState::Failed: {
      engine_ready_ = false;
      // The request is forgotten, so a later successful retry does not start a scan the user no
      // longer expects; an Initializing update, by contrast, keeps it.
      pending_scan_ = false;
      engine_error_ = update.errorMessage;
      // The engine's own words (libclamav's, in English) follow the page's sentence.
      std::u16string tip = VirusDbTextShown(VirusEngineFailedText(source_), source_);
      if (!engine_error_.empty()) tip += u"\n" + engine_error_;
      SetHint(VirusEngineFailedText(source_), std::move(tip));
      services_.SetStatusText(VirusEngineFailedText(source_));
      services_.WriteUiProbe();
      break;
    }
    default:
      break;
  }
  // The page is read again after the switch, because the automatic scan above may have changed the
  // page or its state.
  if (pages_.state().current == UiPage::Virus && pages_.state().CurrentState() == UiPageState::Start) {
    ShowEngineHint();
    UpdateEnginePanel();
  }
}

void VirusFlow::CheckEngine() {
  analytics::Tracker* const tracker = services_.tracker();
  if (services_.shutting_down() || !engine_.ready() || !engine_.HasEngine() ||
      pages_.state().current != UiPage::Virus || pages_.state().CurrentState() != UiPageState::Start) {
    return;
  }
  if (tracker) tracker->TrackRetryClick(int(UiPage::Virus));
  if (IsActiveVirusDbDirValid(env_)) {
    // Files the engine could not load stay "valid" by their look; restarting on them would fail
    // again, so the retry fetches the database anew.
    const virus::NativeVirusUpdate status = engine_.EngineStatus();
    // With nothing installed to ask, AskForDatabase returns false and the retry falls through to
    // an ordinary engine start.
    if (status.state == NativeVirusState::Failed && status.errorCode == u"engine_init" && AskForDatabase(true)) {
      return;
    }
    StartEngine();
    return;
  }
  UpdateDatabasePanel(NotInstalled());
  if (!AskForDatabase(false)) {
    services_.SetStatusMessage(VirusDbTextShown(VirusDbNotInstalledText(source_), source_));
  }
}

// True is a promise that the engine is suspended. A repeated call during an install returns true
// without suspending again, and a running virus scan or a busy virus page refuses the hand-off.
bool VirusFlow::BeginDatabaseInstall() {
  if (services_.shutting_down() || !engine_.ready() || !engine_.HasEngine()) return false;
  if (install_in_progress_) return true;
  if (engine_.VirusBusy()) return false;
  if (pages_.state().current == UiPage::Virus && services_.IsBusy()) return false;
  // Suspending comes last because it is the one check with an effect: a refusal above leaves the
  // engine running and the flags untouched.
  if (!engine_.SuspendEngine()) return false;
  install_in_progress_ = true;
  engine_ready_ = false;
  engine_error_.clear();
  return true;
}

void VirusFlow::OnDatabaseStatus(const virus::VirusDbStatus& status) {
  if (services_.shutting_down()) return;
  // The page names what the run read, even when the settings changed since.
  if (status.source) source_ = *status.source;
  bool restored = false;
  // Ready and Failed end an install; progress types pass straight to the panel. Failure also needs
  // the session restored, since BeginDatabaseInstall suspended it.
  if (install_in_progress_ && (status.type == virus::kVirusDbReady || status.type == virus::kVirusDbFailed)) {
    if (status.type == virus::kVirusDbFailed) {
      WriteDiagnosticLog(0, "sessions.restore_requested", "reason=database_activation_failed");
    }
    if (!engine_.ReconfigureEngine(WorkerConfig())) {
      virus::VirusDbStatus failed = status;
      failed.type = virus::kVirusDbFailed;
      failed.message = VirusDbTextShown(VirusEngineFailedText(source_), source_);
      UpdateDatabasePanel(failed);
      return;
    }
    // Cleared before the restart further down, because StartEngine refuses while the flag is set.
    install_in_progress_ = false;
    restored = true;
  }
  UpdateDatabasePanel(status);
  // The scan that asked for the database says where this run found none.
  if (status.type == virus::kVirusDbNotInstalled && status.source && pending_scan_) {
    services_.SetStatusMessage(VirusDbTextShown(VirusDbNotInstalledText(source_), source_));
  }
  // A failed install also gets here through restored: if the folder still holds a valid database,
  // the engine starts on it. The panel was updated first, so the starting hint replaces the
  // failure hint.
  if ((status.type == virus::kVirusDbReady || restored) && engine_.ready() && engine_.HasEngine()) {
    const bool wanted = pending_scan_ || (pages_.state().current == UiPage::Virus &&
                                          pages_.state().CurrentState() == UiPageState::Start);
    // After a restore, a virus report still held brings the engine back even when the page is not
    // at Start and no scan is pending.
    const bool report_rows = reports_.binder() && reports_.binder()->HasReport(UiPage::Virus);
    if ((wanted || (restored && report_rows)) && IsActiveVirusDbDirValid(env_)) StartEngine();
  }
}

void VirusFlow::SetHint(std::u16string_view hint, std::u16string tip) {
  panel_hint_ = hint;
  panel_tip_ = std::move(tip);
}

// panel_hint_ keeps its %s marker; the folder is put in and fitted for the widget at each drawing,
// so a later refit starts from the full hint.
void VirusFlow::ShowEngineHint() {
  SOUI::SWindow* status = services_.FindInRoot(u"engine_status");
  SetTextOf(status, VirusDbTextFitted(panel_hint_, source_, status));
}

void VirusFlow::RefitEngineHint() {
  // The downloading hint has no %s, so a refit does not wipe the percentage that
  // UpdateDatabasePanel added to the line.
  if (OnVirusStart(pages_.state()) && panel_hint_.find(u"%s") != std::u16string::npos) ShowEngineHint();
}

void VirusFlow::UpdateDatabasePanel(const virus::VirusDbStatus& status) {
  db_status_ = status;
  switch (status.type) {
    case virus::kVirusDbNotInstalled:
      SetHint(VirusDbNotInstalledText(source_), status.message);
      break;
    case virus::kVirusDbChecking:
      SetHint(u"正在检查病毒库更新…", status.message);
      break;
    case virus::kVirusDbDownloading:
      SetHint(u"正在下载病毒库…", status.message);
      break;
    case virus::kVirusDbInstalling:
      SetHint(u"正在安装病毒库…", status.message);
      break;
    case virus::kVirusDbReady:
      SetHint(engine_ready_ ? u"ClamAV 已就绪。" : u"病毒库已就绪，正在启动检测引擎…", status.message);
      break;
    case virus::kVirusDbFailed:
      SetHint(VirusDbFailedText(source_), status.message);
      break;
    default:
      break;  // an unknown type leaves the hint as it was
  }
  // Off the virus Start page the status, hint and tip are still stored, but no widget is touched.
  if (!OnVirusStart(pages_.state())) return;
  SOUI::SWindow* hint = services_.FindInRoot(u"engine_status");
  std::u16string text = VirusDbTextFitted(panel_hint_, source_, hint);
  if (status.type == virus::kVirusDbDownloading) {
    // An unknown total of 0 shows no percentage and avoids the division. Otherwise the fraction is
    // cut, not rounded: 2 of 3 gives 66%. A negative result becomes 0 before the unsigned
    // conversion.
    if (status.total > 0) {
      const auto percent = int64_t(double(status.current) / double(status.total) * 100.0);
      text += u" " + NumberText(uint64_t(std::max<int64_t>(percent, 0))) + u"%";
    }
    if (!status.message.empty()) text += u" " + status.message;
  }
  SetTextOf(hint, text);
  UpdateEnginePanel();
}

// Combines the last database status with the engine's live status rather than engine_ready_, so
// both must be current when this is called.
void VirusFlow::UpdateEnginePanel() {
  const int32_t type = db_status_.type;
  const bool valid = IsActiveVirusDbDirValid(env_);
  const virus::NativeVirusState session_state = engine_.EngineStatus().state;
  const bool ready = valid && engine_.EngineReady();
  const bool busy =
      type == virus::kVirusDbChecking || type == virus::kVirusDbDownloading || type == virus::kVirusDbInstalling;
  const bool starting = session_state == virus::NativeVirusState::Initializing;
  const bool error = type == virus::kVirusDbFailed || session_state == virus::NativeVirusState::Failed;

  if (SOUI::SWindow* dot = services_.FindInRoot(u"virus_db_state_dot")) {
    // The first match wins: ready, error, busy, pending. A failed update over a database whose
    // engine is still ready therefore keeps the ready dot.
    dot->SetAttribute(u"skin", ready              ? u"skin_virus_state_ready"
                               : error            ? u"skin_virus_state_error"
                               : busy || starting ? u"skin_virus_state_busy"
                                                  : u"skin_virus_state_pending");
    dot->Invalidate();
  }
  if (SOUI::SWindow* check = services_.FindInRoot(u"button_check_engine")) {
    // The label is held as a bare pointer, so the view from VirusDbFetchLabel must end in a null
    // character and its text must outlive this block.
    const char16_t* label = valid ? (ready   ? u"已就绪"
                                     : error ? u"重试"
                                             : u"检测引擎")
                                  : (type == virus::kVirusDbFailed ? u"重试" : VirusDbFetchLabel(source_).data());
    SetTextOf(check, Translate(label));
    check->EnableWindow(!busy && !starting && !ready, true);
  }
  if (SOUI::SWindow* scan = services_.FindInRoot(u"button_scan"))
    scan->EnableWindow(engine_.ready() && ready && !busy, true);
  // The tool tip reaches the widget here, not in ShowEngineHint, so a change made with SetHint
  // needs this call as well to be seen in full.
  if (SOUI::SWindow* hint = services_.FindInRoot(u"engine_status")) {
    hint->SetToolTipText(panel_tip_);
  }
  if (SOUI::SWindow* progress = services_.FindInRoot(u"virus_db_progress")) {
    if (type == virus::kVirusDbDownloading || type == virus::kVirusDbInstalling) {
      int64_t value = 0;
      if (type == virus::kVirusDbInstalling) {
        value = 1000;
      } else if (db_status_.total > 0) {
        // The bar counts in thousandths: 512 of 2048 gives 250. Clamping to 0..1000 keeps a
        // negative or excessive count off the bar; an unknown total leaves it at 0, and installing
        // shows it full.
        value = std::clamp<int64_t>(int64_t(double(db_status_.current) / double(db_status_.total) * 1000.0), 0, 1000);
      }
      progress->SetAttribute(u"value", NumberText(uint64_t(value)));
      progress->SetVisible(true, true);
    } else {
      progress->SetVisible(false, true);
    }
  }
}

}  // namespace sarnovel::content
