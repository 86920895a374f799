/*
 * Turns report groups into tree items and fills each visible row from the group set. An item's
 * node carries a path and an index, with which getView and the click handlers find the live group,
 * so a check change needs only a notification and no rebuild. Sorting and switching the mode
 * change which items exist or where they stand, so those renew or rebuild the items before they
 * notify. The rebuild count ties each icon request to the items it was made for.
 */
#include "app/report/tree_report_adapter.h"

#include <algorithm>

#include "app/report/report_row_binding.h"
#include "kit/control/buttons.h"

namespace sarnovel::report {

using SOUI::HSTREEITEM;

namespace {

// Filters out the two reserved handles, no item and the tree's root, before a handle is used to
// look up a node.
bool IsItem(HSTREEITEM h) { return h != SOUI::ITEM_NULL && h != SOUI::ITEM_ROOT; }

}  // namespace

NativeTreeReportAdapter::NativeTreeReportAdapter(std::vector<sessions::ReportGroup> groups,
                                                 std::u16string template_name)
    : set_(std::move(groups)), template_name_(std::move(template_name)) {
  RebuildTree();
}

NativeTreeReportAdapter::~NativeTreeReportAdapter() = default;

void NativeTreeReportAdapter::RebuildTree() {
  ++rebuild_count_;
  // Entry i of top_items_ is the handle of group i; RebuildMovedTree relies on this match to map
  // old positions to handles.
  top_items_.clear();
  top_items_.reserve(set_.groups().size());
  for (size_t i = 0; i < set_.groups().size(); ++i) InsertGroup(set_.groups()[i], {i}, SOUI::ITEM_ROOT);
}

// Inserts the group's own row and, in tree mode, recurses into its child groups before adding its
// items, so child groups come first. The path has one index per level: path {2, 0} with item_index
// 3 is the fourth item in the first child of the third top-level group.
void NativeTreeReportAdapter::InsertGroup(const sessions::ReportGroup& group, ReportGroupPath path, HSTREEITEM parent) {
  NativeReportTreeNode node;
  node.group_row = true;
  node.top_index = path[0];
  node.item = GroupHeaderItem(group);
  node.check_state = static_cast<int32_t>(set_.CheckStateByPath(path));
  // Read before the path may be moved away below, after which its size could no longer be relied
  // on.
  const bool top = path.size() == 1;
  // Flat, nothing below needs the path: moved in rather than copied (a re-sort builds one node
  // per group).
  if (tree_mode_)
    node.path = path;
  else
    node.path = std::move(path);
  const HSTREEITEM h = InsertItem(std::move(node), parent, SOUI::ITEM_LAST);
  if (top) top_items_.push_back(h);
  SetItemExpanded(h, tree_mode_ && group.expanded);
  // In flat mode the path has been moved from by now, so code that reads it must stay behind this
  // return.
  if (!tree_mode_) return;
  for (size_t j = 0; j < group.children.size(); ++j) {
    ReportGroupPath child = path;
    child.push_back(j);
    InsertGroup(group.children[j], std::move(child), h);
  }
  for (size_t k = 0; k < group.items.size(); ++k) {
    NativeReportTreeNode item;
    item.top_index = path[0];
    item.item_index = k;
    item.path = path;
    item.item = group.items[k];
    // This is the item's raw flag; getView also requires the item to be enabled before it shows a
    // check.
    item.check_state = group.items[k].checked ? 1 : 0;
    InsertItem(std::move(item), h, SOUI::ITEM_LAST);
  }
}

void NativeTreeReportAdapter::SetTreeMode(bool tree_mode) {
  if (tree_mode_ == tree_mode) return;
  tree_mode_ = tree_mode;
  // The old items must go first because RebuildTree only appends; otherwise each group would
  // appear twice.
  DeleteAllItems();
  RebuildTree();
  NotifyTreeChanged();
}

// Texts are translated while a row is filled, so a refill is enough and the nodes keep the
// untranslated text.
void NativeTreeReportAdapter::SetTranslateTexts(bool translate) {
  translate_texts_ = translate;
  NotifyTreeChanged();
}

void NativeTreeReportAdapter::getView(HSTREEITEM h, SOUI::SWindow* row, pugi::xml_node xml_template) {
  if (!row || !IsItem(h)) return;
  // Children are built and handlers subscribed only on a row's first fill; doing it on each refill
  // would make one click run a handler several times. The handlers capture no item, since the row
  // may show another one later, and read the handle from the widget's user data instead.
  if (row->GetChildrenCount() == 0) {
    BuildRowView(row, template_name_, xml_template);
    // Through the virtual, so a subclass's check rule answers the click.
    if (SOUI::SWindow* check = row->FindChildByName(u"report_row_check"))
      check->SubscribeEvent(SOUI::EVT_CMD, [this](SOUI::EventArgs* e) { return OnRowCheckClicked(e); });
    if (SOUI::SWindow* expand = row->FindChildByName(u"report_tree_expand"))
      expand->SubscribeEvent(SOUI::EVT_CMD, [this](SOUI::EventArgs* e) { return OnExpandClicked(e); });
  }
  const NativeReportTreeNode* node = GetItemDataPtr(h);
  const sessions::ReportGroup* group = node ? set_.GroupByPath(node->path) : nullptr;
  if (!group) return;

  sessions::ReportItem shown;
  int check = 0;
  // Group rows are computed afresh from the group set, not taken from the node's snapshot, so a
  // check made deeper in the tree shows on the next fill.
  if (node->group_row) {
    shown = GroupHeaderItem(*group);
    check = static_cast<int>(set_.CheckStateByPath(node->path));
    if (translate_texts_) shown.name = TranslateReportText(shown.name);
  } else {
    if (node->item_index >= group->items.size()) return;
    shown = group->items[node->item_index];
    shown.enabled = group->has_enabled_items && shown.enabled;
    // A disabled item shows as unchecked even if its flag is set: checked true with
    // has_enabled_items false gives 0.
    check = shown.enabled && shown.checked ? 1 : 0;
    if (translate_texts_) shown.detail = TranslateReportText(shown.detail);
  }
  SetRowCheck(row, check, shown.enabled, static_cast<uintptr_t>(h));
  // When an icon arrives later, the callback notifies this item's branch and the row is filled
  // again, this time with the cache holding the result.
  RequestIcon(h, shown.icon_path);
  SetRowIcon(row, shown.icon_id, shown.icon_path, icons_.cache());
  SetRowName(row, shown.name);
  SetRowPath(row, shown.path, 96);
  SetNamedChildText(row, u"report_row_detail", shown.detail);
  SetNamedChildText(row, u"report_row_size", shown.size_text);
  if (SOUI::SWindow* expand = row->FindChildByName(u"report_tree_expand")) {
    const bool expandable = node->group_row && (!group->children.empty() || !group->items.empty());
    // In flat mode the expander stays hidden even for a group that has children or items, since
    // those have no tree items.
    const bool visible = tree_mode_ && expandable;
    expand->SetVisible(visible, true);
    if (auto* toggle = dynamic_cast<SOUI::SToggle*>(expand)) toggle->SetToggle(visible && IsItemExpanded(h));
    expand->SetUserData(static_cast<uintptr_t>(h));
  }
  row->RequestRelayout();
}

void NativeTreeReportAdapter::RequestIcon(HSTREEITEM h, std::u16string_view icon_path) {
  // A result for an item of an earlier build is dropped: the rebuild count moved on (the kit
  // never hands a deleted item's handle out again either).
  icons_.Request(IconRequestToken{static_cast<uint64_t>(h), rebuild_count_}, icon_path,
                 [this, h, built = rebuild_count_] {
                   if (built == rebuild_count_) notifyBranchChanged(h);
                 });
}

void NativeTreeReportAdapter::SetUiTaskPoster(sessions::UiTaskPoster poster, std::shared_ptr<FileIconProvider> icons,
                                              std::shared_ptr<ReportIconCache> cache) {
  icons_.SetPoster(std::move(poster), std::move(icons), std::move(cache));
}

ReportCheckState NativeTreeReportAdapter::GetCheckState() const { return set_.PlainCheckState(); }

void NativeTreeReportAdapter::SetAllChecked(bool checked) {
  set_.SetAllCheckedPlain(checked);
  NotifyTreeChanged();
}

bool NativeTreeReportAdapter::SetGroupChecked(size_t group_index, bool checked) {
  // A refused change returns before the notification, so the view is not refreshed for nothing.
  if (!set_.SetGroupCheckedAt(group_index, checked)) return false;
  NotifyTreeChanged();
  return true;
}

bool NativeTreeReportAdapter::SetMemberChecked(size_t group_index, size_t item_index, bool checked) {
  if (!set_.SetMemberCheckedAt(group_index, item_index, checked)) return false;
  NotifyTreeChanged();
  return true;
}

// The result tells only whether the sort itself succeeded. If the items cannot be renewed in
// place, the tree is rebuilt in full and the answer is still true.
bool NativeTreeReportAdapter::Sort(ReportSortKey key, bool descending) {
  bool sorted = true;
  std::vector<size_t> moved_from;
  try {
    moved_from = set_.SortGroups(key, descending);
  } catch (...) {
    // The set stays valid in some order; the tree must show that order.
    sorted = false;
  }
  // After a throw moved_from is empty and says nothing about the new order, so the short circuit
  // goes straight to the full rebuild.
  if (!sorted || !RebuildMovedTree(moved_from)) {
    DeleteAllItems();
    RebuildTree();
  }
  NotifyTreeChanged();
  return sorted;
}

bool NativeTreeReportAdapter::RebuildMovedTree(const std::vector<size_t>& moved_from) {
  // Flat only. A group's header never changes, so each node still holds the header of its
  // group wherever the group moved (nothing else writes the nodes): the kit renews every item
  // in the new order without moving one, and only the position and the check state are set.
  const size_t count = moved_from.size();
  // moved_from[i] is the old position of the group now at i: {2, 0, 1} puts the third group first.
  // All three counts must agree before old handles can be matched to new positions.
  if (tree_mode_ || count != top_items_.size() || count != set_.groups().size()) return false;
  std::vector<HSTREEITEM> order(count);
  for (size_t i = 0; i < count; ++i) {
    if (moved_from[i] >= count) return false;
    order[i] = top_items_[moved_from[i]];
  }
  std::vector<HSTREEITEM> renewed = RenewItems(order);
  if (renewed.size() != count) return false;
  // The items have new handles, so icon results requested for the old ones must be dropped, just
  // as after a full rebuild.
  ++rebuild_count_;
  top_items_ = std::move(renewed);
  // Through the items in the order they lie in memory when they lie side by side (a flat
  // build), else in the new order.
  HSTREEITEM first = SOUI::ITEM_NULL;
  for (HSTREEITEM h : top_items_) first = first == SOUI::ITEM_NULL ? h : std::min(first, h);
  // Maps a handle's offset from the smallest one to its position, with count marking a free slot.
  // Handles 12, 10, 11 give first 10 and index_at {1, 2, 0}, so the loop below visits 10, 11, 12.
  // An offset of count or more, or a slot taken twice, falls back to the new order.
  std::vector<size_t> index_at(count, count);
  bool side_by_side = true;
  for (size_t i = 0; i < count && side_by_side; ++i) {
    const HSTREEITEM at = top_items_[i] - first;
    side_by_side = at < count && index_at[at] == count;
    if (side_by_side) index_at[at] = i;
  }
  for (size_t k = 0; k < count; ++k) {
    const size_t i = side_by_side ? index_at[k] : k;
    NativeReportTreeNode* node = GetItemDataPtr(top_items_[i]);
    // Returning false halfway is allowed although some nodes are already changed, because Sort
    // then deletes every item.
    if (!node || !node->group_row || node->path.size() != 1 || GetFirstChildItem(top_items_[i]) != SOUI::ITEM_NULL)
      return false;
    node->top_index = i;
    // The path must be updated before the check state is read through it, or the state would come
    // from the group now at the old position.
    node->path[0] = i;
    node->check_state = static_cast<int32_t>(set_.CheckStateByPath(node->path));
    SetItemExpanded(top_items_[i], false);
  }
  return true;
}

uint64_t NativeTreeReportAdapter::TotalSize() const {
  uint64_t total = 0;
  // Adds the size field of the top-level groups only; child groups are not visited.
  for (const sessions::ReportGroup& g : set_.groups()) total += g.size;
  return total;
}

const NativeReportTreeNode* NativeTreeReportAdapter::NodeOfSender(SOUI::EventArgs* e, HSTREEITEM* h) {
  if (!e || !e->sender) return nullptr;
  const HSTREEITEM item = static_cast<HSTREEITEM>(e->sender->GetUserData());
  if (!IsItem(item)) return nullptr;
  // The handle is written before the node lookup, so it can be set even when null is returned;
  // callers must test the node.
  if (h) *h = item;
  return GetItemDataPtr(item);
}

bool NativeTreeReportAdapter::OnRowCheckClicked(SOUI::EventArgs* e) {
  const NativeReportTreeNode* node = NodeOfSender(e);
  if (!node) return false;
  bool changed = false;
  if (node->group_row) {
    // Only a fully checked group is cleared by a click; in every other state the click asks for
    // the whole group to be checked.
    changed = set_.SetGroupCheckedByPath(node->path, set_.CheckStateByPath(node->path) != sessions::kChecked);
  } else {
    const sessions::ReportGroup* group = set_.GroupByPath(node->path);
    if (!group || node->item_index >= group->items.size()) return false;
    // Toggles the live flag, since the node's check_state is a snapshot that a click does not
    // update.
    changed = set_.SetMemberCheckedByPath(node->path, node->item_index, !group->items[node->item_index].checked);
  }
  if (changed) NotifyTreeChanged();
  return changed;
}

bool NativeTreeReportAdapter::OnExpandClicked(SOUI::EventArgs* e) {
  if (!tree_mode_) return false;
  HSTREEITEM h = SOUI::ITEM_NULL;
  const NativeReportTreeNode* node = NodeOfSender(e, &h);
  if (!node) return false;
  // Comparing the state before and after the toggle keeps a toggle without effect from raising a
  // command.
  const bool was = IsItemExpanded(h);
  ExpandItem(h, SOUI::TVC_TOGGLE);
  const bool now = IsItemExpanded(h);
  if (now == was) return false;
  // The tree keeps the state; the group's own flag stays as the report model built it.
  node = GetItemDataPtr(h);
  if (node && node->group_row) {
    if (const sessions::ReportGroup* group = set_.GroupByPath(node->path))
      set_.RaiseCommand(now ? kReportExpandedCommand : kReportCollapsedCommand, 0, group->id, now);
  }
  return true;
}

}  // namespace sarnovel::report
