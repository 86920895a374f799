// The Report pages around the report lists: the shared footer with the selection summary, the
// select-all box, the large-file filter bar, sorting, the duplicate preview, and the host's
// reaction to every report command. The footer, the select-all box and the filter bar are
// recomputed from the adapters and the large-file model after every change, so none of them
// can disagree with the checks.
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "app/content/report_pages.h"

#include "app/content/content_host_impl.h"
#include "app/content/flow_texts.h"
#include "app/content/report_build.h"
#include "app/content/report_views.h"
#include "app/online/analytics_tracker.h"
#include "app/report/icon_cache.h"
#include "app/sessions/local_now_ticks.h"
#include "app/ui/result_motion.h"
#include "kit/control/image_wnd.h"
#include "kit/host/shostwnd.h"
#include "kit/view/scombobox.h"
#include "kit/view/slistview.h"
#include "kit/view/streeview.h"
#include "kit/window/swindow.h"
#include "platform/win/gdi.h"
#include "platform/win/window.h"

namespace sarnovel::content {
namespace {

constexpr int kFooterHeight = 68;

// The filter bar's buttons by filter code; each code's size text is the name plus "_size".
constexpr std::u16string_view kFilterButtons[sessions::kLargeReportFilterCount] = {
    u"large_filter_all",         u"large_filter_selected", u"large_filter_archive",    u"large_filter_document",
    u"large_filter_image",       u"large_filter_media",    u"large_filter_other",      u"large_filter_huge",
    u"large_filter_medium",      u"large_filter_small",    u"large_filter_older_year", u"large_filter_older_month",
    u"large_filter_within_month"};

struct SortChoice {
  std::u16string_view text;
  uint32_t key;
  uint32_t descending;
};
constexpr SortChoice kSortChoices[] = {
    {u"大小-降序", 0, 1}, {u"大小-升序", 0, 0}, {u"名称-降序", 1, 1}, {u"名称-升序", 1, 0}};

void SetTextIfChanged(SOUI::SWindow* widget, const std::u16string& text) {
  if (widget && widget->GetWindowText() != text) widget->SetWindowText(text);
}

void ShowWidget(SOUI::SWindow* widget, bool show) {
  if (!widget) return;
  widget->SetAttribute(u"show", show ? u"1" : u"0");
  widget->SetAttribute(u"display", show ? u"1" : u"0");
  widget->SetVisible(show, true);
}

void Redraw(SOUI::SWindow* widget) {
  if (widget) widget->Invalidate();
}

void RelayoutNow(SOUI::SWindow* widget) {
  if (!widget) return;
  widget->RequestRelayout();
  widget->UpdateLayout();
}

int Width(const SOUI::RECT& r) { return r.right - r.left; }
int Height(const SOUI::RECT& r) { return r.bottom - r.top; }

// Widgets a page lacks are skipped without a word.
template <class T>
T* FindAs(SOUI::SWindow* root, std::u16string_view name) {
  return root ? dynamic_cast<T*>(root->FindChildByName(name)) : nullptr;
}

ReportViews* ViewsOf(ReportBinder* binder) { return dynamic_cast<ReportViews*>(binder); }

}  // namespace

void KeepThreatChecks(const std::vector<sessions::ReportItem>& old_rows,
                      std::vector<virus::VirusReportEntry>& entries) {
  std::unordered_set<uint64_t> checked;
  for (const sessions::ReportItem& row : old_rows) {
    if (row.enabled && row.checked) checked.insert(row.id);
  }
  for (virus::VirusReportEntry& entry : entries) {
    entry.item.checked = entry.item.enabled && checked.count(entry.item.id) != 0;
  }
}

bool SarnovelContentHostImpl::RebuildVirusReport(bool keep_checks) {
  ReportViews* views = ViewsOf(report_binder_.get());
  if (!virus_session_ || !views) return false;
  try {
    std::vector<virus::VirusReportEntry> entries = virus::BuildVirusReportEntries(virus_session_->GetThreats());
    if (keep_checks && views->virus()) KeepThreatChecks(views->virus()->items(), entries);
    const size_t rows = entries.size();
    views->ReplaceVirusReport(entries);
    // The count is the shown page's; a virus report rebuilt behind another page leaves it.
    if (state_.current == UiPage::Virus) report_row_count_ = rows;
    BindReportHandlers();
    return true;
  } catch (...) {
    return false;
  }
}

bool SarnovelContentHostImpl::OnReportPage(UiPage page) const {
  return state_.current == page && state_.CurrentState() == UiPageState::Report;
}

void SarnovelContentHostImpl::ClearReportViewState() { last_preview_path_.clear(); }

void SarnovelContentHostImpl::ShowReportPage() {
  BindReportHandlers();
  if (SOUI::SWindow* status = FindInRoot(u"status_message")) status->SetVisible(false, true);
  SOUI::SWindow* content_host = ContentHostWidget();
  if (content_host) {
    const SOUI::RECT r = content_host->GetWindowRect();
    report_figures_.content_width = Width(r);
    report_figures_.content_height = Height(r);
    if (SOUI::SWindow* parent = content_host->GetParent()) {
      const SOUI::RECT p = parent->GetWindowRect();
      report_figures_.parent_width = Width(p);
      report_figures_.parent_height = Height(p);
    }
  }
  platform::RECT client{};
  if (const platform::HWND hwnd = GetHostWindow(); hwnd && platform::GetClientRect(hwnd, &client)) {
    report_figures_.client_width = client.right - client.left;
    report_figures_.client_height = client.bottom - client.top;
  }
  LayoutReportPage();
  const UiPage page = state_.current;
  UpdateSelectAllState();
  UpdateReportSummary(page);
  if (auto* motion = FindAs<SOUI::SResultMotion>(root_, u"report_result_motion")) {
    motion->Play(page == UiPage::Virus ? 2 : 1);
  }
  if (page == UiPage::Large || page == UiPage::Duplicate) {
    FillSortCombo();
    if (page == UiPage::Large) {
      UpdateLargeFilterButtons();
    } else {
      UpdateDuplicatePreview();
    }
  }
}

// The combo shows the order the list is in: a rebuild that reset the order to size, descending
// resets the choice with it.
int SarnovelContentHostImpl::CurrentSortIndex() const {
  ReportViews* views = ViewsOf(report_binder_.get());
  if (!views) return 0;
  if (state_.current == UiPage::Large) {
    const sessions::LargeReportModel& model = views->large_model();
    return int(model.sort_key() != 0) * 2 + (model.descending() != 0 ? 0 : 1);
  }
  return duplicate_sort_generation_ == views->duplicate_generation() ? duplicate_sort_index_ : 0;
}

void SarnovelContentHostImpl::FillSortCombo() {
  auto* combo = FindAs<SOUI::SComboBox>(root_, u"combo_report_sort");
  if (!combo) return;
  combo->SetCurSel(-1);
  combo->ResetContent();
  for (int i = 0; i < 4; ++i) combo->InsertItem(i, Translate(kSortChoices[i].text), -1, i);
  combo->SetCurSel(CurrentSortIndex());
}

void SarnovelContentHostImpl::LayoutReportPage() {
  const UiPage page = state_.current;
  if (SOUI::SWindow* content_host = ContentHostWidget()) {
    content_host->SetAttribute(u"pos", u"0,0,-0,-68");
    RelayoutNow(content_host);
    if (SOUI::SWindow* own = content_host->FindChildByName(u"report_footer")) ShowWidget(own, false);
    static constexpr std::pair<std::u16string_view, std::u16string_view> kPositions[] = {
        {u"large_filters", u"14,0,268,-0"},
        {u"large_list_pane", u"268,0,-0,-0"},
        {u"duplicate_body", u"14,0,-14,-0"},
        {u"report_virus_list", u"0,44,-0,-0"},
        {u"report_junk_tree", u"10,0,-10,-0"}};
    for (const auto& [name, pos] : kPositions) {
      if (SOUI::SWindow* w = content_host->FindChildByName(name)) w->SetAttribute(u"pos", pos);
    }
    RelayoutNow(content_host);
    RelayoutNow(content_host->GetChildrenCount() > 0 ? content_host->GetChildren().front() : nullptr);
  }
  SOUI::SWindow* footer = FindInRoot(u"shell_report_footer");
  if (!footer) {
    report_figures_.footer_width = report_figures_.footer_height = 0;
    report_figures_.footer_visible = report_figures_.footer_has_clean = 0;
    return;
  }
  footer->SetAttribute(u"pos", u"0,-68,-0,-0");
  ShowWidget(footer, true);
  SOUI::SWindow* parent = footer->GetParent();
  RelayoutNow(parent);
  RelayoutNow(footer);
  if (parent) {
    const int scale = parent->GetScale() > 0 ? parent->GetScale() : 100;
    const int h = std::max(1, platform::MulDiv(kFooterHeight, scale, 100));
    const SOUI::RECT p = parent->GetWindowRect();
    // Placed at once, before the next layout pass reaches it.
    if (Width(p) > 0 && Height(p) > h) {
      footer->Move(SOUI::RECT{p.left, p.bottom - h, p.right, p.bottom});
      footer->UpdateChildrenPosition();
      footer->Move(nullptr);
    }
  }
  if (SOUI::SWindow* clean = footer->FindChildByName(u"button_clean")) {
    SetTextIfChanged(clean, Translate(page == UiPage::Virus ? u"删除" : u"清理"));
    clean->SetVisible(true, true);
    Redraw(clean);
  }
  if (SOUI::SWindow* rescan = footer->FindChildByName(u"button_rescan")) {
    SetTextIfChanged(rescan, Translate(u"重新扫描"));
    rescan->SetVisible(true, true);
    Redraw(rescan);
  }
  SOUI::RECT r = footer->GetWindowRect();
  if (Width(r) <= 0 || Height(r) <= 0) r = footer->GetClientRect();
  report_figures_.footer_width = Width(r);
  report_figures_.footer_height = Height(r);
  report_figures_.footer_visible = footer->IsVisible(true) ? 1 : 0;
  report_figures_.footer_has_clean = footer->FindChildByName(u"button_clean") ? 1 : 0;
  Redraw(footer);
  if (SOUI::SWindow* content_host = ContentHostWidget()) Redraw(content_host);
}

void SarnovelContentHostImpl::HideReportFooter() {
  ShowWidget(FindInRoot(u"shell_report_footer"), false);
  if (SOUI::SWindow* content_host = ContentHostWidget()) {
    content_host->SetAttribute(u"pos", u"0,0,-0,-0");
    RelayoutNow(content_host);
  }
}

void SarnovelContentHostImpl::UpdateReportSummary(UiPage page) { ShowReportSummary(page, nullptr); }

void SarnovelContentHostImpl::ShowReportSummary(UiPage page, const sessions::LargeReportSummary* large_summary) {
  if (!root_) return;
  ReportViews* views = ViewsOf(report_binder_.get());
  uint64_t count = 0;
  uint64_t selected = 0;
  uint64_t total = 0;
  uint64_t threats = 0;
  if (views) {
    switch (page) {
      case UiPage::Junk:
        if (report::JunkReportAdapter* junk = views->junk()) {
          count = junk->model().totals().checked_items;
          selected = junk->model().totals().checked_size;
          total = junk->model().TotalSize();
        }
        break;
      case UiPage::Large: {
        const sessions::LargeReportSummary summary =
            large_summary ? *large_summary : views->large_model().Summarize(sessions::LocalNowTicks());
        selected = summary[1];
        total = summary[0];
        count = views->large() ? views->large()->SelectionTotals().count : 0;
        break;
      }
      case UiPage::Duplicate:
        if (report::DuplicateReportAdapter* dups = views->duplicates()) {
          const report::ReportSelectionTotals totals = dups->GetSelectionTotals();
          count = totals.count;
          selected = totals.size;
          total = dups->TotalSize();
        }
        break;
      case UiPage::Virus:
        if (report::VirusReportAdapter* virus = views->virus()) {
          const report::ReportSelectionTotals totals = virus->SelectionTotals();
          threats = virus->items().size();
          count = totals.count;
          selected = totals.size;
        }
        break;
    }
  }
  SOUI::SWindow* container = ReportFooterContainer();
  if (!container) return;
  const bool virus = page == UiPage::Virus;
  ShowWidget(container->FindChildByName(u"report_standard_summary"), !virus);
  ShowWidget(container->FindChildByName(u"report_virus_summary"), virus);
  SOUI::SWindow* selection_line = nullptr;
  if (virus) {
    SetTextIfChanged(container->FindChildByName(u"report_threat_count"),
                     FormatTranslated(u"威胁：%d", {NumberText(threats)}));
    selection_line = container->FindChildByName(u"report_virus_selected");
    SetTextIfChanged(selection_line, FormatTranslated(u"已选择：%s · 将永久删除", {FormatByteSize(selected)}));
  } else {
    SetTextIfChanged(
        container->FindChildByName(u"report_summary_size"),
        page == UiPage::Duplicate ? Translate(u"已选择") + u" " + FormatByteSize(selected) : FormatByteSize(selected));
    selection_line = container->FindChildByName(u"report_summary_total");
    SetTextIfChanged(selection_line, FormatTranslated(u"总计：%s", {FormatByteSize(total)}));
  }
  if (SOUI::SWindow* clean = container->FindChildByName(u"button_clean")) clean->EnableWindow(count > 0, true);
  if (selection_line) selection_line->SetVisible(count > 0 || page == UiPage::Duplicate, true);
  SetReportNotice(count == 0 && page != UiPage::Duplicate ? u"请先勾选要清理的项目。" : u"");
}

void SarnovelContentHostImpl::UpdateSelectAllState() {
  SOUI::SWindow* select_all = FindInRoot(u"report_select_all");
  if (!select_all) return;
  ReportViews* views = ViewsOf(report_binder_.get());
  const UiPage page = state_.current;
  report::ReportCheckState state = sessions::kUnchecked;
  bool enabled = true;
  if (views) {
    switch (page) {
      case UiPage::Junk:
        if (report::JunkReportAdapter* junk = views->junk()) {
          state = report::CheckStateOf(junk->model().totals().enabled_items, junk->model().totals().checked_items);
        }
        break;
      case UiPage::Large:
        if (views->large()) state = views->large()->GetCheckState();
        break;
      case UiPage::Virus:
        if (views->virus()) state = views->virus()->GetCheckState();
        break;
      case UiPage::Duplicate:
        if (views->duplicates()) state = views->duplicates()->GetCheckState();
        enabled = views->duplicates() && views->duplicates()->group_set().AnyGroupCheckable();
        break;
    }
  } else {
    enabled = page != UiPage::Duplicate;
  }
  if (SOUI::SWindow* icon = select_all->FindChildByName(u"report_check_icon")) {
    icon->SetAttribute(u"state", state == sessions::kChecked ? u"1" : state == sessions::kPartlyChecked ? u"2" : u"0");
    Redraw(icon);
  }
  select_all->SetCheck(state != sessions::kUnchecked);
  select_all->EnableWindow(enabled, true);
}

void SarnovelContentHostImpl::ToggleSelectAll() {
  if (state_.CurrentState() != UiPageState::Report) return;
  ReportViews* views = ViewsOf(report_binder_.get());
  if (!views) return;
  switch (state_.current) {
    case UiPage::Junk:
      if (report::JunkReportAdapter* junk = views->junk()) {
        const report::ReportCheckCounters& t = junk->model().totals();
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

void SarnovelContentHostImpl::UpdateLargeFilterButtons() {
  ReportViews* views = ViewsOf(report_binder_.get());
  if (!views || !root_ || !OnReportPage(UiPage::Large)) return;
  ShowLargeFilterSizes(views->large_model().Summarize(sessions::LocalNowTicks()));
}

void SarnovelContentHostImpl::ShowLargeFilterSizes(const sessions::LargeReportSummary& summary) {
  ReportViews* views = ViewsOf(report_binder_.get());
  if (!views || !root_ || !OnReportPage(UiPage::Large)) return;
  const sessions::LargeReportModel& model = views->large_model();
  for (int code = 0; code < sessions::kLargeReportFilterCount; ++code) {
    const bool current = model.filter == code;
    if (SOUI::SWindow* button = root_->FindChildByName(kFilterButtons[code])) {
      button->SetAttribute(u"skin", current ? u"skin_large_filter_selected" : u"skin_large_filter");
      Redraw(button);
    }
    if (SOUI::SWindow* size = root_->FindChildByName(std::u16string(kFilterButtons[code]) + u"_size")) {
      size->SetAttribute(u"colorText", current              ? u"@color/accent"
                                       : summary[code] != 0 ? u"@color/text_secondary"
                                                            : u"@color/text_muted");
      SetTextIfChanged(size, FormatByteSize(summary[code]));
      Redraw(size);
    }
  }
}

void SarnovelContentHostImpl::RefreshLargeReport() {
  ReportViews* views = ViewsOf(report_binder_.get());
  if (!views) return;
  std::vector<sessions::LargeReportEntry> rows = views->large_model().FilteredSorted(sessions::LocalNowTicks());
  const bool empty = rows.empty();
  const bool on_page = OnReportPage(UiPage::Large);
  SOUI::SListView* list = on_page ? FindAs<SOUI::SListView>(root_, u"report_large_list") : nullptr;
  report::LargeReportAdapter* created = nullptr;
  if (report::LargeReportAdapter* adapter = views->large()) {
    uint64_t selected_id = 0;
    if (list) {
      const int sel = list->GetSel();
      if (sel >= 0 && size_t(sel) < adapter->items().size()) selected_id = adapter->items()[size_t(sel)].id;
      list->LockUpdate();
    }
    try {
      adapter->SetEntries(std::move(rows));
    } catch (...) {
      if (list) list->UnlockUpdate();
      throw;
    }
    if (list) {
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
    BindReportHandlers();
  }
  if (!on_page || !root_) return;
  ShowWidget(root_->FindChildByName(u"large_report_toolbar"), !empty);
  ShowWidget(root_->FindChildByName(u"report_large_list"), !empty);
  ShowWidget(root_->FindChildByName(u"large_filter_empty"), empty);
  Redraw(root_->FindChildByName(u"large_list_pane"));
  if (created && list) list->SetAdapter(created);
  RefreshReportFooter();
}

void SarnovelContentHostImpl::SetLargeFileFilter(sessions::LargeReportFilter code) {
  ReportViews* views = ViewsOf(report_binder_.get());
  if (!views || !OnReportPage(UiPage::Large)) return;
  views->mutable_large_model().filter = code;
  RefreshLargeReport();
  if (auto* list = FindAs<SOUI::SListView>(root_, u"report_large_list")) {
    list->SetScrollPos(true, 0, true);
  }
  SetStatusText(u"大文件筛选已更新");
}

void SarnovelContentHostImpl::SetReportSort(uint32_t key, uint32_t descending) {
  ReportViews* views = ViewsOf(report_binder_.get());
  const UiPage page = state_.current;
  if (views && page == UiPage::Large) {
    views->mutable_large_model().SetSort(key != 0 ? 1 : 0, descending != 0);
    RefreshLargeReport();
  } else if (views && page == UiPage::Duplicate && views->duplicates()) {
    report::DuplicateReportAdapter* dups = views->duplicates();
    dups->Sort(key != 0 ? report::ReportSortKey::Name : report::ReportSortKey::Size, descending != 0);
    duplicate_sort_index_ = int(key != 0) * 2 + (descending != 0 ? 0 : 1);
    duplicate_sort_generation_ = views->duplicate_generation();
    if (auto* tree = FindAs<SOUI::STreeView>(root_, u"report_duplicate_tree")) {
      tree->SetSel(dups->SelectedTreeItem(), false);
    }
    UpdateDuplicatePreview();
  }
  SetStatusText(u"报告已排序");
}

void SarnovelContentHostImpl::OnSortComboChanged(int64_t data) {
  if (data < 0 || data > 3 || state_.CurrentState() != UiPageState::Report) return;
  SetReportSort(kSortChoices[data].key, kSortChoices[data].descending);
}

void SarnovelContentHostImpl::SelectDuplicateGroup(uintptr_t item) {
  ReportViews* views = ViewsOf(report_binder_.get());
  if (!views || !views->duplicates() || !views->duplicates()->SelectGroup(item)) return;
  UpdateDuplicatePreview();
}

void SarnovelContentHostImpl::UpdateDuplicatePreview() {
  ReportViews* views = ViewsOf(report_binder_.get());
  report::DuplicateReportAdapter* dups = views ? views->duplicates() : nullptr;
  auto* image = FindAs<SOUI::SImageWnd>(root_, u"duplicate_preview_image");
  if (!dups || !image) return;
  const std::vector<sessions::ReportItem>& members = dups->group_set().SelectedGroupItems();
  const std::u16string path = members.empty() ? std::u16string() : members.front().path;
  if (path.empty()) {
    last_preview_path_.clear();
    image->SetImage(nullptr);
    return;
  }
  if (path == last_preview_path_ && image->GetImage()) return;
  if (IconBitmap picture = LoadFileIconNow(path)) {
    image->SetAttribute(u"skin", u"");
    image->SetImage(picture.get(), SOUI::kFilterHigh);
    Redraw(image);
  } else {
    image->SetImage(nullptr);
  }
  last_preview_path_ = path;
}

void SarnovelContentHostImpl::HandleReportCommand(const report::ReportCommandEvent& event) {
  const UiPage page = state_.current;
  ReportViews* views = ViewsOf(report_binder_.get());
  if (views && page == UiPage::Large) {
    sessions::LargeReportModel& model = views->mutable_large_model();
    if (event.code == report::kReportItemCommand) model.SetCheckedById(event.item_id, event.checked);
    if (event.code == report::kReportAllRowsCommand)
      model.SetCheckedForFiltered(event.checked, sessions::LocalNowTicks());
  }
  switch (event.code) {
    case report::kSortPopupBySize:
    case report::kSortPopupByName:
    case report::kSortPopupAscending:
    case report::kSortPopupDescending:
      SetReportSort(uint32_t(sort_popup_->sort_key()), sort_popup_->descending() ? 1 : 0);
      return;
    case report::kReportExpandedCommand:
    case report::kReportCollapsedCommand:
      return;
    default:
      RefreshReportFooter();
  }
}

// The filter bar and the footer of the large-file page share one summary of the model.
void SarnovelContentHostImpl::RefreshReportFooter() {
  UpdateSelectAllState();
  ReportViews* views = ViewsOf(report_binder_.get());
  if (state_.current != UiPage::Large || !views) {
    UpdateReportSummary(state_.current);
    return;
  }
  const sessions::LargeReportSummary summary = views->large_model().Summarize(sessions::LocalNowTicks());
  ShowReportSummary(UiPage::Large, &summary);
  ShowLargeFilterSizes(summary);
}

void SarnovelContentHostImpl::OnReportItemAction(uint64_t row_id, uint64_t epoch) {
  const auto actionable = [&]() -> const sessions::ReportItem* {
    if (shutting_down_.load() || epoch != epoch_.load() || state_.current != UiPage::Virus ||
        state_.CurrentState() != UiPageState::Report || !sessions_ready_ || !session_set_ || !virus_session_ ||
        sessions::AnySessionBusy(*session_set_) || virus_session_->IsScanning() || virus_session_->IsCleaning() ||
        !report_binder_) {
      return nullptr;
    }
    const sessions::ReportItem* item = report_binder_->VirusRow(row_id);
    return item && item->enabled && item->id != 0 && !item->path.empty() ? item : nullptr;
  };
  row_action_pending_ = false;
  const sessions::ReportItem* item = actionable();
  if (!item || !ConfirmPermanentDelete) return;
  if (tracker_) tracker_->TrackRetryClick(int(UiPage::Virus));
  if (!ConfirmPermanentDelete(item->path)) return;
  if (actionable()) StartClean(row_id);
}

void SarnovelContentHostImpl::QueueReportItemAction(sessions::ReportItem item) {
  if (row_action_pending_ || shutting_down_.load()) return;
  row_action_pending_ = true;
  const uint64_t epoch = epoch_.load();
  const bool posted = PostUiTask([this, item = std::move(item), epoch] {
    struct Clear {
      bool& flag;
      ~Clear() { flag = false; }
    } clear{row_action_pending_};
    ++row_actions_run_;
    OnReportItemAction(item.id, epoch);
  });
  if (!posted) row_action_pending_ = false;
}

bool SarnovelContentHostImpl::RebuildReport(UiPage page, bool keep_checks) {
  if (page == UiPage::Virus) return RebuildVirusReport(keep_checks);
  if (!session_set_ || !report_binder_) return false;
  sessions::NativeScanSession* scan = sessions::GetScanSession(*session_set_, uint32_t(page));
  if (!scan) return false;
  try {
    BuildResult built;
    built.module = page;
    std::vector<sessions::ReportRecord> spent;
    BuildModuleReport(scan->ReadReportRows(), built, &spent);
    report_row_count_ = built.row_count;
    report_binder_->ReplaceReport(built);
    BindReportHandlers();
    ReleaseOffUiThread(std::move(spent), std::move(built.replaced_junk_tree));
    return true;
  } catch (...) {
    return false;
  }
}

// As after a scan, the page need not wait for the old report's memory: freeing it took as long
// as a fifth of the rebuild. A clean starts only from a shown report, so the builder has ended;
// its thread is taken for the release and joined wherever the builder is.
void SarnovelContentHostImpl::ReleaseOffUiThread(std::vector<sessions::ReportRecord> records,
                                                 std::unique_ptr<report::ReportTreeModel> tree) {
  if (report_building_.load() || shutting_down_.load()) return;
  if (report_builder_.joinable()) report_builder_.join();
  try {
    report_builder_ = std::thread([records = std::move(records), tree = std::move(tree)]() mutable {
      records = {};
      tree.reset();
    });
  } catch (const std::system_error&) {
    // Freed here, as the lambda goes.
  }
}

void SarnovelContentHostImpl::BindReportHandlers() {
  const auto handler = [this](const report::ReportCommandEvent& event) { HandleReportCommand(event); };
  if (report_binder_) report_binder_->SetCommandHandler(handler);
  sort_popup_->SetCommandHandler(handler);
  if (auto* views = dynamic_cast<ReportViews*>(report_binder_.get())) {
    views->SetItemActionHandler([this](const sessions::ReportItem& item) { QueueReportItemAction(item); });
  }
}

SOUI::SWindow* SarnovelContentHostImpl::ReportFooterContainer() const {
  SOUI::SWindow* footer = FindInRoot(u"shell_report_footer");
  return footer && footer->IsVisible(true) ? footer : root_;
}

void SarnovelContentHostImpl::SetReportNotice(std::u16string_view text) {
  SOUI::SWindow* container = ReportFooterContainer();
  if (!container) return;
  if (SOUI::SWindow* notice = container->FindChildByName(u"report_notice")) {
    const std::u16string translated = Translate(text);
    if (notice->GetWindowText() != translated) notice->SetWindowText(translated);
    notice->SetVisible(!text.empty(), true);
  }
  if (!text.empty()) {
    for (std::u16string_view name : {u"report_summary_total", u"report_virus_selected"}) {
      if (SOUI::SWindow* line = container->FindChildByName(name)) line->SetVisible(false, true);
    }
  }
}

void SarnovelContentHostImpl::ShowCleanNotice(std::u16string_view text) {
  SetReportNotice(text.empty() ? std::u16string_view() : std::u16string_view(u"清理未全部完成。"));
  SOUI::SWindow* container = ReportFooterContainer();
  if (SOUI::SWindow* notice = container ? container->FindChildByName(u"report_notice") : nullptr) {
    notice->SetWindowText(std::u16string(text));
  }
}

void SarnovelContentHostImpl::ClearModuleReport(UiPage page) {
  if (report_binder_) report_binder_->ClearReport(page);
  if (page == state_.current) report_row_count_ = 0;
}

}  // namespace sarnovel::content
