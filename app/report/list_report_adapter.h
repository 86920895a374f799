// The flat report lists: one row per `ReportItem` in a kit list view, with check, icon, name,
// path, detail and size, and in the threat list an action button per row. Check changes go to
// the owner through the command handler; rows ask the file icon loader for their icons while a
// poster is set. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/report/file_icon_loader.h"
#include "app/report/report_events.h"
#include "app/report/report_group_set.h"
#include "app/report/row_icon_requests.h"
#include "app/sessions/large_report.h"
#include "app/sessions/ui_hand_off.h"
#include "app/virus/virus_report.h"
#include "kit/view/adapter.h"
#include "kit/window/swnd_types.h"

namespace sarnovel::report {

using ReportCommandHandler = std::function<void(const ReportCommandEvent&)>;
using ReportItemActionHandler = std::function<void(const sessions::ReportItem&)>;

class NativeListReportAdapter : public SOUI::SAdapterBase {
 public:
  NativeListReportAdapter(std::vector<sessions::ReportItem> items, std::u16string template_name);
  ~NativeListReportAdapter() override;

  int getCount() override;
  void getView(int position, SOUI::SWindow* row, pugi::xml_node xml_template) override;

  // The icons' loading: `icons` extracts them into `cache`; an empty poster, no provider or no
  // cache stops it.
  virtual void SetUiTaskPoster(sessions::UiTaskPoster poster, std::shared_ptr<FileIconProvider> icons,
                               std::shared_ptr<ReportIconCache> cache);
  void SetCommandHandler(ReportCommandHandler handler) { command_ = std::move(handler); }
  void SetItemActionHandler(ReportItemActionHandler handler) { action_ = std::move(handler); }
  void SetItems(std::vector<sessions::ReportItem> items);
  const std::vector<sessions::ReportItem>& items() const { return items_; }

  ReportCheckState GetCheckState() const;
  void SetAllChecked(bool checked);
  bool SetItemChecked(int position, bool checked);
  void Sort(ReportSortKey key, bool descending);
  uint64_t TotalSize() const;
  uint64_t CheckedSize() const;
  ReportSelectionTotals SelectionTotals() const;
  bool HasIconLoader() const { return icons_.HasLoader(); }

  // The click handlers of "report_row_check" and "report_row_action".
  bool OnRowCheckClicked(SOUI::EventArgs* e);
  bool OnRowActionClicked(SOUI::EventArgs* e);

 protected:
  // The rows themselves, for a subclass that refills them in place; it notifies the views.
  std::vector<sessions::ReportItem>& mutable_items() { return items_; }

 private:
  std::vector<sessions::ReportItem> items_;
  ReportCommandHandler command_;
  std::u16string template_name_;
  RowIconRequests icons_;
  ReportItemActionHandler action_;
};

class LargeReportAdapter : public NativeListReportAdapter {
 public:
  explicit LargeReportAdapter(std::vector<sessions::LargeReportEntry> entries);
  void SetEntries(std::vector<sessions::LargeReportEntry> entries);
};

class VirusReportAdapter : public NativeListReportAdapter {
 public:
  explicit VirusReportAdapter(const std::vector<virus::VirusReportEntry>& entries);
};

// What binding needs of the duplicate report's group adapter.
class DuplicateTreeSelection {
 public:
  virtual ~DuplicateTreeSelection() = default;
  virtual SOUI::HSTREEITEM SelectedTreeItem() const = 0;
};

// Report pages (UiPage): 0 junk, 1 large, 2 duplicate, 3 virus.
bool BindReportAdapters(SOUI::SWindow* root, int page, SOUI::ILvAdapter* list_adapter,
                        SOUI::ITvAdapter* duplicate_adapter, SOUI::ILvAdapter* member_adapter,
                        SOUI::ILvAdapter* junk_adapter);

}  // namespace sarnovel::report
