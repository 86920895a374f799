/*
 * Turns a tree of report groups into numbered rows and keeps the check counts of each subtree at
 * hand. Reindex flattens the groups into nodes in pre-order, then RebuildRows walks the expanded
 * part and records runs of rows as spans, so a row lookup is a binary search over spans. A click
 * first resolves its row to a node, changes flags in the groups, corrects the counters and only
 * then raises a command. Nodes and the index hold addresses of groups, so the group vectors must
 * not be resized or reordered without a new Reindex.
 */
#include "app/report/report_tree_model.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sarnovel::report {

using sessions::ReportGroup;
using sessions::ReportItem;

namespace {

void Add(ReportCheckCounters& sum, const ReportCheckCounters& more) {
  sum.enabled_items += more.enabled_items;
  sum.checked_items += more.checked_items;
  sum.enabled_size += more.enabled_size;
  sum.checked_size += more.checked_size;
}

}  // namespace

ReportTreeModel::ReportTreeModel() { RebuildRows(); }

// Only top-level sizes are summed: a group's size already covers its subtree, so going deeper
// would count items twice.
ReportTreeModel::ReportTreeModel(std::vector<ReportGroup> groups, uint64_t last_generation)
    : ReportGroupSet(std::move(groups)), generation_(last_generation) {
  for (const ReportGroup& group : this->groups()) total_size_ += group.size;
  // Must run before RebuildRows, which starts from top_nodes_ and reads nodes_.
  Reindex();
  RebuildRows();
}

// Fresh nodes carry generation 0 and the spans still hold indices of the former nodes, so row
// lookups mean nothing until the next RebuildRows.
void ReportTreeModel::Reindex() {
  nodes_.clear();
  node_index_.clear();
  top_nodes_.clear();
  totals_ = {};
  for (ReportGroup& group : mutable_groups()) {
    uint64_t index = 0;
    Add(totals_, BuildNode(group, kNoNode, 0, true, index));
    top_nodes_.push_back(index);
  }
}

// Appends the node of `group` and then, recursively, those of its subtree, so a parent's index is
// lower than its descendants'. Returns the subtree's counters for the caller to add to its own.
ReportCheckCounters ReportTreeModel::BuildNode(ReportGroup& group, uint64_t parent, uint64_t depth, bool parent_enabled,
                                               uint64_t& index) {
  index = nodes_.size();
  // This reference lasts only until the next emplace_back, which the recursion below performs;
  // whatever is needed after that is copied or reached by index.
  ReportModelNode& added = nodes_.emplace_back();
  added.parent = parent;
  added.group = &group;
  added.depth = depth;
  added.enabled = parent_enabled && group.has_enabled_items;
  const bool enabled = added.enabled;
  node_index_[&group] = index;

  ReportCheckCounters counters;
  // Without enabled items the counters stay zero. The children still get nodes below, because such
  // a group can be expanded and shown.
  if (group.has_enabled_items) {
    for (const ReportItem& item : group.items) {
      if (!item.enabled) continue;
      ++counters.enabled_items;
      counters.enabled_size += item.size;
      if (item.checked) {
        ++counters.checked_items;
        counters.checked_size += item.size;
      }
    }
  }
  std::vector<uint64_t> children;
  children.reserve(group.children.size());
  for (ReportGroup& child : group.children) {
    uint64_t child_index = 0;
    const ReportCheckCounters child_counters = BuildNode(child, index, depth + 1, enabled, child_index);
    children.push_back(child_index);
    // A child's counters stop here if this group has no enabled items; ApplyCounterDelta stops at
    // the same boundary.
    if (group.has_enabled_items) Add(counters, child_counters);
  }
  // Children were appended after this node, so it is looked up again by index.
  nodes_[index].children = std::move(children);
  nodes_[index].counters = counters;
  return counters;
}

