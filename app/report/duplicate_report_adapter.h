// The duplicate-file report on one page: a tree of one row per group of identical files
// (largest first) and a list of the selected group's files. Every check follows the keep-one
// rule, so one enabled copy of each file stays unchecked whatever is clicked; clicks in the
// member list go through the same rule and a refused one is undone. UI thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/base/environment.h"
#include "app/report/list_report_adapter.h"
#include "app/report/tree_report_adapter.h"
#include "app/sessions/duplicate_report.h"
#include "kit/core/obj_ref.h"

namespace sarnovel::report {

class DuplicateReportAdapter : public NativeTreeReportAdapter, public DuplicateTreeSelection {
 public:
  // Null, with the sort-language error's text in *error, for a UI language code the sort
  // locale cannot be made from (an empty code: the user's setting in `env`). Never throws.
  static SOUI::CAutoRefPtr<DuplicateReportAdapter> Create(std::vector<sessions::DuplicateReportGroup> groups,
                                                          std::u16string_view language, const Environment& env,
                                                          std::string* error = nullptr);
  ~DuplicateReportAdapter() override;

  void getView(SOUI::HSTREEITEM h, SOUI::SWindow* row, pugi::xml_node xml_template) override;
  ReportCheckState GetCheckState() const override;
  void SetAllChecked(bool checked) override;
  bool SetGroupChecked(size_t group_index, bool checked) override;
  bool SetMemberChecked(size_t group_index, size_t item_index, bool checked) override;
  bool Sort(ReportSortKey key, bool descending) override;
  void SetUiTaskPoster(sessions::UiTaskPoster poster, std::shared_ptr<FileIconProvider> icons,
                       std::shared_ptr<ReportIconCache> cache) override;
  bool OnRowCheckClicked(SOUI::EventArgs* e) override;

  // The selected group's files into the member list (all disabled when the group cannot be
  // checked).
  void RefreshMembers();
  SOUI::HSTREEITEM SelectedTreeItem() const override;
  // Selects the group of a group row's item; false for anything else.
  bool SelectGroup(SOUI::HSTREEITEM h);
  NativeListReportAdapter* member_adapter() const { return members_.get(); }

 private:
  // Throws as ResolveReportSortLocale does.
  DuplicateReportAdapter(std::vector<sessions::ReportGroup> groups, std::u16string_view language,
                         const Environment& env);
  void OnMemberCommand(const ReportCommandEvent& e);
  bool Changed(bool changed);

  SOUI::CAutoRefPtr<NativeListReportAdapter> members_;
};

}  // namespace sarnovel::report
