/*
 * Holds one adapter per report page and hands it to the page's list controls, reads checked rows
 * and totals back from it, and swaps it when a new report is built. An adapter comes into being
 * either empty on the first BindReportList or filled in ReplaceReport, and takes the stored
 * handlers when it is made. The UI task poster arrives only through BindReportList, so a page
 * whose adapter was replaced has to be bound again. The large-file page differs: its rows live in
 * large_model_, and the adapter shows a filtered, sorted copy. Adapters are reference counted and
 * can outlive this object's hold on them, so they are stripped of handlers and poster before being
 * dropped.
 */
#include "app/content/report_views.h"

#include <stdexcept>

#include "app/sessions/local_now_ticks.h"

namespace sarnovel::content {
namespace {

void AddCheckedItems(const std::vector<sessions::ReportItem>& items, std::vector<uint64_t>& ids) {
  for (const sessions::ReportItem& item : items) {
    // Item id 5 becomes row id 4. Id 0 has no row, and subtracting 1 from it would wrap to the
    // largest uint64_t.
    if (item.enabled && item.checked && item.id != 0) ids.push_back(item.id - 1);
  }
}

// Appends to the one shared vector while recursing, so nested groups at any depth end up in a
// single flat result.
void AddCheckedGroups(const std::vector<sessions::ReportGroup>& groups, std::vector<uint64_t>& ids) {
  for (const sessions::ReportGroup& group : groups) {
    AddCheckedItems(group.items, ids);
    AddCheckedGroups(group.children, ids);
  }
}

}  // namespace

std::vector<uint64_t> CheckedRowIdsOf(const std::vector<sessions::ReportItem>& items) {
  std::vector<uint64_t> ids;
  AddCheckedItems(items, ids);
  return ids;
}

std::vector<uint64_t> CheckedRowIdsOf(const std::vector<sessions::ReportGroup>& groups) {
  std::vector<uint64_t> ids;
  AddCheckedGroups(groups, ids);
  return ids;
}

ReportViews::ReportViews(const Environment& env, std::shared_ptr<FileIconProvider> icons)
    : env_(env), icons_(std::move(icons)) {}

// Cuts the adapters off as well as releasing them, because a list may still hold a reference after
// the views are gone.
ReportViews::~ReportViews() { ClearAllReports(); }

// An adapter alone does not count as a report, since BindReportList makes empty ones. The
// large-file page asks the model rather than the adapter, so a filter that hides every row does
// not make the report vanish.
bool ReportViews::HasReport(UiPage page) const {
  switch (page) {
    case UiPage::Junk:
      return junk_ && junk_->model().RowCount() > 0;
    case UiPage::Large:
      return large_ && !large_model_.entries().empty();
    case UiPage::Duplicate:
      return duplicates_ && !duplicates_->group_set().groups().empty();
    case UiPage::Virus:
      return virus_ && !virus_->items().empty();
  }
  return false;
}

// Makes the adapter only if the page has none, so binding again keeps the rows. The poster is set
// on every call, while the handlers are set only at creation; later handler changes come through
// the setters. Returns false for an unknown page or when the duplicate adapter cannot be made.
bool ReportViews::BindReportList(UiPage page, SOUI::SWindow& page_root, const sessions::UiTaskPoster& poster) {
  switch (page) {
    case UiPage::Junk:
      if (!junk_) {
        junk_ = SOUI::CAutoRefPtr<report::JunkReportAdapter>::Adopt(
            new report::JunkReportAdapter(std::unique_ptr<report::ReportTreeModel>()));
        junk_->SetChangeCallback(handler_);
      }
      junk_->SetUiTaskPoster(poster, icons_, icon_cache_);
      return report::BindReportAdapters(&page_root, 0, nullptr, nullptr, nullptr, junk_.get());
    case UiPage::Large:
      if (!large_) {
        large_ = SOUI::CAutoRefPtr<report::LargeReportAdapter>::Adopt(
            new report::LargeReportAdapter(large_model_.FilteredSorted(sessions::LocalNowTicks())));
        large_->SetCommandHandler(handler_);
      }
      large_->SetUiTaskPoster(poster, icons_, icon_cache_);
      return report::BindReportAdapters(&page_root, 1, large_.get(), nullptr, nullptr, nullptr);
    case UiPage::Duplicate:
      if (!duplicates_) {
        duplicates_ = report::DuplicateReportAdapter::Create({}, language_, env_);
        // duplicates_ stays null and the generation is not counted, so the next bind tries again.
        if (!duplicates_) return false;
        ++duplicate_generation_;
        duplicates_->SetChangeCallback(handler_);
      }
      duplicates_->SetUiTaskPoster(poster, icons_, icon_cache_);
      return report::BindReportAdapters(&page_root, 2, nullptr, duplicates_.get(), duplicates_->member_adapter(),
                                        nullptr);
    case UiPage::Virus:
      if (!virus_) {
        virus_ = SOUI::CAutoRefPtr<report::VirusReportAdapter>::Adopt(new report::VirusReportAdapter({}));
        virus_->SetCommandHandler(handler_);
        virus_->SetItemActionHandler(action_);
      }
      virus_->SetUiTaskPoster(poster, icons_, icon_cache_);
      return report::BindReportAdapters(&page_root, 3, virus_.get(), nullptr, nullptr, nullptr);
  }
  return false;
}

// handler_ and action_ themselves are kept, so the next adapter made for the page can still
// receive them.
void ReportViews::StripHandlers(UiPage page) {
  switch (page) {
    case UiPage::Junk:
      if (junk_) {
        junk_->SetChangeCallback({});
        junk_->SetUiTaskPoster({}, nullptr, nullptr);
      }
      break;
    case UiPage::Large:
      if (large_) {
        large_->SetCommandHandler({});
        large_->SetUiTaskPoster({}, nullptr, nullptr);
      }
      break;
    case UiPage::Duplicate:
      if (duplicates_) {
        duplicates_->SetChangeCallback({});
        duplicates_->SetUiTaskPoster({}, nullptr, nullptr);
      }
      break;
    case UiPage::Virus:
      if (virus_) {
        virus_->SetCommandHandler({});
        virus_->SetItemActionHandler({});
        virus_->SetUiTaskPoster({}, nullptr, nullptr);
      }
      break;
  }
}

// Stripping must come first: resetting the pointer drops only this object's reference, and after
// that the adapter can no longer be reached to silence it.
void ReportViews::ClearReport(UiPage page) {
  StripHandlers(page);
  switch (page) {
    case UiPage::Junk:
      junk_ = {};
      break;
    case UiPage::Large:
      large_ = {};
      // Without this HasReport would still see the old entries, and the next bind would fill a new
      // adapter from them.
      large_model_.SetEntries({});
      break;
    case UiPage::Duplicate:
      duplicates_ = {};
      break;
    case UiPage::Virus:
      virus_ = {};
      break;
  }
}

void ReportViews::ClearAllReports() {
  for (int p = 0; p < kPageCount; ++p) ClearReport(UiPage(p));
}

// Takes the rows out of `built` by move, except the virus entries, which are passed on unmoved.
// The large-file adapter is reused with its handler and poster; the other pages get a new adapter.
void ReportViews::ReplaceReport(BuildResult& built) {
  // The old adapter is cut off before the new one is made: a build that throws leaves it
  // unable to reach the host.
  if (built.module != UiPage::Large) StripHandlers(built.module);
  switch (built.module) {
    case UiPage::Junk: {
      auto next = SOUI::CAutoRefPtr<report::JunkReportAdapter>::Adopt(
          new report::JunkReportAdapter(std::move(built.junk_tree)));
      // The old rows go to the caller to free; a list still holding the old adapter sees none.
      if (junk_) {
        built.replaced_junk_tree = std::make_unique<report::ReportTreeModel>(std::move(junk_->model()));
        junk_->model() = report::ReportTreeModel();
      }
      ClearReport(UiPage::Junk);
      junk_ = std::move(next);
      junk_->SetChangeCallback(handler_);
      break;
    }
    case UiPage::Large:
      large_model_.SetEntries(std::move(built.large_entries));
      // Must follow SetEntries, because the refresh reads its rows from the model.
      RefreshLargeList();
      break;
    case UiPage::Duplicate: {
      // This can throw, so it runs before ClearReport: on failure the old adapter, already
      // stripped, stays in duplicates_ with its groups.
      auto next = MakeDuplicates(std::move(built.duplicate_groups));
      ClearReport(UiPage::Duplicate);
      duplicates_ = std::move(next);
      duplicates_->SetChangeCallback(handler_);
      break;
    }
    case UiPage::Virus: {
      auto next =
          SOUI::CAutoRefPtr<report::VirusReportAdapter>::Adopt(new report::VirusReportAdapter(built.virus_entries));
      ClearReport(UiPage::Virus);
      virus_ = std::move(next);
      virus_->SetCommandHandler(handler_);
      break;
    }
  }
}

// Takes an item id, not the row id that SelectedRowIds returns, which is one lower. The pointer
// refers to the current adapter's items, so don't keep it past a replace or clear.
const sessions::ReportItem* ReportViews::VirusRow(uint64_t item_id) const {
  if (!virus_ || item_id == 0) return nullptr;
  for (const sessions::ReportItem& item : virus_->items()) {
    if (item.id == item_id) return &item;
  }
  return nullptr;
}

// language_ is read only when an adapter is created, so a changed report language shows up with
// the next one made. The generation rises only after success.
SOUI::CAutoRefPtr<report::DuplicateReportAdapter> ReportViews::MakeDuplicates(
    std::vector<sessions::DuplicateReportGroup> groups) {
  std::string error;
  auto adapter = report::DuplicateReportAdapter::Create(std::move(groups), language_, env_, &error);
  if (!adapter) throw std::runtime_error(error);
  ++duplicate_generation_;
  return adapter;
}

void ReportViews::RefreshLargeList() {
  std::vector<sessions::LargeReportEntry> rows = large_model_.FilteredSorted(sessions::LocalNowTicks());
  if (large_) {
    large_->SetEntries(std::move(rows));
    return;
  }
  MakeLargeAdapter(std::move(rows));
}

// Strips the old adapter by hand instead of calling ClearReport, which would also empty
// large_model_. The returned pointer is borrowed; large_ holds the reference.
report::LargeReportAdapter* ReportViews::MakeLargeAdapter(std::vector<sessions::LargeReportEntry> rows) {
  if (large_) {
    large_->SetCommandHandler({});
    large_->SetUiTaskPoster({}, nullptr, nullptr);
  }
  large_ = SOUI::CAutoRefPtr<report::LargeReportAdapter>::Adopt(new report::LargeReportAdapter(std::move(rows)));
  large_->SetCommandHandler(handler_);
  return large_.get();
}

void ReportViews::ReplaceVirusReport(const std::vector<virus::VirusReportEntry>& entries) {
  // Done before the new adapter is built, so if that throws, the old list remains but can no
  // longer call the host.
  StripHandlers(UiPage::Virus);
  auto next = SOUI::CAutoRefPtr<report::VirusReportAdapter>::Adopt(new report::VirusReportAdapter(entries));
  ClearReport(UiPage::Virus);
  virus_ = std::move(next);
  virus_->SetCommandHandler(handler_);
  virus_->SetItemActionHandler(action_);
}

void ReportViews::SetItemActionHandler(const report::ReportItemActionHandler& handler) {
  action_ = handler;
  if (virus_) virus_->SetItemActionHandler(action_);
}

// Large-file ids come from the adapter's rows, not from the whole model. A page without an adapter
// yields an empty list.
std::vector<uint64_t> ReportViews::SelectedRowIds(UiPage page) const {
  switch (page) {
    case UiPage::Junk:
      return junk_ ? junk_->model().CheckedRowIds() : std::vector<uint64_t>{};
    case UiPage::Large:
      return large_ ? CheckedRowIdsOf(large_->items()) : std::vector<uint64_t>{};
    case UiPage::Duplicate:
      return duplicates_ ? CheckedRowIdsOf(duplicates_->group_set().groups()) : std::vector<uint64_t>{};
    case UiPage::Virus:
      return virus_ ? CheckedRowIdsOf(virus_->items()) : std::vector<uint64_t>{};
  }
  return {};
}

void ReportViews::SelectAll(UiPage page) {
  switch (page) {
    case UiPage::Junk:
      if (junk_) junk_->SetAllChecked(true);
      return;
    case UiPage::Large:
      if (large_) large_->SetAllChecked(true);
      return;
    case UiPage::Duplicate:
      if (duplicates_) duplicates_->SetAllChecked(true);
      return;
    case UiPage::Virus:
      if (virus_) virus_->SetAllChecked(true);
      return;
  }
}

report::ReportSelectionTotals ReportViews::CheckedTotals(UiPage page) const {
  switch (page) {
    case UiPage::Junk:
      return junk_ ? junk_->model().SelectionTotals() : report::ReportSelectionTotals{};
    case UiPage::Large:
      return large_ ? large_->SelectionTotals() : report::ReportSelectionTotals{};
    case UiPage::Duplicate:
      return duplicates_ ? duplicates_->GetSelectionTotals() : report::ReportSelectionTotals{};
    case UiPage::Virus:
      return virus_ ? virus_->SelectionTotals() : report::ReportSelectionTotals{};
  }
  return {};
}

// The stored copy serves adapters made later; those already present are updated at once.
void ReportViews::SetCommandHandler(const report::ReportChangeCallback& handler) {
  handler_ = handler;
  if (junk_) junk_->SetChangeCallback(handler_);
  if (large_) large_->SetCommandHandler(handler_);
  if (virus_) virus_->SetCommandHandler(handler_);
  if (duplicates_) duplicates_->SetChangeCallback(handler_);
}

}  // namespace sarnovel::content