// Lays out all visible rows anew. Raising the generation hides every node at once without touching
// it; LayOut then stamps the ones that are reachable through expanded groups.
void ReportTreeModel::RebuildRows() {
  spans_.clear();
  row_count_ = 0;
  if (generation_ == kNoRow) {
    // A wrapped counter would make nodes of an old layout look visible again.
    for (ReportModelNode& node : nodes_) node.generation = 0;
    // Starts at 1 because 0 marks nodes that no layout has reached.
    generation_ = 1;
  } else {
    ++generation_;
  }
  for (uint64_t top : top_nodes_) {
    if (top < nodes_.size() && nodes_[top].group != nullptr) LayOut(top);
  }
}

// Emits the header, then the child groups, then the group's own items. For an expanded group at
// row 0 with two collapsed children and five items, the spans start at rows 0, 1, 2 and 3, the
// last one covers five rows, and row_count_ ends at 8. No node is added here, so `node` stays
// valid across the recursion.
void ReportTreeModel::LayOut(uint64_t index) {
  ReportModelNode& node = nodes_[index];
  node.generation = generation_;
  node.header_row = row_count_;
  // Clears the value of an earlier layout, so a group that is now collapsed doesn't report old
  // item rows.
  node.first_item_row = kNoRow;
  spans_.push_back({row_count_, 1, index, node.depth, true});
  ++row_count_;
  if (!node.group->expanded) return;
  for (uint64_t child : node.children) LayOut(child);
  const uint64_t items = node.group->items.size();
  // An empty span would start at the same row as the next one; skipping it keeps the starts
  // strictly ascending for FindRow.
  if (items == 0) return;
  node.first_item_row = row_count_;
  spans_.push_back({row_count_, items, index, node.depth + 1, false});
  row_count_ += items;
}

// Takes the last span that starts at or before `row`. With spans starting at 0, 1, 2 and 3, row 5
// falls into the last one and gives item 5 - 3 = 2.
std::optional<ReportRowRef> ReportTreeModel::FindRow(uint64_t row) const {
  if (row >= row_count_ || spans_.empty()) return std::nullopt;
  auto after = std::upper_bound(spans_.begin(), spans_.end(), row,
                                [](uint64_t r, const ReportRowSpan& span) { return r < span.first_row; });
  if (after == spans_.begin()) return std::nullopt;
  const ReportRowSpan& span = *(after - 1);
  if (row - span.first_row >= span.row_count) return std::nullopt;
  return ReportRowRef{span.header, span.node, span.header ? 0 : row - span.first_row, span.depth};
}

ReportRowRef ReportTreeModel::RowAt(uint64_t row) const {
  const std::optional<ReportRowRef> ref = FindRow(row);
  if (!ref) throw std::out_of_range("junk visible row");
  return *ref;
}

// The reverse of FindRow; the depth in `ref` is not looked at.
std::optional<uint64_t> ReportTreeModel::RowOf(const ReportRowRef& ref) const {
  if (ref.node >= nodes_.size()) return std::nullopt;
  const ReportModelNode& node = nodes_[ref.node];
  // A node left out of the current layout keeps an older generation, and its stored rows are then
  // out of date.
  if (node.generation != generation_) return std::nullopt;
  if (ref.header) return node.header_row;
  if (node.first_item_row == kNoRow || ref.item >= node.group->items.size()) return std::nullopt;
  return node.first_item_row + ref.item;
}

// Shared lookup of the row queries. `ref` is written only on success, and the returned pointer
// lasts until the nodes are rebuilt.
const ReportModelNode* ReportTreeModel::NodeOfRow(uint64_t row, ReportRowRef& ref) const {
  const std::optional<ReportRowRef> found = FindRow(row);
  if (!found || found->node >= nodes_.size() || nodes_[found->node].group == nullptr) return nullptr;
  ref = *found;
  return &nodes_[found->node];
}

