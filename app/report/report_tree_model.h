// The junk report as the rows of one flat list: a group set with one node per group (check
// counters of its subtree) and the spans of rows visible with the current expansion. Built on
// one thread and handed over once; afterwards used on the UI thread alone, unlocked.
//
// Nodes point into the set's groups: nothing sorts a model, and the set's own check operations
// leave the counters stale (Reindex mends them), so checks go through the model's operations.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/report/report_group_set.h"

namespace sarnovel::report {

inline constexpr uint64_t kNoRow = ~uint64_t{0};
inline constexpr uint64_t kNoNode = ~uint64_t{0};

struct ReportCheckCounters {
  uint64_t enabled_items = 0;
  uint64_t checked_items = 0;
  uint64_t enabled_size = 0;
  uint64_t checked_size = 0;

  bool operator==(const ReportCheckCounters&) const = default;
};

struct ReportModelNode {
  uint64_t parent = kNoNode;
  sessions::ReportGroup* group = nullptr;
  std::vector<uint64_t> children;
  uint64_t depth = 0;
  bool enabled = false;  // the group has enabled items and every ancestor is enabled
  ReportCheckCounters counters;
  uint64_t generation = 0;  // visible exactly when equal to the model's
  uint64_t header_row = kNoRow;
  uint64_t first_item_row = kNoRow;  // kNoRow: items hidden or none
};

struct ReportRowSpan {
  uint64_t first_row = 0;
  uint64_t row_count = 0;
  uint64_t node = 0;
  uint64_t depth = 0;
  bool header = false;
};

struct ReportRowRef {
  bool header = false;
  uint64_t node = 0;
  uint64_t item = 0;  // 0 for a header
  uint64_t depth = 0;

  bool operator==(const ReportRowRef&) const = default;
};

class ReportTreeModel : public ReportGroupSet {
 public:
  ReportTreeModel();
  // `last_generation`: the layout counter before the first layout, which takes the next one.
  explicit ReportTreeModel(std::vector<sessions::ReportGroup> groups, uint64_t last_generation = 0);
  ReportTreeModel(ReportTreeModel&&) = default;
  ReportTreeModel& operator=(ReportTreeModel&&) = default;

  // Nodes, node index, top nodes and totals anew from the groups; RebuildRows must follow.
  void Reindex();
  void RebuildRows();

  uint64_t RowCount() const { return row_count_; }
  std::optional<ReportRowRef> FindRow(uint64_t row) const;
  // Throws std::out_of_range for a row FindRow does not know.
  ReportRowRef RowAt(uint64_t row) const;
  // Where a group line or an item shows now; empty when hidden.
  std::optional<uint64_t> RowOf(const ReportRowRef& ref) const;
  const sessions::ReportGroup* GroupAtRow(uint64_t row) const;
  const sessions::ReportItem* ItemAtRow(uint64_t row) const;
  bool IsRowEnabled(uint64_t row) const;
  ReportCheckState RowCheckState(uint64_t row) const;
  bool IsExpandableRow(uint64_t row) const;
  bool IsRowExpanded(uint64_t row) const;
  bool ToggleExpandAtRow(uint64_t row);
  bool ToggleCheckAtRow(uint64_t row);
  void SetAllChecked(bool checked);
  void ApplyCounterDelta(uint64_t node, const ReportCheckCounters& old_counters,
                         const ReportCheckCounters& new_counters);

  ReportCheckState CheckState() const;
  ReportSelectionTotals SelectionTotals() const;
  // Engine row ids (item id - 1) of the enabled checked items: a group's items before its
  // child groups; groups without enabled items skipped with their subtrees; id 0 skipped.
  std::vector<uint64_t> CheckedRowIds() const;
  uint64_t TotalSize() const { return total_size_; }

  const std::vector<ReportModelNode>& nodes() const { return nodes_; }
  const std::vector<uint64_t>& top_nodes() const { return top_nodes_; }
  const ReportCheckCounters& totals() const { return totals_; }
  uint64_t generation() const { return generation_; }

 private:
  ReportCheckCounters BuildNode(sessions::ReportGroup& group, uint64_t parent, uint64_t depth, bool parent_enabled,
                                uint64_t& index);
  void LayOut(uint64_t node);
  ReportCheckCounters CheckGroup(sessions::ReportGroup& group, bool checked);
  const ReportModelNode* NodeOfRow(uint64_t row, ReportRowRef& ref) const;

  std::vector<ReportModelNode> nodes_;
  std::unordered_map<const sessions::ReportGroup*, uint64_t> node_index_;
  std::vector<uint64_t> top_nodes_;
  std::vector<ReportRowSpan> spans_;
  uint64_t row_count_ = 0;
  uint64_t generation_ = 0;
  ReportCheckCounters totals_;
  uint64_t total_size_ = 0;
};

}  // namespace sarnovel::report
