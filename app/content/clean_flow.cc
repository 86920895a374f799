// The clean of a file module's checked rows: the start with its guards, progress with its bar,
// and the three endings: all cleaned (CleanComplete), cancelled, and partly failed (the
// report rebuilt from the rows that remain, back to Report).
#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/content/content_host_impl.h"
#include "app/content/flow_texts.h"
#include "app/content/report_build.h"
#include "app/content/report_views.h"
#include "app/online/analytics_tracker.h"
#include "kit/window/swindow.h"
#include "sarnovel_core.h"

namespace sarnovel::content {
namespace {

constexpr std::u16string_view kNothingChecked = u"请先勾选要清理的项目。";
constexpr std::u16string_view kStillEnding = u"当前操作仍在结束，请稍候再试。";

void SetTextIfChanged(SOUI::SWindow* widget, const std::u16string& text) {
  if (widget && widget->GetWindowText() != text) widget->SetWindowText(text);
}

}  // namespace

std::u16string FormatCleanSizes(uint64_t cleaned, uint64_t failed) {
  return Translate(u"清理大小") + u" " + FormatByteSize(cleaned) + u"    " + Translate(u"失败大小") + u" " +
         FormatByteSize(failed);
}

bool SarnovelContentHostImpl::CleanSelected() {
  if (row_action_pending_) return false;
  if (tracker_) tracker_->TrackRetryClick(int(state_.current));
  if (!sessions_ready_ || !session_set_) {
    SetStatusText(u"会话未就绪，无法清理。");
    return false;
  }
  if (sessions::AnySessionBusy(*session_set_) ||
      (virus_session_ && (virus_session_->IsScanning() || virus_session_->IsCleaning()))) {
    SetStatusText(kStillEnding);
    return false;
  }
  WriteUiProbe();
  return StartClean();
}

bool SarnovelContentHostImpl::StartClean(std::optional<uint64_t> single_row) {
  if (shutting_down_.load() || !sessions_ready_ || !session_set_) return false;
  const UiPage page = state_.current;
  std::vector<uint64_t> ids;
  report::ReportSelectionTotals selected;
  if (single_row) {
    const sessions::ReportItem* row =
        page == UiPage::Virus && report_binder_ ? report_binder_->VirusRow(*single_row) : nullptr;
    if (!row || !row->enabled || row->id == 0) return false;
    ids = {row->id - 1};
    selected.count = 1;
    selected.size = row->size;
  } else if (report_binder_) {
    ids = report_binder_->SelectedRowIds(page);
  }
  if (ids.empty()) {
    SetStatusText(kNothingChecked);
    SetReportNotice(kNothingChecked);
    return false;
  }
  if (!single_row) selected = report_binder_->CheckedTotals(page);
  CleanTotals& totals = clean_totals_[size_t(page)];
  totals.cleaned = 0;
  totals.selected_bytes = selected.size;
  totals.freed_bytes = 0;
  if (state_.CurrentState() != UiPageState::Report) {
    SetStatusText(u"当前状态无法开始清理。");
    return false;
  }
  const UiPageStateMachine previous = state_;
  UiPageStateMachine next = state_;
  if (!next.Apply(UiPageEvent::StartClean) || !CommitPageState(next)) return false;
  if (shutting_down_.load() || !sessions_ready_ || !session_set_) return false;
  has_last_progress_ = false;
  const NativeUiOperationIdentity identity{page, epoch_.fetch_add(1) + 1};
  single_row_clean_ = single_row.has_value();
  bool started = false;
  if (page == UiPage::Virus) {
    started = virus_session_ &&
              virus_session_->RemoveThreats(
                  ids, [this, identity](const virus::NativeVirusCleanUpdate& u) { OnVirusCleanUpdate(identity, u); });
  } else if (sessions::NativeCleanSession* clean = sessions::GetCleanSession(*session_set_, uint32_t(page))) {
    try {
      started = clean->StartClean(
          ids, [this, identity](const sessions::NativeCleanUpdate& update) { OnNativeCleanUpdate(identity, update); });
    } catch (const std::system_error&) {
      started = false;  // the session undid the start
    }
  }
  if (!started) {
    single_row_clean_ = false;
    epoch_.fetch_add(1);
    CommitPageState(previous);
    SetStatusText(u"清理会话未能启动。");
    return false;
  }
  if (tracker_) {
    tracker_->TrackActionStart(identity.epoch, int(page), selected.count, selected.size,
                               page == UiPage::Virus ? "delete" : "clean", "unknown");
  }
  return true;
}

void SarnovelContentHostImpl::OnNativeCleanUpdate(const NativeUiOperationIdentity& identity,
                                                  const sessions::NativeCleanUpdate& update) {
  if (tracker_) {
    tracker_->UpdateActionCounters(identity.epoch, update.processed, update.cleaned, update.failed, update.bytes_freed);
    if (update.state == SN_STATE_COMPLETED) tracker_->TrackActionComplete(identity.epoch);
    if (update.state == SN_STATE_CANCELLED) tracker_->TrackActionInterrupt(identity.epoch, "user_cancel");
    if (update.state == SN_STATE_FAILED) tracker_->TrackActionFail(identity.epoch, StatusCodeText(update.result));
  }
  if (shutting_down_.load() || !IsCurrent(identity) || state_.CurrentState() != UiPageState::Cleaning) return;
  const UiPage page = identity.module;
  CleanTotals& totals = clean_totals_[size_t(page)];
  totals.cleaned = update.cleaned;
  totals.freed_bytes = update.bytes_freed;
  totals.remaining_bytes = update.bytes_freed >= totals.selected_bytes ? 0 : totals.selected_bytes - update.bytes_freed;
  switch (update.state) {
    case SN_STATE_RUNNING:
      if (ProgressThrottled()) return;
      UpdateCleanProgress(update.processed, update.targets, update.bytes_freed, {});
      return;
    case SN_STATE_COMPLETED:
      if (update.failed == 0) {
        ApplyPageEvent(UiPageEvent::CleanFinished);
        SetStatusText(u"清理完成。");
        return;
      }
      break;
    case SN_STATE_CANCELLED:
      if (RebuildReport(page)) {
        ApplyPageEvent(UiPageEvent::CleanStopped);
        SetStatusText(u"清理已取消。");
        SetReportNotice(u"清理已取消。");
      } else {
        ReturnToStart(page, u"清理已取消。");
      }
      WriteUiProbe();
      return;
    case SN_STATE_FAILED:
      break;
    default:
      return;
  }
  const std::u16string sizes = FormatCleanSizes(totals.freed_bytes, totals.remaining_bytes);
  if (RebuildReport(page)) {
    ApplyPageEvent(UiPageEvent::CleanStopped);
    SetStatusText(sizes);
    ShowCleanNotice(sizes);
  } else {
    ReturnToStart(page, sizes);
  }
  WriteUiProbe();
}

void SarnovelContentHostImpl::UpdateCleanProgress(uint64_t processed, uint64_t targets, uint64_t freed,
                                                  std::u16string_view current_file) {
  SOUI::SWindow* track = clean_widgets_[3];
  SOUI::SWindow* fill = clean_widgets_[4];
  if (track && fill) {
    const SOUI::RECT r = track->GetWindowRect();
    const uint64_t t = targets == 0 ? 1 : targets;
    const int64_t track_width = std::max<int64_t>(0, r.right - r.left);
    const int64_t width = int64_t(std::min(processed, t) * uint64_t(track_width) / t);
    fill->Move(SOUI::RECT{r.left, r.top, static_cast<int>(r.left + width), r.bottom});
  }
  SetTextIfChanged(clean_widgets_[0], FormatByteSize(freed));
  SetTextIfChanged(clean_widgets_[1], FormatTranslated(u"清理中：%d/%d", {NumberText(processed), NumberText(targets)}));
  if (SOUI::SWindow* file = clean_widgets_[2]) {
    SetTextIfChanged(file, std::u16string(current_file));
    file->SetVisible(!current_file.empty(), true);
  }
}

// No report can be rebuilt: the page commits Start (no event leads there from Cleaning) rather
// than staying in Cleaning with nothing to show.
void SarnovelContentHostImpl::ReturnToStart(UiPage page, std::u16string_view status) {
  ClearModuleReport(page);
  UiPageStateMachine next = state_;
  next.states[size_t(page)] = UiPageState::Start;
  CommitPageState(next);
  SetStatusText(status);
}

bool SarnovelContentHostImpl::RebuildReport(UiPage page, bool keep_checks) {
  if (page == UiPage::Virus) return RebuildVirusReport(keep_checks);
  if (!session_set_ || !report_binder_) return false;
  sessions::NativeScanSession* scan = sessions::GetScanSession(*session_set_, uint32_t(page));
  if (!scan) return false;
  try {
    BuildResult built;
    built.module = page;
    std::vector<sessions::ReportRecord> spent;
    BuildModuleReport(scan->ReadReportRows(), built, &spent);
    report_row_count_ = built.row_count;
    report_binder_->ReplaceReport(built);
    BindReportHandlers();
    ReleaseOffUiThread(std::move(spent), std::move(built.replaced_junk_tree));
    return true;
  } catch (...) {
    return false;
  }
}

// As after a scan, the page need not wait for the old report's memory: freeing it took as long
// as a fifth of the rebuild. A clean starts only from a shown report, so the builder has ended;
// its thread is taken for the release and joined wherever the builder is.
void SarnovelContentHostImpl::ReleaseOffUiThread(std::vector<sessions::ReportRecord> records,
                                                 std::unique_ptr<report::ReportTreeModel> tree) {
  if (report_building_.load() || shutting_down_.load()) return;
  if (report_builder_.joinable()) report_builder_.join();
  try {
    report_builder_ = std::thread([records = std::move(records), tree = std::move(tree)]() mutable {
      records = {};
      tree.reset();
    });
  } catch (const std::system_error&) {
    // Freed here, as the lambda goes.
  }
}

void SarnovelContentHostImpl::BindReportHandlers() {
  const auto handler = [this](const report::ReportCommandEvent& event) { HandleReportCommand(event); };
  if (report_binder_) report_binder_->SetCommandHandler(handler);
  sort_popup_->SetCommandHandler(handler);
  if (auto* views = dynamic_cast<ReportViews*>(report_binder_.get())) {
    views->SetItemActionHandler([this](const sessions::ReportItem& item) { QueueReportItemAction(item); });
  }
}

SOUI::SWindow* SarnovelContentHostImpl::ReportFooterContainer() const {
  SOUI::SWindow* footer = FindInRoot(u"shell_report_footer");
  return footer && footer->IsVisible(true) ? footer : root_;
}

void SarnovelContentHostImpl::SetReportNotice(std::u16string_view text) {
  SOUI::SWindow* container = ReportFooterContainer();
  if (!container) return;
  if (SOUI::SWindow* notice = container->FindChildByName(u"report_notice")) {
    const std::u16string translated = Translate(text);
    if (notice->GetWindowText() != translated) notice->SetWindowText(translated);
    notice->SetVisible(!text.empty(), true);
  }
  if (!text.empty()) {
    for (std::u16string_view name : {u"report_summary_total", u"report_virus_selected"}) {
      if (SOUI::SWindow* line = container->FindChildByName(name)) line->SetVisible(false, true);
    }
  }
}

void SarnovelContentHostImpl::ShowCleanNotice(std::u16string_view text) {
  SetReportNotice(text.empty() ? std::u16string_view() : std::u16string_view(u"清理未全部完成。"));
  SOUI::SWindow* container = ReportFooterContainer();
  if (SOUI::SWindow* notice = container ? container->FindChildByName(u"report_notice") : nullptr) {
    notice->SetWindowText(std::u16string(text));
  }
}

}  // namespace sarnovel::content