const ReportGroup* ReportTreeModel::GroupAtRow(uint64_t row) const {
  ReportRowRef ref;
  const ReportModelNode* node = NodeOfRow(row, ref);
  return node != nullptr ? node->group : nullptr;
}

const ReportItem* ReportTreeModel::ItemAtRow(uint64_t row) const {
  ReportRowRef ref;
  const ReportModelNode* node = NodeOfRow(row, ref);
  if (node == nullptr || ref.header || ref.item >= node->group->items.size()) return nullptr;
  return &node->group->items[ref.item];
}

bool ReportTreeModel::IsRowEnabled(uint64_t row) const {
  ReportRowRef ref;
  const ReportModelNode* node = NodeOfRow(row, ref);
  if (node == nullptr || !node->enabled) return false;
  if (ref.header) return true;
  return ref.item < node->group->items.size() && node->group->items[ref.item].enabled;
}

// A disabled item shows as unchecked even when its own flag is set, in line with the counters,
// which skip it.
ReportCheckState ReportTreeModel::RowCheckState(uint64_t row) const {
  ReportRowRef ref;
  const ReportModelNode* node = NodeOfRow(row, ref);
  if (node == nullptr || !node->enabled) return sessions::kUnchecked;
  if (ref.header) return CheckStateOf(node->counters.enabled_items, node->counters.checked_items);
  if (ref.item >= node->group->items.size()) return sessions::kUnchecked;
  const ReportItem& item = node->group->items[ref.item];
  return item.enabled && item.checked ? sessions::kChecked : sessions::kUnchecked;
}

// Looks at content only, not at enabled state, so a disabled group can still be opened.
bool ReportTreeModel::IsExpandableRow(uint64_t row) const {
  ReportRowRef ref;
  const ReportModelNode* node = NodeOfRow(row, ref);
  return node != nullptr && ref.header && (!node->group->children.empty() || !node->group->items.empty());
}

bool ReportTreeModel::IsRowExpanded(uint64_t row) const {
  ReportRowRef ref;
  const ReportModelNode* node = NodeOfRow(row, ref);
  return node != nullptr && ref.header && node->group->expanded;
}

bool ReportTreeModel::ToggleExpandAtRow(uint64_t row) {
  if (!IsExpandableRow(row)) return false;
  // IsExpandableRow has just found this row, so the optional holds a value. The reference is to
  // the group itself and survives the new layout.
  ReportGroup& group = *nodes_[FindRow(row)->node].group;
  group.expanded = !group.expanded;
  // Done before the command is raised, so a listener that asks for rows sees the new layout.
  RebuildRows();
  RaiseCommand(group.expanded ? kReportExpandedCommand : kReportCollapsedCommand, 0, group.id, group.expanded);
  return true;
}

bool ReportTreeModel::ToggleCheckAtRow(uint64_t row) {
  ReportRowRef ref;
  if (NodeOfRow(row, ref) == nullptr || !nodes_[ref.node].enabled) return false;
  ReportModelNode& node = nodes_[ref.node];
  ReportGroup& group = *node.group;
  if (ref.header) {
    // A partly checked group becomes fully checked; only a fully checked one is unchecked.
    const bool checked = RowCheckState(row) != sessions::kChecked;
    // Has to be a copy: CheckGroup overwrites this node's counters, and the difference for the
    // ancestors would otherwise be zero.
    const ReportCheckCounters old_counters = node.counters;
    ApplyCounterDelta(ref.node, old_counters, CheckGroup(group, checked));
    RaiseCommand(group.command, 0, group.id, checked);
    return true;
  }
  if (ref.item >= group.items.size() || !group.items[ref.item].enabled) return false;
  ReportItem& item = group.items[ref.item];
  item.checked = !item.checked;
  ReportCheckCounters counters = node.counters;
  if (item.checked) {
    ++counters.checked_items;
    counters.checked_size += item.size;
  } else {
    --counters.checked_items;
    counters.checked_size -= item.size;
  }
  ApplyCounterDelta(ref.node, node.counters, counters);
  RaiseCommand(item.command, item.id, group.id, item.checked);
  return true;
}

