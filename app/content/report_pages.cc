// The report pages' own state: the binder and the reports it keeps, the shown row count, the
// report language, a rebuild from the sessions, the host's reaction to every report command, and
// a virus row's delete.
#include "app/content/report_pages.h"

#include <unordered_set>

#include "app/content/report_build.h"
#include "app/content/report_views.h"
#include "app/online/analytics_tracker.h"
#include "app/sessions/local_now_ticks.h"
#include "app/sessions/report_sort.h"
#include "app/virus/native_virus_threat.h"
#include "kit/window/swindow.h"

namespace sarnovel::content {

// Carries the user's checks over to a rebuilt virus report by matching row ids. If rows 5 and 7
// were checked and the new report holds 7 and 9, then 7 comes out checked and 9 unchecked,
// whatever the entries held before.
void KeepThreatChecks(const std::vector<sessions::ReportItem>& old_rows,
                      std::vector<virus::VirusReportEntry>& entries) {
  std::unordered_set<uint64_t> checked;
  for (const sessions::ReportItem& row : old_rows) {
    if (row.enabled && row.checked) checked.insert(row.id);
  }
  for (virus::VirusReportEntry& entry : entries) {
    // A row that has become disabled loses its check, even if its id was checked before.
    entry.item.checked = entry.item.enabled && checked.count(entry.item.id) != 0;
  }
}

ReportPages::ReportPages(const Environment& env, HostServices& services, PageStates& pages, PageSessions& sessions,
                         ReportBuilder& builder, const HostQuestions& questions)
    : env_(env),
      services_(services),
      pages_(pages),
      sessions_(sessions),
      builder_(builder),
      questions_(questions),
      poster_(services.TaskPoster()),
      sort_popup_(std::make_unique<report::NativeSortPopupController>(
          std::vector<report::SortPopupOption>{{report::kSortPopupBySize, u"Size"},
                                               {report::kSortPopupByName, u"Name"},
                                               {report::kSortPopupAscending, u"Ascending"},
                                               {report::kSortPopupDescending, u"Descending"}})) {}

ReportPages::~ReportPages() = default;

// Null when there is no binder and also when the binder is not a ReportViews, so callers test the
// result before using it.
ReportViews* ReportPages::Views() const { return dynamic_cast<ReportViews*>(binder_.get()); }

SOUI::SWindow* ReportPages::Find(std::u16string_view name) const {
  SOUI::SWindow* root = services_.root();
  return root ? root->FindChildByName(name) : nullptr;
}

bool ReportPages::OnReportPage(UiPage page) const {
  const UiPageStateMachine& state = pages_.state();
  return state.current == page && state.CurrentState() == UiPageState::Report;
}

void ReportPages::SetBinder(std::unique_ptr<ReportBinder> binder) {
  binder_ = std::move(binder);
  // The language may have been set before this binder existed, so it is handed over here.
  if (binder_) binder_->SetReportLanguage(language_code_);
}

bool ReportPages::SetLanguage(std::u16string_view code) {
  try {
    // Resolved before anything is stored: when it throws, the previous locale and language stay in
    // force together.
    sort_locale_ = sessions::ResolveReportSortLocale(code, env_);
  } catch (const std::exception&) {
    return false;  // nothing is thrown to the host's callers
  }
  language_code_ = std::u16string(code);
  if (binder_) binder_->SetReportLanguage(language_code_);
  return true;
}

bool ReportPages::BindReportList(UiPage page) {
  SOUI::SWindow* content_host = Find(u"content_host");
  // The loaded page is the first child of the content host; with no such child there is nothing to
  // bind to and the result is false.
  SOUI::SWindow* page_root =
      content_host && content_host->GetChildrenCount() > 0 ? content_host->GetChildren().front() : nullptr;
  return binder_ && page_root && binder_->BindReportList(page, *page_root, poster_);
}

void ReportPages::ClearAllReports() {
  if (binder_) binder_->ClearAllReports();
  row_count_ = 0;
}

void ReportPages::ClearModuleReport(UiPage page) {
  if (binder_) binder_->ClearReport(page);
  // The row count belongs to the shown page, so clearing another page's report leaves it alone.
  if (page == pages_.state().current) row_count_ = 0;
}

void ReportPages::Enter(UiPage page) {
  try {
    // The result is not checked here; what counts is whether the list can be bound afterwards.
    if (!HasReport(page)) RebuildReport(page, false);
    if (BindReportList(page)) {
      ShowReportPage();
    } else {
      row_count_ = 0;
      services_.SetStatusText(u"报告列表绑定失败");
    }
  } catch (...) {
    row_count_ = 0;  // the page stays; the commit still succeeds
  }
}

// Replaces a page's report with one built from its session and returns false if that fails. The
// virus page has its own path, the one that uses keep_checks.
bool ReportPages::RebuildReport(UiPage page, bool keep_checks) {
  if (page == UiPage::Virus) return RebuildVirusReport(keep_checks);
  if (!binder_) return false;
  try {
    BuildResult built;
    built.module = page;
    std::vector<sessions::ReportRecord> spent;
    if (BuildPageReport(sessions_, page, built, &spent) != PageReportBuild::kBuilt) return false;
    row_count_ = built.row_count;
    binder_->ReplaceReport(built);
    // ReplaceReport may have brought in new adapters, which need the command handler before the
    // user can act on them.
    BindReportHandlers();
    // As after a scan, the page need not wait for the old report's memory: freeing it took as
    // long as a fifth of the rebuild. A clean starts only from a shown report, so the builder
    // has ended; its thread is taken for the release and joined wherever the builder is.
    if (!services_.shutting_down()) builder_.FreeOffUiThread(std::move(spent), std::move(built.replaced_junk_tree));
    return true;
  } catch (...) {
    return false;
  }
}

bool ReportPages::RebuildVirusReport(bool keep_checks) {
  ReportViews* views = Views();
  if (!views) return false;
  try {
    std::optional<std::vector<virus::NativeVirusThreat>> threats = sessions_.ReadThreats();
    if (!threats) return false;
    std::vector<virus::VirusReportEntry> entries = virus::BuildVirusReportEntries(*threats);
    // This has to happen before ReplaceVirusReport, while the old rows with the user's checks are
    // still there to read.
    if (keep_checks && views->virus()) KeepThreatChecks(views->virus()->items(), entries);
    const size_t rows = entries.size();
    views->ReplaceVirusReport(entries);
    // The count is the shown page's; a virus report rebuilt behind another page leaves it.
    if (pages_.state().current == UiPage::Virus) row_count_ = rows;
    BindReportHandlers();
    return true;
  } catch (...) {
    return false;
  }
}

// Points the binder, the popup and the virus rows' action at this object. It is called again after
// a report is replaced or an adapter created, and repeating it just sets the handlers anew.
void ReportPages::BindReportHandlers() {
  const auto handler = [this](const report::ReportCommandEvent& event) { HandleReportCommand(event); };
  if (binder_) binder_->SetCommandHandler(handler);
  sort_popup_->SetCommandHandler(handler);
  if (ReportViews* views = Views()) {
    views->SetItemActionHandler([this](const sessions::ReportItem& item) { QueueReportItemAction(item); });
  }
}

// Keeps the large-file model in step with the list, then either sorts or refreshes the footer. The
// model must be updated first, because the footer's sizes are summarized from it.
void ReportPages::HandleReportCommand(const report::ReportCommandEvent& event) {
  ReportViews* views = Views();
  if (views && pages_.state().current == UiPage::Large) {
    sessions::LargeReportModel& model = views->mutable_large_model();
    if (event.code == report::kReportItemCommand) model.SetCheckedById(event.item_id, event.checked);
    // Only the rows the current filter lets through are changed; checks on hidden rows stay as
    // they were.
    if (event.code == report::kReportAllRowsCommand)
      model.SetCheckedForFiltered(event.checked, sessions::LocalNowTicks());
  }
  switch (event.code) {
    case report::kSortPopupBySize:
    case report::kSortPopupByName:
    case report::kSortPopupAscending:
    case report::kSortPopupDescending:
      // The event code merely tells that the popup's choice changed; the key and the direction are
      // both read from the popup, so picking a direction keeps the key.
      SetReportSort(uint32_t(sort_popup_->sort_key()), sort_popup_->descending() ? 1 : 0);
      return;
    // Opening or closing a group changes no check, so the footer's figures still hold.
    case report::kReportExpandedCommand:
    case report::kReportCollapsedCommand:
      return;
    default:
      RefreshReportFooter();
  }
}

// Deletes one virus row after the user has confirmed. The same conditions are tested before the
// question and after it, because the page, the session or the report can change while the question
// is open.
void ReportPages::OnReportItemAction(uint64_t row_id, uint64_t epoch) {
  const auto actionable = [&]() -> const sessions::ReportItem* {
    const UiPageStateMachine& state = pages_.state();
    if (services_.shutting_down() || epoch != services_.CurrentIdentity().epoch || state.current != UiPage::Virus ||
        state.CurrentState() != UiPageState::Report || !sessions_.ready() || !sessions_.Present() ||
        sessions_.AnyBusy() || !binder_) {
      return nullptr;
    }
    const sessions::ReportItem* item = binder_->VirusRow(row_id);
    return item && item->enabled && item->id != 0 && !item->path.empty() ? item : nullptr;
  };
  row_action_pending_ = false;
  const sessions::ReportItem* item = actionable();
  if (!item || !questions_.confirm_permanent_delete) return;
  if (analytics::Tracker* tracker = services_.tracker()) tracker->TrackRetryClick(int(UiPage::Virus));
  if (!questions_.confirm_permanent_delete(item->path)) return;
  // The row is looked up afresh and passed on by id; the pointer from before the question may no
  // longer be valid and is not used again.
  if (actionable()) clean_->StartClean(row_id);
}

// Runs the action as a posted task instead of inside the list's own callback. While one is
// waiting, further requests are dropped, so a double click queues a single action.
void ReportPages::QueueReportItemAction(sessions::ReportItem item) {
  if (row_action_pending_ || services_.shutting_down()) return;
  row_action_pending_ = true;
  // Taken now and compared when the task runs, so an action queued under an earlier epoch does
  // nothing.
  const uint64_t epoch = services_.CurrentIdentity().epoch;
  const bool posted = poster_ && poster_([this, item = std::move(item), epoch] {
                        // The destructor clears the flag even if the action throws; otherwise
                        // later requests would be turned away.
                        struct Clear {
                          bool& flag;
                          ~Clear() { flag = false; }
                        } clear{row_action_pending_};
                        ++row_actions_run_;
                        OnReportItemAction(item.id, epoch);
                      });
  // With no poster, or when the post is refused, the task will not run to clear the flag, so it is
  // cleared here.
  if (!posted) row_action_pending_ = false;
}

}  // namespace sarnovel::content
