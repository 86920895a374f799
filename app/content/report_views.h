// The content host's report views over the report rows' adapters: the junk tree list, the
// large-file list with its model, and the duplicate group tree with its member list. UI thread
// only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/report_binder.h"
#include "app/content/report_build.h"
#include "app/foundation/base/environment.h"
#include "app/report/duplicate_report_adapter.h"
#include "app/report/icon_cache.h"
#include "app/report/icon_provider.h"
#include "app/report/junk_report_adapter.h"
#include "app/report/list_report_adapter.h"
#include "app/sessions/large_report.h"
#include "kit/core/obj_ref.h"

namespace sarnovel::content {

// Engine row ids (item id - 1) of the enabled checked items, item id 0 skipped: a list in
// order, or groups depth first with a group's items before its sub-groups.
std::vector<uint64_t> CheckedRowIdsOf(const std::vector<sessions::ReportItem>& items);
std::vector<uint64_t> CheckedRowIdsOf(const std::vector<sessions::ReportGroup>& groups);

class ReportViews : public ReportBinder {
 public:
  // `env` gives the duplicate report's sort locale when the report language is empty; `icons`
  // extracts the rows' icons and the duplicate preview (not null) into the views' own icon
  // cache, which the adapters' loaders share (and keep while a load of theirs runs).
  ReportViews(const Environment& env, std::shared_ptr<FileIconProvider> icons);
  ~ReportViews() override;

  bool HasReport(UiPage page) const override;
  bool BindReportList(UiPage page, SOUI::SWindow& page_root, const sessions::UiTaskPoster& poster) override;
  void ClearAllReports() override;
  void ReplaceReport(BuildResult& built) override;
  void ClearReport(UiPage page) override;
  std::vector<uint64_t> SelectedRowIds(UiPage page) const override;
  void SelectAll(UiPage page) override;
  report::ReportSelectionTotals CheckedTotals(UiPage page) const override;
  const sessions::ReportItem* VirusRow(uint64_t item_id) const override;
  void SetCommandHandler(const report::ReportChangeCallback& handler) override;
  void SetReportLanguage(std::u16string_view code) override { language_ = std::u16string(code); }

  report::JunkReportAdapter* junk() const { return junk_.get(); }
  report::LargeReportAdapter* large() const { return large_.get(); }
  const sessions::LargeReportModel& large_model() const { return large_model_; }
  report::DuplicateReportAdapter* duplicates() const { return duplicates_.get(); }
  // The report pages change the large-file model's checks, filter and order in place.
  sessions::LargeReportModel& mutable_large_model() { return large_model_; }
  report::VirusReportAdapter* virus() const { return virus_.get(); }
  // Counts the duplicate adapters made, so a remembered sort choice can tell a new report.
  uint64_t duplicate_generation() const { return duplicate_generation_; }
  // A new large-file adapter over `rows`, with the command handler; the caller binds it.
  report::LargeReportAdapter* MakeLargeAdapter(std::vector<sessions::LargeReportEntry> rows);
  FileIconProvider& icon_provider() const { return *icons_; }
  ReportIconCache& icon_cache() const { return *icon_cache_; }
  // A new threat list over `entries`; the old one loses its handlers and poster first.
  void ReplaceVirusReport(const std::vector<virus::VirusReportEntry>& entries);
  // The threat list's row action handler, now and for every later virus adapter.
  void SetItemActionHandler(const report::ReportItemActionHandler& handler);

 private:
  void RefreshLargeList();
  // The page's adapter, kept, loses the command and row action handlers and the poster.
  void StripHandlers(UiPage page);
  // Throws when the report language cannot sort the groups.
  SOUI::CAutoRefPtr<report::DuplicateReportAdapter> MakeDuplicates(std::vector<sessions::DuplicateReportGroup> groups);

  SOUI::CAutoRefPtr<report::JunkReportAdapter> junk_;
  SOUI::CAutoRefPtr<report::LargeReportAdapter> large_;
  SOUI::CAutoRefPtr<report::VirusReportAdapter> virus_;
  sessions::LargeReportModel large_model_;
  SOUI::CAutoRefPtr<report::DuplicateReportAdapter> duplicates_;
  const Environment& env_;
  const std::shared_ptr<FileIconProvider> icons_;
  const std::shared_ptr<ReportIconCache> icon_cache_ = std::make_shared<ReportIconCache>();
  std::u16string language_ = u"CN";
  report::ReportChangeCallback handler_;
  report::ReportItemActionHandler action_;
  uint64_t duplicate_generation_ = 0;
};

}  // namespace sarnovel::content