// Stores the new counters on one node and carries the change in checked items and size up to its
// ancestors and the totals. The enabled counts are not carried, as a check never alters them.
void ReportTreeModel::ApplyCounterDelta(uint64_t index, const ReportCheckCounters& old_counters,
                                        const ReportCheckCounters& new_counters) {
  if (index >= nodes_.size()) return;
  // Unsigned wrap-around carries a decrease as well as an increase.
  const uint64_t items = new_counters.checked_items - old_counters.checked_items;
  const uint64_t size = new_counters.checked_size - old_counters.checked_size;
  // Comes after both differences are taken, because `old_counters` may refer to this very field,
  // as it does for an item click.
  nodes_[index].counters = new_counters;
  for (uint64_t up = nodes_[index].parent; up != kNoNode; up = nodes_[up].parent) {
    // An ancestor without enabled items keeps its whole subtree out of the counts, so the totals
    // must stay unchanged too.
    if (up >= nodes_.size() || !nodes_[up].group->has_enabled_items) return;
    // If a child falls from 4 checked items to 1, `items` is 2^64 - 3, and an ancestor holding 5
    // ends at 2.
    nodes_[up].counters.checked_items += items;
    nodes_[up].counters.checked_size += size;
  }
  totals_.checked_items += items;
  totals_.checked_size += size;
}

// Sets the flag on the enabled items of the subtree and counts it from scratch, storing the result
// in each node it passes. Groups without enabled items are left alone with their subtrees. The
// ancestors are the caller's task.
ReportCheckCounters ReportTreeModel::CheckGroup(ReportGroup& group, bool checked) {
  ReportCheckCounters counters;
  if (!group.has_enabled_items) return counters;
  for (ReportItem& item : group.items) {
    if (!item.enabled) continue;
    item.checked = checked;
    ++counters.enabled_items;
    counters.enabled_size += item.size;
  }
  // Every item counted so far has just been given the same flag, so the checked figures are either
  // all of the enabled ones or zero.
  if (checked) {
    counters.checked_items = counters.enabled_items;
    counters.checked_size = counters.enabled_size;
  }
  for (ReportGroup& child : group.children) Add(counters, CheckGroup(child, checked));
  auto node = node_index_.find(&group);
  if (node != node_index_.end()) nodes_[node->second].counters = counters;
  return counters;
}

// Every top group is recounted, so the totals are replaced rather than adjusted. One command is
// raised for the whole change, even when there are no groups.
void ReportTreeModel::SetAllChecked(bool checked) {
  ReportCheckCounters totals;
  for (ReportGroup& group : mutable_groups()) Add(totals, CheckGroup(group, checked));
  totals_ = totals;
  RaiseCommand(kReportAllRowsCommand, 0, 0, checked);
}

ReportCheckState ReportTreeModel::CheckState() const {
  return CheckStateOf(totals_.enabled_items, totals_.checked_items);
}

ReportSelectionTotals ReportTreeModel::SelectionTotals() const { return {totals_.checked_items, totals_.checked_size}; }

std::vector<uint64_t> ReportTreeModel::CheckedRowIds() const {
  std::vector<uint64_t> ids;
  // An upper estimate: the totals include checked items with id 0, which are not listed.
  ids.reserve(totals_.checked_items);
  // Nodes are in pre-order, so a group's items come before its child groups; a node is
  // enabled exactly when neither it nor an ancestor lacks enabled items.
  for (const ReportModelNode& node : nodes_) {
    if (!node.enabled) continue;
    for (const ReportItem& item : node.group->items) {
      // Subtracting 1 from id 0 would wrap to the largest value and look like a real row id.
      if (item.enabled && item.checked && item.id != 0) ids.push_back(item.id - 1);
    }
  }
  return ids;
}

}  // namespace sarnovel::report
