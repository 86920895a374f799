/*
 * Feeds one flat list view from a tree of report groups. getView asks the model which group or
 * item a position stands for, fills a ReportItem from it and writes that into the row's widgets.
 * It also hands the position to the check box and the expander, which is how a later click finds
 * its row. The click handlers change the model first and notify the view afterwards, so rows are
 * bound again with the new states and positions.
 */
#include "app/report/junk_report_adapter.h"

#include <algorithm>

#include "app/report/report_row_binding.h"
#include "kit/control/buttons.h"
#include "kit/view/slistview.h"

namespace sarnovel::report {

namespace {

// The model counts rows in 64 bits while the list view uses int; this bound keeps both the count
// and a row number castable.
constexpr uint64_t kMaxRows = INT32_MAX;

// Reads back the position getView left in the widget's user data. A missing sender or a value
// above the bound gives -1, which the handlers refuse.
int RowOfSender(SOUI::EventArgs* e) {
  if (!e || !e->sender) return -1;
  const uintptr_t data = e->sender->GetUserData();
  return data > kMaxRows ? -1 : static_cast<int>(data);
}

}  // namespace

JunkReportAdapter::JunkReportAdapter(std::vector<sessions::ReportGroup> groups)
    : model_(std::make_unique<ReportTreeModel>(std::move(groups))) {}

// A null model is replaced by an empty one, so the other methods can use model_ without a check.
JunkReportAdapter::JunkReportAdapter(std::unique_ptr<ReportTreeModel> model)
    : model_(model ? std::move(model) : std::make_unique<ReportTreeModel>()) {}

JunkReportAdapter::~JunkReportAdapter() = default;

int JunkReportAdapter::getCount() { return static_cast<int>(std::min(model_->RowCount(), kMaxRows)); }

void JunkReportAdapter::getView(int position, SOUI::SWindow* row, pugi::xml_node xml_template) {
  if (!row || position < 0 || position >= getCount()) return;
  // Row windows are reused for other positions. Widgets are built and subscribed only while the
  // row is empty; subscribing on each bind would make one click toggle several times.
  if (row->GetChildrenCount() == 0) {
    BuildRowView(row, u"report_tree_item", xml_template);
    if (SOUI::SWindow* check = row->FindChildByName(u"report_row_check"))
      check->SubscribeEvent(SOUI::EVT_CMD, [this](SOUI::EventArgs* e) { return OnRowCheckClicked(e); });
    if (SOUI::SWindow* expand = row->FindChildByName(u"report_tree_expand"))
      expand->SubscribeEvent(SOUI::EVT_CMD, [this](SOUI::EventArgs* e) { return OnExpandClicked(e); });
  }
  const uint64_t r = static_cast<uint64_t>(position);
  const std::optional<ReportRowRef> ref = model_->FindRow(r);
  const sessions::ReportGroup* group = model_->GroupAtRow(r);
  if (!ref || !group) return;
  sessions::ReportItem shown;
  if (ref->header) {
    shown = GroupHeaderItem(*group);
    shown.name = TranslateReportText(shown.name);
  } else {
    const sessions::ReportItem* item = model_->ItemAtRow(r);
    if (!item) return;
    shown = *item;
    shown.detail = TranslateReportText(shown.detail);
  }
  shown.enabled = model_->IsRowEnabled(r);

  PlaceRowColumns(row, ref->depth);
  SetRowCheck(row, static_cast<int>(model_->RowCheckState(r)), shown.enabled, static_cast<uintptr_t>(position));
  // The icon may arrive after groups were folded, so the captured position is checked against the
  // current count.
  icons_.Request(row, shown.icon_path, [this, position] {
    if (position >= 0 && position < getCount()) notifyItemDataChanged(position);
  });
  SetRowIcon(row, shown.icon_id, shown.icon_path, icons_.cache());
  SetRowName(row, shown.name);
  SetRowPath(row, shown.path, RowTextLeft(ref->depth));
  SetNamedChildText(row, u"report_row_detail", shown.detail);
  SetNamedChildText(row, u"report_row_size", shown.size_text);
  if (SOUI::SWindow* expand = row->FindChildByName(u"report_tree_expand")) {
    const bool expandable = ref->header && model_->IsExpandableRow(r);
    expand->SetVisible(expandable, true);
    if (auto* toggle = dynamic_cast<SOUI::SToggle*>(expand)) toggle->SetToggle(expandable && group->expanded);
    expand->SetUserData(static_cast<uintptr_t>(position));
  }
  row->RequestRelayout();
}

void JunkReportAdapter::SetAllChecked(bool checked) {
  model_->SetAllChecked(checked);
  notifyDataSetChanged();
}

bool JunkReportAdapter::OnRowCheckClicked(SOUI::EventArgs* e) {
  const int r = RowOfSender(e);
  if (r < 0 || r >= getCount()) return false;
  if (!model_->ToggleCheckAtRow(static_cast<uint64_t>(r))) return false;
  // Group lines above the row show new states.
  notifyDataSetChanged();
  return true;
}

bool JunkReportAdapter::OnExpandClicked(SOUI::EventArgs* e) {
  const int r = RowOfSender(e);
  auto* view = dynamic_cast<SOUI::SListView*>(FindListViewAncestor(e ? e->sender : nullptr));
  std::optional<ReportRowRef> selected;
  // Remembers the selection as a row reference before the toggle, because row numbers shift. With
  // row 9 selected, folding a group at row 2 that shows 4 rows makes RowOf return 5.
  if (view && view->GetSel() >= 0) selected = model_->FindRow(static_cast<uint64_t>(view->GetSel()));
  if (r < 0 || r >= getCount() || !model_->IsExpandableRow(static_cast<uint64_t>(r))) return false;
  // Flips the flag, lays the rows out again and raises 2116 or 2117.
  if (!model_->ToggleExpandAtRow(static_cast<uint64_t>(r))) return false;
  notifyDataSetChanged();
  if (view) {
    // Stays -1, no selection, when nothing was selected or the selected row is now hidden.
    int sel = -1;
    if (selected) {
      const std::optional<uint64_t> now = model_->RowOf(*selected);
      if (now && *now < static_cast<uint64_t>(getCount())) sel = static_cast<int>(*now);
    }
    view->SetSel(sel, false);
  }
  return true;
}

}  // namespace sarnovel::report
