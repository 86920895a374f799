/*
 * Keeps report items in one vector whose index is the row position, and binds them to reused row
 * windows. Clicks come back through the position stored in a widget, change or read the item
 * there, and reach the owner through the command or action handler. Changes to one item refresh
 * one row, while sorting, replacing or checking everything refreshes the whole list. The large and
 * threat reports only convert their entries into such items, and the binding at the end attaches
 * adapters to the named views of a page.
 */
#include "app/report/list_report_adapter.h"

#include <algorithm>

#include "app/report/report_order.h"
#include "app/report/report_row_binding.h"
#include "kit/view/slistview.h"
#include "kit/view/streeview.h"

namespace sarnovel::report {

namespace {

// The row position a widget's click stands for; -1 when it is none.
int PositionOf(SOUI::EventArgs* e) {
  // An event without a sender, or user data too large for an int, counts as no row.
  if (!e || !e->sender) return -1;
  const uintptr_t data = e->sender->GetUserData();
  return data > static_cast<uintptr_t>(INT32_MAX) ? -1 : static_cast<int>(data);
}

}  // namespace

// --- NativeListReportAdapter

NativeListReportAdapter::NativeListReportAdapter(std::vector<sessions::ReportItem> items, std::u16string template_name)
    : items_(std::move(items)), template_name_(std::move(template_name)) {}

NativeListReportAdapter::~NativeListReportAdapter() = default;

// Clamped to the int range the view works with; items beyond it would not be shown.
int NativeListReportAdapter::getCount() { return static_cast<int>(std::min<size_t>(items_.size(), INT32_MAX)); }

void NativeListReportAdapter::getView(int position, SOUI::SWindow* row, pugi::xml_node xml_template) {
  if (!row || position < 0 || position >= getCount()) return;
  // Only an empty row window is built and subscribed. A reused one keeps its handlers, and a
  // second subscription would undo each check click.
  if (row->GetChildrenCount() == 0) {
    BuildRowView(row, template_name_, xml_template);
    if (SOUI::SWindow* check = row->FindChildByName(u"report_row_check"))
      check->SubscribeEvent(SOUI::EVT_CMD, [this](SOUI::EventArgs* e) { return OnRowCheckClicked(e); });
    if (SOUI::SWindow* action = row->FindChildByName(u"report_row_action"))
      action->SubscribeEvent(SOUI::EVT_CMD, [this](SOUI::EventArgs* e) { return OnRowActionClicked(e); });
  }
  const sessions::ReportItem& item = items_[static_cast<size_t>(position)];
  SetRowCheck(row, item.checked ? 1 : 0, item.enabled, static_cast<uintptr_t>(position));
  if (SOUI::SWindow* action = row->FindChildByName(u"report_row_action")) {
    // Set on every bind, not just at creation, since the same button serves different positions as
    // rows are reused.
    action->SetUserData(static_cast<uintptr_t>(position));
    // The button needs both an enabled item and a handler; the handler is looked at when the row
    // is bound.
    action->EnableWindow(item.enabled && action_ != nullptr, false);
  }
  // The adapter lives while a view holds it; the liveness token stops callbacks after a
  // poster is cleared or the adapter goes.
  icons_.Request(row, item.icon_path, [this, position] {
    // The list may have become shorter before the icon arrives, so the position is checked again.
    if (position >= 0 && position < getCount()) notifyItemDataChanged(position);
  });
  SetRowIcon(row, item.icon_id, item.icon_path, icons_.cache());
  SetRowName(row, item.name);
  SetRowPath(row, item.path, 96);
  SetRowToolTip(row, item.path);  // the whole path, which the row cuts in the middle
  SetNamedChildText(row, u"report_row_detail", item.detail);
  SetNamedChildText(row, u"report_row_size", item.size_text);
  row->RequestRelayout();
}

void NativeListReportAdapter::SetUiTaskPoster(sessions::UiTaskPoster poster, std::shared_ptr<FileIconProvider> icons,
                                              std::shared_ptr<ReportIconCache> cache) {
  icons_.SetPoster(std::move(poster), std::move(icons), std::move(cache));
}

void NativeListReportAdapter::SetItems(std::vector<sessions::ReportItem> items) {
  items_ = std::move(items);
  notifyDataSetChanged();
}

// Disabled items take no part in the result. With 5 items, 2 of them disabled and 1 of the rest
// checked, the state is worked out from 3 enabled and 1 checked.
ReportCheckState NativeListReportAdapter::GetCheckState() const {
  uint64_t enabled = 0, checked = 0;
  for (const sessions::ReportItem& i : items_) {
    if (!i.enabled) continue;
    ++enabled;
    checked += i.checked;
  }
  return CheckStateOf(enabled, checked);
}

// Disabled items keep their state. The owner gets a single event for the whole list, with zero
// ids, instead of one per row, and gets it after all items have changed.
void NativeListReportAdapter::SetAllChecked(bool checked) {
  for (sessions::ReportItem& i : items_)
    if (i.enabled) i.checked = checked;
  if (command_) command_(ReportCommandEvent{kReportAllRowsCommand, 0, 0, checked});
  notifyDataSetChanged();
}

// Sets a given state where OnRowCheckClicked flips the current one. The command is raised even if
// the item already had that state; a disabled item or a bad position changes nothing and returns
// false.
bool NativeListReportAdapter::SetItemChecked(int position, bool checked) {
  if (position < 0 || position >= getCount()) return false;
  sessions::ReportItem& item = items_[static_cast<size_t>(position)];
  if (!item.enabled) return false;
  item.checked = checked;
  if (command_) command_(ReportCommandEvent{item.command, item.id, 0, checked});
  notifyItemDataChanged(position);
  return true;
}

void NativeListReportAdapter::Sort(ReportSortKey key, bool descending) {
  // Stable, so items that compare equal keep their present order and sorting by a second key
  // preserves the first within ties. Check states travel with their items.
  std::stable_sort(items_.begin(), items_.end(), ReportItemOrder(key, descending));
  notifyDataSetChanged();
}

// Counts every item, including disabled and unchecked ones, unlike CheckedSize.
uint64_t NativeListReportAdapter::TotalSize() const {
  uint64_t total = 0;
  for (const sessions::ReportItem& i : items_) total += i.size;
  return total;
}

uint64_t NativeListReportAdapter::CheckedSize() const { return SelectionTotals().size; }

// An item counts only when it is both enabled and checked, so one that is checked but disabled
// adds neither to the count nor to the size.
ReportSelectionTotals NativeListReportAdapter::SelectionTotals() const {
  ReportSelectionTotals t;
  for (const sessions::ReportItem& i : items_) {
    if (!i.enabled || !i.checked) continue;
    ++t.count;
    t.size += i.size;
  }
  return t;
}

bool NativeListReportAdapter::OnRowCheckClicked(SOUI::EventArgs* e) {
  const int position = PositionOf(e);
  if (position < 0 || position >= getCount()) return false;
  sessions::ReportItem& item = items_[static_cast<size_t>(position)];
  if (!item.enabled) return false;
  item.checked = !item.checked;
  // The item is flipped before the handler runs, so an owner that asks for totals from inside it
  // sees the new state.
  if (command_) command_(ReportCommandEvent{item.command, item.id, 0, item.checked});
  notifyItemDataChanged(position);
  return true;
}

bool NativeListReportAdapter::OnRowActionClicked(SOUI::EventArgs* e) {
  if (!action_) return false;
  const int position = PositionOf(e);
  if (position < 0 || position >= getCount()) return false;
  const sessions::ReportItem& item = items_[static_cast<size_t>(position)];
  // An item without an id or a path gives the handler nothing to act on, so its click is refused.
  if (!item.enabled || item.id == 0 || item.path.empty()) return false;
  // The handler may replace the rows or the adapter itself.
  ReportItemActionHandler handler = action_;
  const sessions::ReportItem copy = item;
  handler(copy);
  return true;
}

// --- the two report lists

namespace {

// Moves the items out of the entries and empties their detail text, so that column stays blank in
// this report.
std::vector<sessions::ReportItem> LargeItems(std::vector<sessions::LargeReportEntry> entries) {
  std::vector<sessions::ReportItem> items;
  items.reserve(entries.size());
  for (sessions::LargeReportEntry& e : entries) {
    items.push_back(std::move(e.item));
    items.back().detail.clear();
  }
  return items;
}

// Copies the items, as the entries belong to the caller. The detail column shows the threat name,
// or the status text when there is no name.
std::vector<sessions::ReportItem> VirusItems(const std::vector<virus::VirusReportEntry>& entries) {
  std::vector<sessions::ReportItem> items;
  items.reserve(entries.size());
  for (const virus::VirusReportEntry& e : entries) {
    items.push_back(e.item);
    items.back().detail = e.threat_name.empty() ? e.status_text : e.threat_name;
  }
  return items;
}

}  // namespace

LargeReportAdapter::LargeReportAdapter(std::vector<sessions::LargeReportEntry> entries)
    : NativeListReportAdapter(LargeItems(std::move(entries)), u"report_large_item") {}

void LargeReportAdapter::SetEntries(std::vector<sessions::LargeReportEntry> entries) {
  std::vector<sessions::ReportItem>& items = mutable_items();
  // Growing would reallocate anyway, so a fresh vector is built instead. With room for 1000 rows,
  // 300 entries are refilled in place and 1200 take this branch.
  if (items.capacity() < entries.size()) {
    SetItems(LargeItems(std::move(entries)));
    return;
  }
  // A filter change on a large report replaces most rows: refilling the rows' own storage saves
  // the fresh pages of a new vector and the release of the old one. Nothing below throws.
  items.clear();
  for (sessions::LargeReportEntry& e : entries) {
    items.push_back(std::move(e.item));
    items.back().detail.clear();
  }
  notifyDataSetChanged();
}

VirusReportAdapter::VirusReportAdapter(const std::vector<virus::VirusReportEntry>& entries)
    : NativeListReportAdapter(VirusItems(entries), u"report_virus_item") {}

// --- binding

namespace {

// False when the adapter is null, the page has no list view of that name, or the view refuses the
// adapter.
bool BindList(SOUI::SWindow* root, std::u16string_view name, SOUI::ILvAdapter* adapter) {
  if (!adapter) return false;
  auto* view = root->FindChildByName2<SOUI::SListView>(name);
  return view && view->SetAdapter(adapter);
}

}  // namespace

bool BindReportAdapters(SOUI::SWindow* root, int page, SOUI::ILvAdapter* list_adapter,
                        SOUI::ITvAdapter* duplicate_adapter, SOUI::ILvAdapter* member_adapter,
                        SOUI::ILvAdapter* junk_adapter) {
  if (!root) return false;
  switch (page) {
    case 0:
      return BindList(root, u"report_junk_tree", junk_adapter);
    case 1:
      return BindList(root, u"report_large_list", list_adapter);
    case 3:
      return BindList(root, u"report_virus_list", list_adapter);
    case 2: {
      if (!duplicate_adapter || !member_adapter) return false;
      auto* tree = root->FindChildByName2<SOUI::STreeView>(u"report_duplicate_tree");
      auto* members = root->FindChildByName2<SOUI::SListView>(u"report_duplicate_members");
      // Both views are looked up before either gets an adapter, so a page lacking one of them is
      // left unbound.
      if (!tree || !members) return false;
      if (!tree->SetAdapter(duplicate_adapter) || !members->SetAdapter(member_adapter)) return false;
      // The group adapter may know a selected item; it is selected in the tree only after the
      // adapter is attached, because the tree has no items to select before that.
      if (auto* selection = dynamic_cast<DuplicateTreeSelection*>(duplicate_adapter)) {
        const SOUI::HSTREEITEM h = selection->SelectedTreeItem();
        if (h != SOUI::ITEM_NULL) tree->SetSel(h, false);
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace sarnovel::report
