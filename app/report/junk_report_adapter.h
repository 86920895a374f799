// The junk report in one flat list view: the tree model decides which rows exist, and each row
// is drawn as a group line or a file line indented by its depth, with an expander on groups
// that can open. Check and expand clicks go into the model, which raises the report's command
// events through its change callback. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "app/report/list_report_adapter.h"
#include "app/report/report_tree_model.h"

namespace sarnovel::report {

class JunkReportAdapter : public SOUI::SAdapterBase {
 public:
  explicit JunkReportAdapter(std::vector<sessions::ReportGroup> groups);
  explicit JunkReportAdapter(std::unique_ptr<ReportTreeModel> model);
  ~JunkReportAdapter() override;

  int getCount() override;
  void getView(int position, SOUI::SWindow* row, pugi::xml_node xml_template) override;

  // The icons' loading: `icons` extracts them into `cache`; an empty poster, no provider or no
  // cache stops it.
  void SetUiTaskPoster(sessions::UiTaskPoster poster, std::shared_ptr<FileIconProvider> icons,
                       std::shared_ptr<ReportIconCache> cache) {
    icons_.SetPoster(std::move(poster), std::move(icons), std::move(cache));
  }
  void SetAllChecked(bool checked);
  void SetChangeCallback(const ReportChangeCallback& callback) { model_->SetChangeCallback(callback); }
  uint64_t TotalSize() const { return model_->TotalSize(); }
  ReportTreeModel& model() { return *model_; }
  bool HasIconLoader() const { return icons_.HasLoader(); }

  bool OnRowCheckClicked(SOUI::EventArgs* e);
  bool OnExpandClicked(SOUI::EventArgs* e);

 private:
  std::unique_ptr<ReportTreeModel> model_;
  RowIconRequests icons_;
};

}  // namespace sarnovel::report
