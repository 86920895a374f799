// The clean of a file module's checked rows or of virus rows: the start with its guards,
// progress with its bar, and the endings.
#include "app/content/clean_flow.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "app/content/flow_texts.h"
#include "app/content/report_binder.h"
#include "app/content/report_build.h"
#include "app/content/report_widgets.h"
#include "app/online/analytics_tracker.h"
#include "kit/window/swindow.h"
#include "sarnovel_core.h"

namespace sarnovel::content {
namespace {

constexpr std::u16string_view kNothingChecked = u"请先勾选要清理的项目。";
constexpr std::u16string_view kStillEnding = u"当前操作仍在结束，请稍候再试。";
constexpr std::u16string_view kThreatCleanCancelled = u"威胁清理已取消。";

using virus::NativeVirusCleanState;

}  // namespace

std::u16string FormatCleanSizes(uint64_t cleaned, uint64_t failed) {
  return Translate(u"清理大小") + u" " + FormatByteSize(cleaned) + u"    " + Translate(u"失败大小") + u" " +
         FormatByteSize(failed);
}

CleanFlow::CleanFlow(HostServices& services, PageStates& pages, ReportControl& reports, PageSessions& sessions,
                     ProgressThrottle& throttle)
    : services_(services), pages_(pages), reports_(reports), sessions_(sessions), throttle_(throttle) {}

bool CleanFlow::CleanSelected() {
  if (reports_.row_action_pending()) return false;
  analytics::Tracker* tracker = services_.tracker();
  if (tracker) tracker->TrackRetryClick(int(pages_.state().current));
  if (sessions_.Readiness() != SessionsReadiness::kReady) {
    services_.SetStatusText(u"会话未就绪，无法清理。");
    return false;
  }
  if (sessions_.AnyBusy()) {
    services_.SetStatusText(kStillEnding);
    return false;
  }
  services_.WriteUiProbe();
  return StartClean(std::nullopt);
}

bool CleanFlow::StartClean(std::optional<uint64_t> single_row) {
  if (services_.shutting_down() || sessions_.Readiness() != SessionsReadiness::kReady) return false;
  const UiPage page = pages_.state().current;
  ReportBinder* binder = reports_.binder();
  std::vector<uint64_t> ids;
  report::ReportSelectionTotals selected;
  if (single_row) {
    const sessions::ReportItem* row = page == UiPage::Virus && binder ? binder->VirusRow(*single_row) : nullptr;
    if (!row || !row->enabled || row->id == 0) return false;
    ids = {row->id - 1};
    selected.count = 1;
    selected.size = row->size;
  } else if (binder) {
    ids = binder->SelectedRowIds(page);
  }
  if (ids.empty()) {
    services_.SetStatusText(kNothingChecked);
    reports_.SetReportNotice(kNothingChecked);
    return false;
  }
  if (!single_row) selected = binder->CheckedTotals(page);
  CleanTotals& totals = totals_[size_t(page)];
  totals.cleaned = 0;
  totals.selected_bytes = selected.size;
  totals.freed_bytes = 0;
  if (pages_.state().CurrentState() != UiPageState::Report) {
    services_.SetStatusText(u"当前状态无法开始清理。");
    return false;
  }
  const UiPageStateMachine previous = pages_.state();
  UiPageStateMachine next = previous;
  if (!next.Apply(UiPageEvent::StartClean) || !pages_.CommitPageState(next)) return false;
  if (services_.shutting_down() || sessions_.Readiness() != SessionsReadiness::kReady) return false;
  throttle_.Reset();
  const NativeUiOperationIdentity identity = services_.BeginOperation(page);
  single_row_ = single_row.has_value();
  const bool started = sessions_.StartClean(
      identity, std::move(ids),
      [this, identity](const sessions::NativeCleanUpdate& update) { OnNativeCleanUpdate(identity, update); },
      [this, identity](const virus::NativeVirusCleanUpdate& update) { OnVirusCleanUpdate(identity, update); });
  if (!started) {
    single_row_ = false;
    services_.AbandonOperation();
    pages_.CommitPageState(previous);
    services_.SetStatusText(u"清理会话未能启动。");
    return false;
  }
  if (analytics::Tracker* tracker = services_.tracker()) {
    tracker->TrackActionStart(identity.epoch, int(page), selected.count, selected.size,
                              page == UiPage::Virus ? "delete" : "clean", "unknown");
  }
  return true;
}

void CleanFlow::OnNativeCleanUpdate(const NativeUiOperationIdentity& identity,
                                    const sessions::NativeCleanUpdate& update) {
  if (analytics::Tracker* tracker = services_.tracker()) {
    tracker->UpdateActionCounters(identity.epoch, update.processed, update.cleaned, update.failed, update.bytes_freed);
    if (update.state == SN_STATE_COMPLETED) tracker->TrackActionComplete(identity.epoch);
    if (update.state == SN_STATE_CANCELLED) tracker->TrackActionInterrupt(identity.epoch, "user_cancel");
    if (update.state == SN_STATE_FAILED) tracker->TrackActionFail(identity.epoch, StatusCodeText(update.result));
  }
  if (services_.shutting_down() || !services_.IsCurrent(identity) ||
      pages_.state().CurrentState() != UiPageState::Cleaning) {
    return;
  }
  const UiPage page = identity.module;
  CleanTotals& totals = totals_[size_t(page)];
  totals.cleaned = update.cleaned;
  totals.freed_bytes = update.bytes_freed;
  totals.remaining_bytes = update.bytes_freed >= totals.selected_bytes ? 0 : totals.selected_bytes - update.bytes_freed;
  switch (update.state) {
    case SN_STATE_RUNNING:
      if (throttle_.Throttled()) return;
      UpdateProgress(update.processed, update.targets, update.bytes_freed, {});
      return;
    case SN_STATE_COMPLETED:
      if (update.failed == 0) {
        pages_.ApplyPageEvent(UiPageEvent::CleanFinished);
        services_.SetStatusText(u"清理完成。");
        return;
      }
      break;
    case SN_STATE_CANCELLED:
      if (reports_.RebuildReport(page, false)) {
        pages_.ApplyPageEvent(UiPageEvent::CleanStopped);
        services_.SetStatusText(u"清理已取消。");
        reports_.SetReportNotice(u"清理已取消。");
      } else {
        ReturnToStart(page, u"清理已取消。");
      }
      services_.WriteUiProbe();
      return;
    case SN_STATE_FAILED:
      break;
    default:
      return;
  }
  const std::u16string sizes = FormatCleanSizes(totals.freed_bytes, totals.remaining_bytes);
  if (reports_.RebuildReport(page, false)) {
    pages_.ApplyPageEvent(UiPageEvent::CleanStopped);
    services_.SetStatusText(sizes);
    reports_.ShowCleanNotice(sizes);
  } else {
    ReturnToStart(page, sizes);
  }
  services_.WriteUiProbe();
}

void CleanFlow::OnVirusCleanUpdate(const NativeUiOperationIdentity& identity,
                                   const virus::NativeVirusCleanUpdate& update) {
  if (analytics::Tracker* tracker = services_.tracker()) {
    tracker->UpdateActionCounters(identity.epoch, update.processed, update.removed, update.failed, update.removedBytes);
    if (update.state == NativeVirusCleanState::Completed) tracker->TrackActionComplete(identity.epoch);
    if (update.state == NativeVirusCleanState::Cancelled) tracker->TrackActionInterrupt(identity.epoch, "user_cancel");
    if (update.state == NativeVirusCleanState::CompletedWithFailures) {
      tracker->TrackActionFail(identity.epoch, "virus_action_failed");
    }
  }
  if (services_.shutting_down() || !services_.IsCurrent(identity) ||
      pages_.state().CurrentState() != UiPageState::Cleaning) {
    return;
  }
  CleanTotals& totals = totals_[size_t(UiPage::Virus)];
  totals.cleaned = update.removed;
  totals.freed_bytes = update.removedBytes;
  totals.remaining_bytes =
      update.removedBytes >= totals.selected_bytes ? 0 : totals.selected_bytes - update.removedBytes;
  if (update.state == NativeVirusCleanState::Running) {
    if (throttle_.Throttled()) return;
    UpdateProgress(update.processed, update.total, update.removedBytes, update.currentPath);
    return;
  }
  const bool single_row = single_row_;
  single_row_ = false;
  const bool done = update.state == NativeVirusCleanState::Completed && update.failed == 0;
  const bool cancelled = update.state == NativeVirusCleanState::Cancelled;
  const std::u16string sizes = FormatCleanSizes(totals.freed_bytes, totals.remaining_bytes);
  const auto stopped = [&] {
    pages_.ApplyPageEvent(UiPageEvent::CleanStopped);
    if (cancelled) {
      services_.SetStatusText(kThreatCleanCancelled);
      reports_.SetReportNotice(kThreatCleanCancelled);
    } else {
      services_.SetStatusMessage(sizes);
      reports_.ShowCleanNotice(sizes);
    }
  };
  if (!single_row) {
    if (done) {
      pages_.ApplyPageEvent(UiPageEvent::CleanFinished);
      return;
    }
    if (reports_.RebuildReport(UiPage::Virus, false)) {
      stopped();
      if (!cancelled) services_.WriteUiProbe();
    } else {
      // As on the file pages: no report to go back to, so Start rather than a page stuck in
      // Cleaning.
      ReturnToStart(UiPage::Virus, cancelled ? std::u16string(kThreatCleanCancelled) : sizes);
    }
    return;
  }
  if (!reports_.RebuildReport(UiPage::Virus, true)) {
    ReturnToStart(UiPage::Virus, cancelled ? std::u16string(kThreatCleanCancelled) : sizes);
  } else if (!done) {
    stopped();
  } else {
    bool any_left = false;
    if (const auto threats = sessions_.ReadThreats()) {
      for (const virus::NativeVirusThreat& threat : *threats) any_left |= !threat.removed;
    }
    pages_.ApplyPageEvent(any_left ? UiPageEvent::CleanStopped : UiPageEvent::CleanFinished);
  }
  services_.WriteUiProbe();
}

void CleanFlow::UpdateProgress(uint64_t processed, uint64_t targets, uint64_t freed, std::u16string_view current_file) {
  SOUI::SWindow* track = widgets_.track;
  SOUI::SWindow* fill = widgets_.fill;
  if (track && fill) {
    const SOUI::RECT r = track->GetWindowRect();
    const uint64_t t = targets == 0 ? 1 : targets;
    const int64_t track_width = std::max<int64_t>(0, r.right - r.left);
    const int64_t width = int64_t(std::min(processed, t) * uint64_t(track_width) / t);
    fill->Move(SOUI::RECT{r.left, r.top, static_cast<int>(r.left + width), r.bottom});
  }
  report_widgets::SetTextIfChanged(widgets_.found_size, FormatByteSize(freed));
  report_widgets::SetTextIfChanged(widgets_.phase,
                                   FormatTranslated(u"清理中：%d/%d", {NumberText(processed), NumberText(targets)}));
  if (SOUI::SWindow* file = widgets_.current_file) {
    report_widgets::SetTextIfChanged(file, std::u16string(current_file));
    file->SetVisible(!current_file.empty(), true);
  }
}

void CleanFlow::ReturnToStart(UiPage page, std::u16string_view status) {
  reports_.ClearModuleReport(page);
  UiPageStateMachine next = pages_.state();
  next.states[size_t(page)] = UiPageState::Start;
  pages_.CommitPageState(next);
  services_.SetStatusText(status);
}

void CleanFlow::FindProgressWidgets(SOUI::SWindow* content_host) {
  widgets_ = {content_host->FindChildByName(u"clean_found_size"), content_host->FindChildByName(u"clean_phase"),
              content_host->FindChildByName(u"clean_current_file"),
              content_host->FindChildByName(u"clean_progress_track"),
              content_host->FindChildByName(u"clean_progress_fill")};
  if (SOUI::SWindow* fill = widgets_.fill) {
    const SOUI::RECT r = fill->GetWindowRect();
    fill->Move(SOUI::RECT{r.left, r.top, r.left, r.bottom});
  }
}

}  // namespace sarnovel::content
