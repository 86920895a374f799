// The Report pages around the report lists: the report binder and the shown row count, the
// shared footer with the selection summary, the select-all box, the large-file filter bar,
// sorting, the duplicate preview, a virus row's delete, the report language, and the FoundNothing
// and CleanComplete views. The footer, the select-all box and the filter bar are recomputed from
// the adapters and the large-file model after every change, so none of them can disagree with
// the checks. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/flow_controls.h"
#include "app/content/host_questions.h"
#include "app/content/host_services.h"
#include "app/content/operation.h"
#include "app/content/page_sessions.h"
#include "app/content/page_state.h"
#include "app/content/report_binder.h"
#include "app/content/report_builder.h"
#include "app/foundation/base/environment.h"
#include "app/report/report_events.h"
#include "app/report/report_tree_model.h"
#include "app/report/sort_popup_controller.h"
#include "app/sessions/large_report.h"
#include "app/sessions/report_model.h"
#include "app/sessions/report_record.h"
#include "app/sessions/ui_hand_off.h"
#include "app/virus/virus_report.h"

namespace SOUI {
class SWindow;
}

namespace sarnovel::content {

class ReportViews;

// A rebuilt threat list keeping the user's choice: an entry stays checked only when it can be
// checked and the old list had its row id checked and checkable; new rows start unchecked.
void KeepThreatChecks(const std::vector<sessions::ReportItem>& old_rows, std::vector<virus::VirusReportEntry>& entries);

// What the UI probe reports of the Report page and its footer.
struct ReportPageFigures {
  int32_t footer_width = 0;
  int32_t footer_height = 0;
  int32_t footer_visible = 0;
  int32_t footer_has_clean = 0;
  int32_t content_width = 0;
  int32_t content_height = 0;
  int32_t parent_width = 0;
  int32_t parent_height = 0;
  int32_t client_width = 0;
  int32_t client_height = 0;
};

class ReportPages final : public ReportControl {
 public:
  // `sessions`: the rows a rebuild reads and whether a row's delete may start; `builder`: the
  // thread that frees a replaced report; `questions`: the permanent-delete question.
  ReportPages(const Environment& env, HostServices& services, PageStates& pages, PageSessions& sessions,
              ReportBuilder& builder, const HostQuestions& questions);
  // `clean`, made after the report pages: the clean a virus row's delete starts and the totals
  // the footer shows.
  void Bind(CleanControl& clean) { clean_ = &clean; }
  ~ReportPages();
  ReportPages(const ReportPages&) = delete;
  ReportPages& operator=(const ReportPages&) = delete;

  // --- the binder and the reports it keeps
  // Null until installed; without one no report list binds.
  ReportBinder* binder() const override { return binder_.get(); }
  void SetBinder(std::unique_ptr<ReportBinder> binder);
  bool HasReport(UiPage page) const { return binder_ && binder_->HasReport(page); }
  // Binds the page's adapter to the list widgets of the page loaded in "content_host".
  bool BindReportList(UiPage page);
  void ClearAllReports();
  void ClearModuleReport(UiPage page) override;
  // `keep_checks`: a rebuilt threat list keeps the checks of the rows still listed.
  bool RebuildReport(UiPage page, bool keep_checks) override;
  void BindReportHandlers() override;
  uint64_t row_count() const { return row_count_; }
  void SetRowCount(uint64_t rows) override { row_count_ = rows; }
  // The report language: names sort in the locale of `code`. False, and both left as they were,
  // when the code names no usable locale.
  bool SetLanguage(std::u16string_view code);
  const std::u16string& sort_locale() const { return sort_locale_; }
  const std::u16string& language_code() const { return language_code_; }

  // --- the steps of a page commit
  // The Report state entered: the report rebuilt when missing, bound and shown; on a failure
  // the page stays with no rows counted.
  void Enter(UiPage page);
  void ShowReportPage();
  void LayoutReportPage() override;
  void HideReportFooter();
  // A page is left: the preview is loaded anew next time.
  void ForgetPreview() { last_preview_path_.clear(); }
  void ShowFoundNothingView();
  void ShowCleanResultView();

  // --- footer, select all, large-file filters, sorting, duplicate preview
  void UpdateReportSummary(UiPage page);
  void UpdateSelectAllState();
  void UpdateLargeFilterButtons();
  // Throws what the large-file adapter throws, with the list unlocked.
  void RefreshLargeReport();
  void SetLargeFileFilter(sessions::LargeReportFilter code);
  void SetReportSort(uint32_t key, uint32_t descending);
  // A choice in "combo_report_sort": its item data 0..3; any other value changes nothing.
  void OnSortComboChanged(int64_t data);
  // A group row chosen in "report_duplicate_tree".
  void SelectDuplicateGroup(uintptr_t item);
  void UpdateDuplicatePreview();
  void ToggleSelectAll();
  void SetReportNotice(std::u16string_view text) override;
  void ShowCleanNotice(std::u16string_view text) override;
  report::NativeSortPopupController& sort_popup() { return *sort_popup_; }
  const ReportPageFigures& figures() const { return figures_; }

  // --- a virus row's delete: one at a time, as a UI task of the epoch it was asked in
  void QueueReportItemAction(sessions::ReportItem item);
  void OnReportItemAction(uint64_t row_id, uint64_t epoch);
  bool row_action_pending() const override { return row_action_pending_; }
  uint64_t row_actions_run() const { return row_actions_run_; }

 private:
  ReportViews* Views() const;
  SOUI::SWindow* Find(std::u16string_view name) const;
  bool OnReportPage(UiPage page) const;
  bool RebuildVirusReport(bool keep_checks);
  void HandleReportCommand(const report::ReportCommandEvent& event);
  void RefreshReportFooter();
  void ShowReportSummary(UiPage page, const sessions::LargeReportSummary* large_summary);
  void ShowLargeFilterSizes(const sessions::LargeReportSummary& summary);
  void FillSortCombo();
  int CurrentSortIndex() const;
  SOUI::SWindow* FooterContainer() const;

  const Environment& env_;
  HostServices& services_;
  PageStates& pages_;
  PageSessions& sessions_;
  CleanControl* clean_ = nullptr;
  ReportBuilder& builder_;
  const HostQuestions& questions_;
  const sessions::UiTaskPoster poster_;

  std::unique_ptr<ReportBinder> binder_;
  // The rows of the shown page's report.
  uint64_t row_count_ = 0;
  std::u16string sort_locale_ = u"zh-CN";
  std::u16string language_code_ = u"CN";
  std::unique_ptr<report::NativeSortPopupController> sort_popup_;
  std::u16string last_preview_path_;
  ReportPageFigures figures_;
  // The duplicate list's sort choice, valid for the adapter of that generation.
  int duplicate_sort_index_ = 0;
  uint64_t duplicate_sort_generation_ = 0;
  bool row_action_pending_ = false;
  uint64_t row_actions_run_ = 0;
};

}  // namespace sarnovel::content
