/*
 * Keeps a tree of groups and a list of the selected group's files in step over one group set.
 * Clicks on either side, and the direct setters, end in one of the set's keep-one methods; Changed
 * then notifies the tree and copies the selected group's items into the list again. The list holds
 * copies, so a member click is looked up by item id in the real group before it counts. Selecting
 * a group and sorting refill the list too.
 */
#include "app/report/duplicate_report_adapter.h"

#include <algorithm>

#include "app/report/report_row_binding.h"

namespace sarnovel::report {

using SOUI::HSTREEITEM;

namespace {

// The groups' own part, larger total size first; equal sizes keep the report model's order.
std::vector<sessions::ReportGroup> SizeOrdered(std::vector<sessions::DuplicateReportGroup> in) {
  std::vector<sessions::ReportGroup> groups;
  groups.reserve(in.size());
  // Moves the base part out of each element, so names and items need not be copied. The vector is
  // a by-value parameter, so no caller sees the emptied elements.
  for (sessions::DuplicateReportGroup& g : in) groups.push_back(std::move(static_cast<sessions::ReportGroup&>(g)));
  // The strict comparison makes equal sizes equivalent: totals 200, 600, 200 become 600, then the
  // two 200s in the order they came.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const sessions::ReportGroup& a, const sessions::ReportGroup& b) { return a.size > b.size; });
  return groups;
}

}  // namespace

SOUI::CAutoRefPtr<DuplicateReportAdapter> DuplicateReportAdapter::Create(
    std::vector<sessions::DuplicateReportGroup> groups, std::u16string_view language, const Environment& env,
    std::string* error) {
  try {
    return SOUI::CAutoRefPtr<DuplicateReportAdapter>::Adopt(
        new DuplicateReportAdapter(SizeOrdered(std::move(groups)), language, env));
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  } catch (...) {
    if (error) *error = "unknown error";
  }
  return {};
}

DuplicateReportAdapter::DuplicateReportAdapter(std::vector<sessions::ReportGroup> groups, std::u16string_view language,
                                               const Environment& env)
    : NativeTreeReportAdapter(std::move(groups), u"report_duplicate_group_item") {
  // May throw for a bad language. The destructor body does not run for a half-built object, so its
  // use of members_ is never reached with the pointer still null.
  group_set().SetSortLanguage(language, env);
  members_ = SOUI::CAutoRefPtr<NativeListReportAdapter>::Adopt(
      new NativeListReportAdapter({}, u"report_duplicate_member_item"));
  // The handler holds a plain `this` and takes no reference, which is why the destructor has to
  // clear it.
  members_->SetCommandHandler([this](const ReportCommandEvent& e) { OnMemberCommand(e); });
  RefreshMembers();
}

DuplicateReportAdapter::~DuplicateReportAdapter() {
  // A view may keep the member list alive; its clicks must not reach this adapter any more.
  members_->SetCommandHandler({});
  members_ = {};
}

void DuplicateReportAdapter::RefreshMembers() {
  // This is a copy, so clearing `enabled` below changes what the list shows and leaves the group
  // set alone.
  std::vector<sessions::ReportItem> items = group_set().SelectedGroupItems();
  const std::optional<size_t> selected = group_set().selected_group();
  // With one enabled copy out of three there is nothing the keep-one rule could check, so even
  // that copy is listed as disabled.
  if (selected && !group_set().IsGroupCheckable(*selected))
    for (sessions::ReportItem& i : items) i.enabled = false;
  members_->SetItems(std::move(items));
}

HSTREEITEM DuplicateReportAdapter::SelectedTreeItem() const {
  const std::optional<size_t> selected = group_set().selected_group();
  if (!selected || *selected >= top_items().size()) return SOUI::ITEM_NULL;
  return top_items()[*selected];
}

bool DuplicateReportAdapter::SelectGroup(HSTREEITEM h) {
  if (h == SOUI::ITEM_NULL || h == SOUI::ITEM_ROOT) return false;
  const NativeReportTreeNode* node = GetItemDataPtr(h);
  // A handle from before the last rebuild finds no node and is refused here, so an old row cannot
  // select whichever group now has its index.
  if (!node || !node->group_row || node->top_index >= group_set().groups().size()) return false;
  group_set().SelectGroup(static_cast<size_t>(node->top_index));
  RefreshMembers();
  return true;
}

void DuplicateReportAdapter::getView(HSTREEITEM h, SOUI::SWindow* row, pugi::xml_node xml_template) {
  // The base binds the row first; the keep-one check and the caption are set afterwards so that
  // they are what stands.
  NativeTreeReportAdapter::getView(h, row, xml_template);
  if (!row || h == SOUI::ITEM_NULL || h == SOUI::ITEM_ROOT) return;
  const NativeReportTreeNode* node = GetItemDataPtr(h);
  if (!node || !node->group_row) return;
  const sessions::ReportGroup* group = group_set().GroupByPath(node->path);
  if (!group) return;
  const size_t index = static_cast<size_t>(node->top_index);
  // A group with fewer than two enabled copies shows a disabled check.
  const bool enabled = group->has_enabled_items && group_set().IsGroupCheckable(index);
  // The node's own state is the plain one: one of two copies checked is "partly" there, but
  // "checked" by the keep-one count used here. The handle is passed along so that a click can find
  // its node again.
  SetRowCheck(row, static_cast<int>(group_set().KeepOneGroupState(index)), enabled, static_cast<uintptr_t>(h));
  SetRowPath(row, DuplicateGroupCaption(*group), 96);
  row->RequestRelayout();
}

ReportCheckState DuplicateReportAdapter::GetCheckState() const { return group_set().GetDuplicateCheckState(); }

bool DuplicateReportAdapter::Changed(bool changed) {
  // False means the group set changed nothing, so neither the tree nor the list is refreshed and
  // no change is announced.
  if (!changed) return false;
  NotifyTreeChanged();
  RefreshMembers();
  return true;
}

void DuplicateReportAdapter::SetAllChecked(bool checked) { Changed(group_set().SetAllCheckedKeepOne(checked)); }

bool DuplicateReportAdapter::SetGroupChecked(size_t group_index, bool checked) {
  return Changed(group_set().SetGroupCheckedKeepOne(group_index, checked));
}

bool DuplicateReportAdapter::SetMemberChecked(size_t group_index, size_t item_index, bool checked) {
  return Changed(group_set().SetMemberCheckedKeepOne(group_index, item_index, checked));
}

bool DuplicateReportAdapter::Sort(ReportSortKey key, bool descending) {
  const bool sorted = NativeTreeReportAdapter::Sort(key, descending);
  RefreshMembers();
  return sorted;
}

void DuplicateReportAdapter::SetUiTaskPoster(sessions::UiTaskPoster poster, std::shared_ptr<FileIconProvider> icons,
                                             std::shared_ptr<ReportIconCache> cache) {
  // The base gets copies and the list gets the moved originals; in the reverse order the base
  // would receive emptied arguments.
  NativeTreeReportAdapter::SetUiTaskPoster(poster, icons, cache);
  members_->SetUiTaskPoster(std::move(poster), std::move(icons), std::move(cache));
}

bool DuplicateReportAdapter::OnRowCheckClicked(SOUI::EventArgs* e) {
  const NativeReportTreeNode* node = NodeOfSender(e);
  if (!node || !node->group_row) return false;
  const size_t index = static_cast<size_t>(node->top_index);
  const sessions::ReportGroup* group = group_set().GroupByPath({index});
  if (!group || !group->has_enabled_items) return false;
  // A fully checked group unchecks; any other checks, keeping one copy.
  const bool target = group_set().KeepOneGroupState(index) != sessions::kChecked;
  return Changed(group_set().SetGroupCheckedKeepOne(index, target));
}

void DuplicateReportAdapter::OnMemberCommand(const ReportCommandEvent& e) {
  if (e.code != kReportItemCommand) return;
  const std::optional<size_t> selected = group_set().selected_group();
  if (!selected || *selected >= group_set().groups().size()) return;
  const std::vector<sessions::ReportItem>& items = group_set().groups()[*selected].items;
  // The event names the file by id, while the keep-one call wants its position in the group, so
  // the id is searched for. A file no longer in the selected group is ignored.
  auto it = std::find_if(items.begin(), items.end(), [&](const sessions::ReportItem& i) { return i.id == e.item_id; });
  if (it == items.end()) return;
  // The member list flipped its own copy; a refused change is undone by showing the group again.
  if (!SetMemberChecked(*selected, static_cast<size_t>(it - items.begin()), e.checked)) RefreshMembers();
}

}  // namespace sarnovel::report
