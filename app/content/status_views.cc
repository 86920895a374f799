// The status line every flow writes to, the virus Start page's database and engine panel, and
// the FoundNothing and CleanComplete views. Widgets a page lacks are skipped.
#include <algorithm>
#include <string>

#include "app/content/content_host_impl.h"
#include "app/content/flow_texts.h"
#include "app/content/report_build.h"
#include "app/content/virus_db_texts.h"
#include "app/content/virus_worker_config.h"
#include "app/ui/result_motion.h"
#include "kit/window/swindow.h"

namespace sarnovel::content {
namespace {

bool OnVirusStart(const UiPageStateMachine& state) {
  return state.current == UiPage::Virus && state.CurrentState() == UiPageState::Start;
}

void SetTextOf(SOUI::SWindow* widget, const std::u16string& text) {
  if (widget && widget->GetWindowText() != text) widget->SetWindowText(text);
}

}  // namespace

void SarnovelContentHostImpl::SetStatusText(std::u16string_view source) { SetStatusMessage(Translate(source)); }

void SarnovelContentHostImpl::SetStatusMessage(std::u16string_view text) {
  status_text_ = std::u16string(text);
  SOUI::SWindow* status = FindInRoot(u"status_message");
  if (!status) return;
  status->SetWindowText(status_text_);
  const UiPageState state = state_.CurrentState();
  status->SetVisible(!text.empty() && (state == UiPageState::Start || state == UiPageState::FoundNothing), true);
}

void SarnovelContentHostImpl::ShowEngineHint() {
  SetTextOf(FindInRoot(u"engine_status"), Translate(virus_panel_hint_));
}

void SarnovelContentHostImpl::UpdateVirusDatabasePanel(const virus::VirusDbStatus& status) {
  virus_db_status_ = status;
  switch (status.type) {
    case virus::kVirusDbNotInstalled:
      virus_panel_hint_ = VirusDbNotInstalledText();
      break;
    case virus::kVirusDbChecking:
      virus_panel_hint_ = u"正在检查病毒库更新…";
      break;
    case virus::kVirusDbDownloading:
      virus_panel_hint_ = u"正在下载病毒库…";
      break;
    case virus::kVirusDbInstalling:
      virus_panel_hint_ = u"正在安装病毒库…";
      break;
    case virus::kVirusDbReady:
      virus_panel_hint_ = engine_ready_ ? u"ClamAV 已就绪。" : u"病毒库已就绪，正在启动检测引擎…";
      break;
    case virus::kVirusDbFailed:
      virus_panel_hint_ = VirusDbFailedText();
      break;
    default:
      break;  // an unknown type leaves the hint as it was
  }
  if (!OnVirusStart(state_)) return;
  std::u16string text = Translate(virus_panel_hint_);
  if (status.type == virus::kVirusDbDownloading) {
    if (status.total > 0) {
      const auto percent = int64_t(double(status.current) / double(status.total) * 100.0);
      text += u" " + NumberText(uint64_t(std::max<int64_t>(percent, 0))) + u"%";
    }
    if (!status.message.empty()) text += u" " + status.message;
  }
  SetTextOf(FindInRoot(u"engine_status"), text);
  UpdateVirusEnginePanel();
}

void SarnovelContentHostImpl::UpdateVirusEnginePanel() {
  if (!root_) return;
  const int32_t type = virus_db_status_.type;
  const bool valid = IsActiveVirusDbDirValid(env_);
  const virus::NativeVirusState session_state =
      virus_session_ ? virus_session_->GetStatus().state : virus::NativeVirusState::Idle;
  const bool ready = valid && virus_session_ && virus_session_->IsReady();
  const bool busy =
      type == virus::kVirusDbChecking || type == virus::kVirusDbDownloading || type == virus::kVirusDbInstalling;
  const bool starting = session_state == virus::NativeVirusState::Initializing;
  const bool error = type == virus::kVirusDbFailed || session_state == virus::NativeVirusState::Failed;

  if (SOUI::SWindow* dot = FindInRoot(u"virus_db_state_dot")) {
    dot->SetAttribute(u"skin", ready              ? u"skin_virus_state_ready"
                               : error            ? u"skin_virus_state_error"
                               : busy || starting ? u"skin_virus_state_busy"
                                                  : u"skin_virus_state_pending");
    dot->Invalidate();
  }
  if (SOUI::SWindow* check = FindInRoot(u"button_check_engine")) {
    const char16_t* label = valid ? (ready   ? u"已就绪"
                                     : error ? u"重试"
                                             : u"检测引擎")
                                  : (type == virus::kVirusDbFailed ? u"重试" : VirusDbFetchLabel().data());
    SetTextOf(check, Translate(label));
    check->EnableWindow(!busy && !starting && !ready, true);
  }
  if (SOUI::SWindow* scan = FindInRoot(u"button_scan")) scan->EnableWindow(sessions_ready_ && ready && !busy, true);
  if (SOUI::SWindow* hint = FindInRoot(u"engine_status")) {
    hint->SetToolTipText(!engine_error_.empty() ? engine_error_ : virus_db_status_.message);
  }
  if (SOUI::SWindow* progress = FindInRoot(u"virus_db_progress")) {
    if (type == virus::kVirusDbDownloading || type == virus::kVirusDbInstalling) {
      int64_t value = 0;
      if (type == virus::kVirusDbInstalling) {
        value = 1000;
      } else if (virus_db_status_.total > 0) {
        value = std::clamp<int64_t>(int64_t(double(virus_db_status_.current) / double(virus_db_status_.total) * 1000.0),
                                    0, 1000);
      }
      progress->SetAttribute(u"value", NumberText(uint64_t(value)));
      progress->SetVisible(true, true);
    } else {
      progress->SetVisible(false, true);
    }
  }
}

void SarnovelContentHostImpl::ShowFoundNothingView() {
  if (state_.CurrentState() != UiPageState::FoundNothing) return;
  const bool virus = state_.current == UiPage::Virus;
  // The page's own widgets: the window's report footer has a "button_rescan" of its own.
  SOUI::SWindow* page = ContentHostWidget();
  if (!page) return;
  const std::pair<SOUI::SWindow*, const char16_t*> texts[] = {
      {page->FindChildByName(u"found_nothing_text"), virus ? u"未找到结果。" : u"未发现可清理内容"},
      {page->FindChildByName(u"button_rescan"), FoundNothingReturnsToStart(state_.current) ? u"完毕" : u"重新扫描"}};
  for (const auto& [widget, text] : texts) {
    if (!widget) continue;
    SetTextOf(widget, Translate(text));
    widget->RequestRelayout();
  }
}

void SarnovelContentHostImpl::ShowCleanResultView() {
  if (state_.CurrentState() != UiPageState::CleanComplete) return;
  const CleanTotals& totals = clean_.totals(state_.current);
  SetTextOf(FindInRoot(u"clean_succeeded_label"), Translate(u"清理大小"));
  SetTextOf(FindInRoot(u"clean_succeeded_size"), FormatByteSize(totals.freed_bytes));
  SetTextOf(FindInRoot(u"clean_failed_label"), Translate(u"失败大小"));
  SetTextOf(FindInRoot(u"clean_failed_size"), FormatByteSize(totals.remaining_bytes));
  if (auto* motion = dynamic_cast<SOUI::SResultMotion*>(FindInRoot(u"clean_result_motion"))) motion->Play(3);
}

}  // namespace sarnovel::content
