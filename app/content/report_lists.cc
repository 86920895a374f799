// The lists of the Report pages: select all, the large-file filter bar and list, sorting by the
// combo or the popup, and the duplicate group's preview.
#include <string>
#include <vector>

#include "app/content/flow_texts.h"
#include "app/content/report_build.h"
#include "app/content/report_pages.h"
#include "app/content/report_views.h"
#include "app/content/report_widgets.h"
#include "app/report/icon_cache.h"
#include "app/sessions/local_now_ticks.h"
#include "kit/control/image_wnd.h"
#include "kit/view/scombobox.h"
#include "kit/view/slistview.h"
#include "kit/view/streeview.h"

namespace sarnovel::content {
namespace {

using report_widgets::As;
using report_widgets::Redraw;
using report_widgets::SetTextIfChanged;
using report_widgets::ShowWidget;

// The filter bar's buttons by filter code; each code's size text is the name plus "_size".
constexpr std::u16string_view kFilterButtons[sessions::kLargeReportFilterCount] = {
    u"large_filter_all",         u"large_filter_selected", u"large_filter_archive",    u"large_filter_document",
    u"large_filter_image",       u"large_filter_media",    u"large_filter_other",      u"large_filter_huge",
    u"large_filter_medium",      u"large_filter_small",    u"large_filter_older_year", u"large_filter_older_month",
    u"large_filter_within_month"};

// One order offered by the combo: key 0 sorts by size and 1 by name, and descending is 1 or 0.
struct SortChoice {
  std::u16string_view text;
  uint32_t key;
  uint32_t descending;
};
// The position matters: an order stands at key * 2, plus 1 when ascending, so name ascending is 1
// * 2 + 1 = 3. CurrentSortIndex and SetReportSort compute the index by that rule, and
// OnSortComboChanged reads the table by it.
constexpr SortChoice kSortChoices[] = {
    {u"大小-降序", 0, 1}, {u"大小-升序", 0, 0}, {u"名称-降序", 1, 1}, {u"名称-升序", 1, 0}};

}  // namespace

// The combo shows the order the list is in: a rebuild that reset the order to size, descending
// resets the choice with it.
int ReportPages::CurrentSortIndex() const {
  ReportViews* views = Views();
  if (!views) return 0;
  if (pages_.state().current == UiPage::Large) {
    const sessions::LargeReportModel& model = views->large_model();
    return int(model.sort_key() != 0) * 2 + (model.descending() != 0 ? 0 : 1);
  }
  // The duplicate order is remembered together with the generation it was applied to. Once a
  // rebuild has changed the generation, the stored index no longer holds and 0, size descending,
  // is returned.
  return duplicate_sort_generation_ == views->duplicate_generation() ? duplicate_sort_index_ : 0;
}

// The texts are translated at each fill, so calling this again also picks up a changed language.
// Every item carries its table index as data, the value OnSortComboChanged expects.
void ReportPages::FillSortCombo() {
  auto* combo = As<SOUI::SComboBox>(Find(u"combo_report_sort"));
  if (!combo) return;
  combo->SetCurSel(-1);
  combo->ResetContent();
  for (int i = 0; i < 4; ++i) combo->InsertItem(i, Translate(kSortChoices[i].text), -1, i);
  combo->SetCurSel(CurrentSortIndex());
}

// Checks everything unless everything is checked already, so a partly checked list becomes fully
// checked on the first click and is cleared on the second.
void ReportPages::ToggleSelectAll() {
  if (pages_.state().CurrentState() != UiPageState::Report) return;
  ReportViews* views = Views();
  if (!views) return;
  switch (pages_.state().current) {
    case UiPage::Junk:
      if (report::JunkReportAdapter* junk = views->junk()) {
        const report::ReportCheckCounters& t = junk->model().totals();
        // With 10 enabled and 10 checked this passes false; with 4 of 10 checked, or with nothing
        // enabled, it passes true.
        junk->SetAllChecked(!(t.enabled_items != 0 && t.enabled_items == t.checked_items));
      }
      break;
    case UiPage::Large:
      if (views->large()) views->large()->SetAllChecked(views->large()->GetCheckState() != sessions::kChecked);
      break;
    case UiPage::Virus:
      if (views->virus()) views->virus()->SetAllChecked(views->virus()->GetCheckState() != sessions::kChecked);
      break;
    case UiPage::Duplicate:
      if (report::DuplicateReportAdapter* dups = views->duplicates()) {
        dups->SetAllChecked(dups->GetCheckState() != sessions::kChecked);
      }
      break;
  }
}

void ReportPages::UpdateLargeFilterButtons() {
  ReportViews* views = Views();
  if (!views || !services_.root() || !OnReportPage(UiPage::Large)) return;
  ShowLargeFilterSizes(views->large_model().Summarize(sessions::LocalNowTicks()));
}

// Marks the button of the active filter and writes the size next to each one. It takes the summary
// from the caller, so RefreshReportFooter can show the footer and the bar from the same figures.
void ReportPages::ShowLargeFilterSizes(const sessions::LargeReportSummary& summary) {
  ReportViews* views = Views();
  if (!views || !services_.root() || !OnReportPage(UiPage::Large)) return;
  const sessions::LargeReportModel& model = views->large_model();
  for (int code = 0; code < sessions::kLargeReportFilterCount; ++code) {
    const bool current = model.filter == code;
    if (SOUI::SWindow* button = Find(kFilterButtons[code])) {
      button->SetAttribute(u"skin", current ? u"skin_large_filter_selected" : u"skin_large_filter");
      Redraw(button);
    }
    if (SOUI::SWindow* size = Find(std::u16string(kFilterButtons[code]) + u"_size")) {
      // The active filter takes the accent colour even at zero; otherwise a zero size is muted to
      // show that the filter would find nothing.
      size->SetAttribute(u"colorText", current              ? u"@color/accent"
                                       : summary[code] != 0 ? u"@color/text_secondary"
                                                            : u"@color/text_muted");
      SetTextIfChanged(size, FormatByteSize(summary[code]));
      Redraw(size);
    }
  }
}

// Puts the model's filtered and sorted rows into the adapter, creating it the first time, and then
// refreshes the footer. The adapter is updated even when another page is shown; the widgets are
// touched only on the large-file report.
void ReportPages::RefreshLargeReport() {
  ReportViews* views = Views();
  if (!views) return;
  std::vector<sessions::LargeReportEntry> rows = views->large_model().FilteredSorted(sessions::LocalNowTicks());
  const bool empty = rows.empty();
  const bool on_page = OnReportPage(UiPage::Large);
  SOUI::SListView* list = on_page ? As<SOUI::SListView>(Find(u"report_large_list")) : nullptr;
  report::LargeReportAdapter* created = nullptr;
  if (report::LargeReportAdapter* adapter = views->large()) {
    // The selection is remembered by id, because filtering or sorting can move the row to another
    // index. Zero stands for no selection.
    uint64_t selected_id = 0;
    if (list) {
      const int sel = list->GetSel();
      if (sel >= 0 && size_t(sel) < adapter->items().size()) selected_id = adapter->items()[size_t(sel)].id;
      list->LockUpdate();
    }
    // The list's update lock must be released on failure too, or the list would stay locked after
    // the exception has left.
    try {
      adapter->SetEntries(std::move(rows));
    } catch (...) {
      if (list) list->UnlockUpdate();
      throw;
    }
    if (list) {
      // If the selected row is filtered out, keep stays -1 and the selection is cleared.
      int keep = -1;
      const auto& items = adapter->items();
      for (size_t i = 0; selected_id != 0 && i < items.size(); ++i) {
        if (items[i].id == selected_id) {
          keep = int(i);
          break;
        }
      }
      list->SetSel(keep, false);
      list->UnlockUpdate();
      Redraw(list);
    }
  } else {
    created = views->MakeLargeAdapter(std::move(rows));
    // The new adapter has no handler yet; without this its check commands would not reach
    // HandleReportCommand.
    BindReportHandlers();
  }
  if (!on_page || !services_.root()) return;
  ShowWidget(Find(u"large_report_toolbar"), !empty);
  ShowWidget(Find(u"report_large_list"), !empty);
  ShowWidget(Find(u"large_filter_empty"), empty);
  Redraw(Find(u"large_list_pane"));
  // An existing adapter is already attached to the list, so this is needed only after creating
  // one.
  if (created && list) list->SetAdapter(created);
  RefreshReportFooter();
}

void ReportPages::SetLargeFileFilter(sessions::LargeReportFilter code) {
  ReportViews* views = Views();
  if (!views || !OnReportPage(UiPage::Large)) return;
  views->mutable_large_model().filter = code;
  RefreshLargeReport();
  if (auto* list = As<SOUI::SListView>(Find(u"report_large_list"))) {
    // The old scroll offset belonged to a different set of rows, so the list starts again from the
    // top.
    list->SetScrollPos(true, 0, true);
  }
  services_.SetStatusText(u"大文件筛选已更新");
}

// Shared by the combo and the sort popup. Any nonzero key means name. The large-file order lives
// in the model and is applied by rebuilding the rows, while duplicates are sorted inside their
// adapter.
void ReportPages::SetReportSort(uint32_t key, uint32_t descending) {
  ReportViews* views = Views();
  const UiPage page = pages_.state().current;
  if (views && page == UiPage::Large) {
    views->mutable_large_model().SetSort(key != 0 ? 1 : 0, descending != 0);
    RefreshLargeReport();
  } else if (views && page == UiPage::Duplicate && views->duplicates()) {
    report::DuplicateReportAdapter* dups = views->duplicates();
    dups->Sort(key != 0 ? report::ReportSortKey::Name : report::ReportSortKey::Size, descending != 0);
    duplicate_sort_index_ = int(key != 0) * 2 + (descending != 0 ? 0 : 1);
    // Ties the remembered index to this report, so that CurrentSortIndex drops it after a rebuild.
    duplicate_sort_generation_ = views->duplicate_generation();
    if (auto* tree = As<SOUI::STreeView>(Find(u"report_duplicate_tree"))) {
      // Sorting moves the groups, so the tree has to be pointed at the selected one's new item.
      tree->SetSel(dups->SelectedTreeItem(), false);
    }
    UpdateDuplicatePreview();
  }
  services_.SetStatusText(u"报告已排序");
}

void ReportPages::OnSortComboChanged(int64_t data) {
  // The data is used as an index into the four entries of kSortChoices, so other values are
  // rejected first.
  if (data < 0 || data > 3 || pages_.state().CurrentState() != UiPageState::Report) return;
  SetReportSort(kSortChoices[data].key, kSortChoices[data].descending);
}

void ReportPages::SelectDuplicateGroup(uintptr_t item) {
  ReportViews* views = Views();
  // When the adapter refuses the item, the preview stays as it is.
  if (!views || !views->duplicates() || !views->duplicates()->SelectGroup(item)) return;
  UpdateDuplicatePreview();
}

// Shows a picture for the first file of the selected group. An empty group, or a first file
// without a path, clears both the picture and the remembered path.
void ReportPages::UpdateDuplicatePreview() {
  ReportViews* views = Views();
  report::DuplicateReportAdapter* dups = views ? views->duplicates() : nullptr;
  auto* image = As<SOUI::SImageWnd>(Find(u"duplicate_preview_image"));
  if (!dups || !image) return;
  const std::vector<sessions::ReportItem>& members = dups->group_set().SelectedGroupItems();
  const std::u16string path = members.empty() ? std::u16string() : members.front().path;
  if (path.empty()) {
    last_preview_path_.clear();
    image->SetImage(nullptr);
    return;
  }
  // The path alone is not enough: after a failed load the path is remembered but the image is
  // null, so the next call tries again.
  if (path == last_preview_path_ && image->GetImage()) return;
  if (IconBitmap picture = LoadFileIconNow(views->icon_cache(), views->icon_provider(), path)) {
    image->SetAttribute(u"skin", u"");
    image->SetImage(picture.get(), SOUI::kFilterHigh);
    Redraw(image);
  } else {
    image->SetImage(nullptr);
  }
  last_preview_path_ = path;
}

// The filter bar and the footer of the large-file page share one summary of the model.
void ReportPages::RefreshReportFooter() {
  UpdateSelectAllState();
  ReportViews* views = Views();
  // The other pages have no filter bar, so for them the box and the summary are enough.
  if (pages_.state().current != UiPage::Large || !views) {
    UpdateReportSummary(pages_.state().current);
    return;
  }
  const sessions::LargeReportSummary summary = views->large_model().Summarize(sessions::LocalNowTicks());
  ShowReportSummary(UiPage::Large, &summary);
  ShowLargeFilterSizes(summary);
}

}  // namespace sarnovel::content
