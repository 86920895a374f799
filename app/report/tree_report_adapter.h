// A grouped report in a kit tree view: one tree item per top-level group (and, in tree mode,
// per child group and per item), each drawn from the current state of the group set, with the
// plain check rule on clicks, re-sorting of the groups, and file icons per tree item. The
// duplicate report's adapter derives from it. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/report/file_icon_loader.h"
#include "app/report/report_events.h"
#include "app/report/report_group_set.h"
#include "app/report/row_icon_requests.h"
#include "app/sessions/ui_hand_off.h"
#include "kit/view/adapter.h"
#include "kit/window/swnd_types.h"

namespace sarnovel::report {

// The data of one tree item; the item and check are snapshots of the build, the view reads the
// group set again on every refill.
struct NativeReportTreeNode {
  bool group_row = false;
  uint64_t top_index = 0;
  uint64_t item_index = 0;  // 0 for group rows
  ReportGroupPath path;     // of the group; for item rows the path of their group
  sessions::ReportItem item;
  int32_t check_state = 0;
};

class NativeTreeReportAdapter : public SOUI::STreeAdapterBase<NativeReportTreeNode> {
 public:
  NativeTreeReportAdapter(std::vector<sessions::ReportGroup> groups, std::u16string template_name);
  ~NativeTreeReportAdapter() override;

  void getView(SOUI::HSTREEITEM h, SOUI::SWindow* row, pugi::xml_node xml_template) override;
  bool isViewWidthMatchParent() const override { return true; }

  virtual ReportCheckState GetCheckState() const;
  virtual void SetAllChecked(bool checked);
  virtual bool SetGroupChecked(size_t group_index, bool checked);
  virtual bool SetMemberChecked(size_t group_index, size_t item_index, bool checked);
  // False when the group sort threw (a name over the comparison limit, a failed comparison):
  // the tree is then rebuilt from whatever order the groups were left in.
  virtual bool Sort(ReportSortKey key, bool descending);
  // The icons' loading: `icons` extracts them into `cache`; an empty poster, no provider or no
  // cache stops it.
  virtual void SetUiTaskPoster(sessions::UiTaskPoster poster, std::shared_ptr<FileIconProvider> icons,
                               std::shared_ptr<ReportIconCache> cache);
  // The click handlers of "report_row_check" and "report_tree_expand".
  virtual bool OnRowCheckClicked(SOUI::EventArgs* e);
  bool OnExpandClicked(SOUI::EventArgs* e);

  // Drops nothing by itself: the caller deletes the old items first.
  void RebuildTree();
  void SetChangeCallback(ReportChangeCallback callback) { set_.SetChangeCallback(std::move(callback)); }
  // Child groups and items become child tree items with expanders; the tree is rebuilt.
  void SetTreeMode(bool tree_mode);
  void SetTranslateTexts(bool translate);
  ReportSelectionTotals GetSelectionTotals() const { return set_.SelectionTotals(); }
  uint64_t TotalSize() const;

  ReportGroupSet& group_set() { return set_; }
  const ReportGroupSet& group_set() const { return set_; }
  const std::vector<SOUI::HSTREEITEM>& top_items() const { return top_items_; }
  uint64_t rebuild_count() const { return rebuild_count_; }
  bool HasIconLoader() const { return icons_.HasLoader(); }

 protected:
  void NotifyTreeChanged() { notifyBranchChanged(SOUI::ITEM_ROOT); }
  // The node of a widget's row (its user data); null for no item, the root or a stale handle.
  const NativeReportTreeNode* NodeOfSender(SOUI::EventArgs* e, SOUI::HSTREEITEM* h = nullptr);

 private:
  void InsertGroup(const sessions::ReportGroup& group, ReportGroupPath path, SOUI::HSTREEITEM parent);
  // After a sort (moved_from as SortGroups answers): each group's node renewed in place. False
  // where it cannot; the caller then deletes every item and builds the tree anew.
  bool RebuildMovedTree(const std::vector<size_t>& moved_from);
  void RequestIcon(SOUI::HSTREEITEM h, std::u16string_view icon_path);

  ReportGroupSet set_;
  bool tree_mode_ = false;
  std::u16string template_name_;
  bool translate_texts_ = false;
  std::vector<SOUI::HSTREEITEM> top_items_;
  uint64_t rebuild_count_ = 0;
  RowIconRequests icons_;
};

}  // namespace sarnovel::report
