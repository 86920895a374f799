// The clean of a file module's checked rows or of virus rows: the start with its guards,
// progress with its bar, and the endings.
#include "app/content/clean_flow.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/content/flow_texts.h"
#include "app/content/report_binder.h"
#include "app/content/report_build.h"
#include "app/content/report_widgets.h"
#include "app/online/analytics_tracker.h"
#include "app/virus/native_virus_threat.h"
#include "kit/window/swindow.h"
#include "platform/sys/message_box.h"
#include "platform/text/visible_form.h"

namespace sarnovel::content {
namespace {

constexpr std::u16string_view kNothingChecked = u"请先勾选要清理的项目。";
constexpr std::u16string_view kStillEnding = u"当前操作仍在结束，请稍候再试。";
constexpr std::u16string_view kCleanCancelled = u"清理已取消。";
constexpr std::u16string_view kThreatCleanCancelled = u"威胁清理已取消。";
// Why duplicates were left, each told as it is.
constexpr std::u16string_view kLeftChanged = u"重复文件未删除：%d 个。这些文件在扫描后已更改。";
constexpr std::u16string_view kLeftOtherOwner = u"重复文件未删除：%d 个。要保留的副本属于该文件所有者以外的帐户。";
constexpr std::u16string_view kLeftExposed = u"重复文件未删除：%d 个。要保留的副本可被其他帐户删除或更改。";

}  // namespace

std::u16string FormatCleanSizes(uint64_t cleaned, uint64_t failed) {
  return Translate(u"清理大小") + u" " + FormatByteSize(cleaned) + u"    " + Translate(u"失败大小") + u" " +
         FormatByteSize(failed);
}

// The collaborators are kept as references, so each must outlive this object.
CleanFlow::CleanFlow(HostServices& services, PageStates& pages, ReportControl& reports, PageSessions& sessions,
                     ProgressThrottle& throttle, const HostQuestions& questions)
    : services_(services),
      pages_(pages),
      reports_(reports),
      sessions_(sessions),
      throttle_(throttle),
      questions_(questions) {}

// The guards run in a fixed order: a pending row action refuses without a word, then sessions that
// are not ready and a session still busy each put their reason in the status line. StartClean
// tests readiness again because it can also be called directly, for a single row.
bool CleanFlow::CleanSelected() {
  if (reports_.row_action_pending()) return false;
  analytics::Tracker* tracker = services_.tracker();
  // Counted ahead of the readiness and busy guards, so a click they refuse is still recorded.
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

// Returns true only once the session has accepted the clean. The work is prepared first (ids and
// totals), then the page moves to Cleaning, then the session starts; a session that refuses has
// the page move undone.
bool CleanFlow::StartClean(std::optional<uint64_t> single_row) {
  if (services_.shutting_down() || sessions_.Readiness() != SessionsReadiness::kReady) return false;
  const UiPage page = pages_.state().current;
  ReportBinder* binder = reports_.binder();
  std::vector<uint64_t> ids;
  report::ReportSelectionTotals selected;
  if (single_row) {
    const sessions::ReportItem* row = page == UiPage::Virus && binder ? binder->VirusRow(*single_row) : nullptr;
    if (!row || !row->enabled || row->id == 0) return false;
    // A report item's id is one above the id the session takes, so item 5 becomes 4. The guard
    // above turns away id 0, which would wrap round to the largest value.
    ids = {row->id - 1};
    selected.count = 1;
    selected.size = row->size;
  } else if (binder) {
    ids = binder->SelectedRowIds(page);
  }
  // A missing binder ends here as well, since it leaves the list empty. Past this point a clean of
  // checked rows is sure to have a binder.
  if (ids.empty()) {
    services_.SetStatusText(kNothingChecked);
    reports_.SetReportNotice(kNothingChecked);
    return false;
  }
  if (!single_row) selected = binder->CheckedTotals(page);
  CleanTotals& totals = totals_[size_t(page)];
  totals.cleaned = 0;
  // The base for the remaining size of every later update. It is written before the page state is
  // checked, so a start refused further down leaves the new figure in place.
  totals.selected_bytes = selected.size;
  totals.freed_bytes = 0;
  if (pages_.state().CurrentState() != UiPageState::Report) {
    services_.SetStatusText(u"当前状态无法开始清理。");
    return false;
  }
  // Kept whole so that a refused session start can put the page back exactly as it was.
  const UiPageStateMachine previous = pages_.state();
  UiPageStateMachine next = previous;
  if (!next.Apply(UiPageEvent::StartClean) || !pages_.CommitPageState(next)) return false;
  if (services_.shutting_down() || sessions_.Readiness() != SessionsReadiness::kReady) return false;
  // After a reset the first running update is shown at once, however recently the last clean drew
  // its progress.
  throttle_.Reset();
  const NativeUiOperationIdentity identity = services_.BeginOperation(page);
  single_row_ = single_row.has_value();
  // Measured before the session starts, so descriptors the clean itself opens do not lower the
  // figure.
  descriptors_at_start_ = platform::ShortOfDescriptors();
  // The callback holds its own copy of the identity, which lets OnCleanUpdate tell this clean's
  // updates from those of a later one. It also holds this object's address, so the object must
  // still exist whenever an update arrives.
  const bool started = sessions_.StartClean(
      identity, std::move(ids), [this, identity](const PageCleanUpdate& update) { OnCleanUpdate(identity, update); });
  if (!started) {
    // The flag is cleared so that the next ending is not taken for a single row's. Abandoning the
    // operation makes its identity stale, so a late update from the refused start is dropped, and
    // only then does the earlier page return.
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

void CleanFlow::OnCleanUpdate(const NativeUiOperationIdentity& identity, const PageCleanUpdate& update) {
  using Step = PageCleanUpdate::Step;
  const UiPage page = identity.module;
  const bool virus = page == UiPage::Virus;
  // Analytics come before the staleness check below. They are keyed by the update's own epoch, so
  // a clean that is no longer current still has its counters and ending recorded under its own
  // action.
  if (analytics::Tracker* tracker = services_.tracker()) {
    tracker->UpdateActionCounters(identity.epoch, update.processed, update.cleaned, update.failed, update.bytes_freed);
    if (update.step == Step::kCompleted) tracker->TrackActionComplete(identity.epoch);
    if (update.step == Step::kCancelled) tracker->TrackActionInterrupt(identity.epoch, "user_cancel");
    if (update.step == Step::kFailed) {
      tracker->TrackActionFail(identity.epoch, virus ? "virus_action_failed" : StatusCodeText(update.result));
    }
  }
  // From here on the totals and the page change, so the update must belong to the current
  // operation and the page must still be in Cleaning.
  if (services_.shutting_down() || !services_.IsCurrent(identity) ||
      pages_.state().CurrentState() != UiPageState::Cleaning) {
    return;
  }
  CleanTotals& totals = totals_[size_t(page)];
  totals.cleaned = update.cleaned;
  totals.freed_bytes = update.bytes_freed;
  // Subtracting only when less was freed than selected keeps the unsigned result from wrapping:
  // 7000 selected and 600 freed leave 6400, while 600 freed against 0 selected leaves 0. After a
  // cancel the figure also includes rows that were never reached.
  totals.remaining_bytes = update.bytes_freed >= totals.selected_bytes ? 0 : totals.selected_bytes - update.bytes_freed;
  if (update.step == Step::kRunning) {
    // Only running updates are throttled, and the totals above are already stored, so a skipped
    // one costs a redraw and no data. An ending never passes through here.
    if (throttle_.Throttled()) return;
    UpdateProgress(update.processed, update.targets, update.bytes_freed, update.current_file);
    return;
  }
  if (update.step == Step::kOther) return;

  // Only a virus row's delete is a clean of one row: it keeps the other rows' checks and ends
  // by whether any threat is left.
  const bool single_row = std::exchange(single_row_, false);
  // A clean that completed with failed rows does not count as done; it takes the same path as a
  // failed one, back to the report.
  const bool done = update.step == Step::kCompleted && update.failed == 0;
  const bool cancelled = update.step == Step::kCancelled;
  const bool failed = update.step == Step::kFailed && !virus;
  const std::u16string_view cancelled_text = virus ? kThreatCleanCancelled : kCleanCancelled;
  const std::u16string sizes = FormatCleanSizes(totals.freed_bytes, totals.remaining_bytes);
  // The virus page's clean of its checked rows writes the probe only when its report shows
  // what was left.
  const bool probe = !virus || single_row;
  // With every checked row cleaned there is nothing left to list, so the report is not rebuilt.
  if (done && !single_row) {
    pages_.ApplyPageEvent(UiPageEvent::CleanFinished);
    if (!virus) services_.SetStatusText(u"清理完成。");
    return;
  }
  // The rebuild comes before the page event, so Report is entered only when there is a report to
  // show.
  if (!reports_.RebuildReport(page, single_row)) {
    // No report to go back to: Start rather than a page stuck in Cleaning.
    ReturnToStart(page, cancelled ? std::u16string(cancelled_text) : sizes);
    if (probe) services_.WriteUiProbe();
    if (failed) NoticeLowOpenFileLimit(sizes);
    if (!cancelled) NoticeDuplicatesLeft(update.duplicates_left, sizes);
    return;
  }
  if (single_row && done) {
    // The page finishes only when no threat remains: with two threats and one just deleted, it
    // returns to the report.
    bool any_left = false;
    if (const auto threats = sessions_.ReadThreats()) {
      for (const virus::NativeVirusThreat& threat : *threats) any_left |= !threat.removed;
    }
    pages_.ApplyPageEvent(any_left ? UiPageEvent::CleanStopped : UiPageEvent::CleanFinished);
  } else {
    pages_.ApplyPageEvent(UiPageEvent::CleanStopped);
    if (cancelled) {
      services_.SetStatusText(cancelled_text);
      reports_.SetReportNotice(cancelled_text);
    } else {
      if (virus) {
        services_.SetStatusMessage(sizes);
      } else {
        services_.SetStatusText(sizes);
      }
      reports_.ShowCleanNotice(sizes);
    }
  }
  // Of the endings that reach this line, only a cancelled clean of checked virus rows goes without
  // the probe.
  if (probe || !cancelled) services_.WriteUiProbe();
  if (failed) NoticeLowOpenFileLimit(sizes);
  if (!cancelled) NoticeDuplicatesLeft(update.duplicates_left, sizes);
}

void CleanFlow::UpdateProgress(uint64_t processed, uint64_t targets, uint64_t freed, std::u16string_view current_file) {
  SOUI::SWindow* track = widgets_.track;
  SOUI::SWindow* fill = widgets_.fill;
  if (track && fill) {
    const SOUI::RECT r = track->GetWindowRect();
    // Zero targets count as one, which avoids dividing by zero and leaves the bar empty while
    // nothing is processed.
    const uint64_t t = targets == 0 ? 1 : targets;
    const int64_t track_width = std::max<int64_t>(0, r.right - r.left);
    // Multiplying before dividing keeps the fraction: 30 of 120 files on a 400 pixel track gives
    // 12000 / 120 = 100 pixels. Capping processed at the target count stops the fill from running
    // past the track.
    const int64_t width = int64_t(std::min(processed, t) * uint64_t(track_width) / t);
    fill->Move(SOUI::RECT{r.left, r.top, static_cast<int>(r.left + width), r.bottom});
  }
  report_widgets::SetTextIfChanged(widgets_.found_size, FormatByteSize(freed));
  report_widgets::SetTextIfChanged(widgets_.phase,
                                   FormatTranslated(u"清理中：%d/%d", {NumberText(processed), NumberText(targets)}));
  if (SOUI::SWindow* file = widgets_.current_file) {
    report_widgets::SetTextIfChanged(file, platform::VisibleForm(current_file));
    file->SetVisible(!current_file.empty(), true);
  }
}

void CleanFlow::NoticeLowOpenFileLimit(std::u16string_view sizes) {
  // A compare or a removal that found no descriptor fails the clean: the user is told which
  // limit to raise.
  const std::optional<std::u16string> limit = ShortOfDescriptorsText(descriptors_at_start_, FailedRun::kClean);
  if (!limit) return;
  ShowNotice(questions_, services_.GetHostWindow(), std::u16string(sizes) + u"\n" + *limit, platform::MB_ICONWARNING);
}

void CleanFlow::NoticeDuplicatesLeft(const sessions::DuplicatesLeft& left, std::u16string_view sizes) {
  // A file that changed since the scan is a failed row like any other, told by the sizes in the
  // notice line; the box is for a copy kept because of another account, which that line cannot
  // say. Once it shows, the changed files join it.
  if (left.other_owner == 0 && left.exposed == 0) return;
  std::u16string text;
  // The order of the pairs is the order of the lines in the box, and a reason with no files gets
  // no line: 2 changed, 0 of another owner and 3 exposed give two lines.
  for (const auto& [count, reason] :
       {std::pair{left.changed, kLeftChanged}, std::pair{left.other_owner, kLeftOtherOwner},
        std::pair{left.exposed, kLeftExposed}}) {
    if (count == 0) continue;
    text += u'\n';
    text += FormatTranslated(reason, {NumberText(count)});
  }
  if (text.empty()) return;
  ShowNotice(questions_, services_.GetHostWindow(), std::u16string(sizes) + text, platform::MB_ICONWARNING);
}

void CleanFlow::ReturnToStart(UiPage page, std::u16string_view status) {
  reports_.ClearModuleReport(page);
  UiPageStateMachine next = pages_.state();
  // The state is set directly in a copy, and the commit then hands the whole machine over.
  next.states[size_t(page)] = UiPageState::Start;
  pages_.CommitPageState(next);
  services_.SetStatusText(status);
}

void CleanFlow::FindProgressWidgets(SOUI::SWindow* content_host) {
  // The values are matched by position, so this order must follow the fields of ProgressWidgets.
  // UpdateProgress checks the track, fill and file widgets for null before using them.
  widgets_ = {content_host->FindChildByName(u"clean_found_size"), content_host->FindChildByName(u"clean_phase"),
              content_host->FindChildByName(u"clean_current_file"),
              content_host->FindChildByName(u"clean_progress_track"),
              content_host->FindChildByName(u"clean_progress_fill")};
  // Collapses the fill to zero width at its left edge, so the bar starts empty until the first
  // update that is shown.
  if (SOUI::SWindow* fill = widgets_.fill) {
    const SOUI::RECT r = fill->GetWindowRect();
    fill->Move(SOUI::RECT{r.left, r.top, r.left, r.bottom});
  }
}

}  // namespace sarnovel::content
