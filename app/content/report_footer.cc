// The frame of a Report page: its layout with the window's shared footer, the selection summary
// and the select-all box, the footer's notice, and the FoundNothing and CleanComplete views.
#include <algorithm>
#include <string>
#include <utility>

#include "app/content/flow_texts.h"
#include "app/content/report_build.h"
#include "app/content/report_pages.h"
#include "app/content/report_views.h"
#include "app/content/report_widgets.h"
#include "app/sessions/local_now_ticks.h"
#include "app/ui/motions/result_motion.h"
#include "platform/win/gdi.h"
#include "platform/win/window.h"

namespace sarnovel::content {
namespace {

using report_widgets::As;
using report_widgets::Redraw;
using report_widgets::RelayoutNow;
using report_widgets::SetTextIfChanged;
using report_widgets::ShowWidget;

// The same 68 stands in the "pos" strings of LayoutReportPage, for the content host's bottom
// margin and for the footer's top. Change them together, or the page and the footer will overlap
// or leave a gap between them.
constexpr int kFooterHeight = 68;

int Width(const SOUI::RECT& r) { return r.right - r.left; }
int Height(const SOUI::RECT& r) { return r.bottom - r.top; }

}  // namespace

// The layout has to come before the summary: FooterContainer picks the shared footer once that
// footer is visible, and LayoutReportPage is what shows it. The handlers are bound again on each
// entry, since the adapters behind the page may have been replaced since the last one.
void ReportPages::ShowReportPage() {
  BindReportHandlers();
  if (SOUI::SWindow* status = Find(u"status_message")) status->SetVisible(false, true);
  SOUI::SWindow* content_host = Find(u"content_host");
  // Measured before LayoutReportPage, so these figures describe the content host as it stood on
  // entry, not the smaller area left above the footer.
  if (content_host) {
    const SOUI::RECT r = content_host->GetWindowRect();
    figures_.content_width = Width(r);
    figures_.content_height = Height(r);
    if (SOUI::SWindow* parent = content_host->GetParent()) {
      const SOUI::RECT p = parent->GetWindowRect();
      figures_.parent_width = Width(p);
      figures_.parent_height = Height(p);
    }
  }
  platform::RECT client{};
  // With no host window, or when GetClientRect fails, the client figures keep their earlier
  // values.
  if (const platform::HWND hwnd = services_.GetHostWindow(); hwnd && platform::GetClientRect(hwnd, &client)) {
    figures_.client_width = client.right - client.left;
    figures_.client_height = client.bottom - client.top;
  }
  LayoutReportPage();
  const UiPage page = pages_.state().current;
  UpdateSelectAllState();
  UpdateReportSummary(page);
  // The virus page plays 2 and the other pages 1; ShowCleanResultView plays 3 on a widget of its
  // own.
  if (auto* motion = As<SOUI::SResultMotion>(Find(u"report_result_motion"))) {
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

// Reserves a strip at the bottom of the window for the shared footer, lays the page out above it,
// puts the footer into the strip and records the result in figures_. HideReportFooter gives the
// strip back.
void ReportPages::LayoutReportPage() {
  const UiPage page = pages_.state().current;
  if (SOUI::SWindow* content_host = Find(u"content_host")) {
    // In a SOUI position a negative value counts back from the parent's far edge: "-0" is the edge
    // itself, and "-68" ends the host 68 units above it, where the footer begins.
    content_host->SetAttribute(u"pos", u"0,0,-0,-68");
    RelayoutNow(content_host);
    // The window's shared footer takes the place of the page's own, so the page's copy is hidden
    // to keep two from showing at once.
    if (SOUI::SWindow* own = content_host->FindChildByName(u"report_footer")) ShowWidget(own, false);
    static constexpr std::pair<std::u16string_view, std::u16string_view> kPositions[] = {
        {u"large_filters", u"14,0,268,-0"},
        {u"large_list_pane", u"268,0,-0,-0"},
        {u"duplicate_body", u"14,0,-14,-0"},
        {u"report_virus_list", u"0,44,-0,-0"},
        {u"report_junk_tree", u"10,0,-10,-0"}};
    // One table serves the different pages: a name the loaded page does not contain is skipped.
    for (const auto& [name, pos] : kPositions) {
      if (SOUI::SWindow* w = content_host->FindChildByName(name)) w->SetAttribute(u"pos", pos);
    }
    // The relayout above settled the host's own size. This one follows the new child positions,
    // and the host's first child, the page's root, is then laid out in its turn.
    RelayoutNow(content_host);
    RelayoutNow(content_host->GetChildrenCount() > 0 ? content_host->GetChildren().front() : nullptr);
  }
  SOUI::SWindow* footer = Find(u"shell_report_footer");
  if (!footer) {
    // Cleared so that the figures of an earlier layout are not taken for the present one.
    figures_.footer_width = figures_.footer_height = 0;
    figures_.footer_visible = figures_.footer_has_clean = 0;
    return;
  }
  footer->SetAttribute(u"pos", u"0,-68,-0,-0");
  ShowWidget(footer, true);
  SOUI::SWindow* parent = footer->GetParent();
  RelayoutNow(parent);
  RelayoutNow(footer);
  if (parent) {
    // The scale is a percentage, and a value of zero or less counts as 100. At 125 the footer is
    // 68 * 125 / 100 = 85 pixels high, at 150 it is 102.
    const int scale = parent->GetScale() > 0 ? parent->GetScale() : 100;
    const int h = std::max(1, platform::MulDiv(kFooterHeight, scale, 100));
    const SOUI::RECT p = parent->GetWindowRect();
    // Placed at once, before the next layout pass reaches it.
    if (Width(p) > 0 && Height(p) > h) {
      // With a parent bottom of 700 and a height of 85, the footer spans 615 to 700 over the
      // parent's full width. Its children are placed from that rectangle, then the null Move hands
      // the footer back to the layout, so later resizes follow its "pos" again.
      footer->Move(SOUI::RECT{p.left, p.bottom - h, p.right, p.bottom});
      footer->UpdateChildrenPosition();
      footer->Move(nullptr);
    }
  }
  // The button is made visible here, but whether it can be pressed is decided in ShowReportSummary
  // from the number of checked items.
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
  // An empty window rectangle is replaced by the client rectangle before the size is recorded.
  if (Width(r) <= 0 || Height(r) <= 0) r = footer->GetClientRect();
  figures_.footer_width = Width(r);
  figures_.footer_height = Height(r);
  figures_.footer_visible = footer->IsVisible(true) ? 1 : 0;
  figures_.footer_has_clean = footer->FindChildByName(u"button_clean") ? 1 : 0;
  Redraw(footer);
  if (SOUI::SWindow* content_host = Find(u"content_host")) Redraw(content_host);
}

// Undoes both halves of LayoutReportPage. Hiding the footer alone would leave an empty strip 68
// units high under the page. From here on FooterContainer falls back to the window's root.
void ReportPages::HideReportFooter() {
  ShowWidget(Find(u"shell_report_footer"), false);
  if (SOUI::SWindow* content_host = Find(u"content_host")) {
    content_host->SetAttribute(u"pos", u"0,0,-0,-0");
    RelayoutNow(content_host);
  }
}

void ReportPages::UpdateReportSummary(UiPage page) { ShowReportSummary(page, nullptr); }

// Collects the figures of the given page, writes them to the footer and enables the clean button
// to match. A caller that has already summarized the large-file model passes the result in
// large_summary; with null the Large case computes it here, and the other pages ignore it.
void ReportPages::ShowReportSummary(UiPage page, const sessions::LargeReportSummary* large_summary) {
  if (!services_.root()) return;
  ReportViews* views = Views();
  uint64_t count = 0;
  uint64_t selected = 0;
  uint64_t total = 0;
  uint64_t threats = 0;
  // Without views, or without the page's adapter, the figures stay zero: the sizes read as zero
  // and the clean button is disabled.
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
        // The summary is indexed by filter code, in the order of kFilterButtons: entry 0 belongs
        // to large_filter_all and gives the total, entry 1 belongs to large_filter_selected and
        // gives the selected size.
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
  SOUI::SWindow* container = FooterContainer();
  if (!container) return;
  const bool virus = page == UiPage::Virus;
  // The two summary blocks exclude each other, so switching between the virus page and another one
  // swaps them here.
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
  // The count decides, not the size, so checked items that add up to zero bytes can still be
  // cleaned.
  if (SOUI::SWindow* clean = container->FindChildByName(u"button_clean")) clean->EnableWindow(count > 0, true);
  // This must come before SetReportNotice, which hides the line again when it has a text to show.
  // Three checked items show the line and no notice; none checked hides the line and shows the
  // notice. The duplicate page keeps its line and gets no notice in either case.
  if (selection_line) selection_line->SetVisible(count > 0 || page == UiPage::Duplicate, true);
  SetReportNotice(count == 0 && page != UiPage::Duplicate ? u"请先勾选要清理的项目。" : u"");
}

// Brings the select-all box in line with the current page's adapter. A missing adapter counts as
// unchecked; on the duplicate page it also disables the box.
void ReportPages::UpdateSelectAllState() {
  SOUI::SWindow* select_all = Find(u"report_select_all");
  if (!select_all) return;
  ReportViews* views = Views();
  const UiPage page = pages_.state().current;
  report::ReportCheckState state = sessions::kUnchecked;
  bool enabled = true;
  if (views) {
    switch (page) {
      case UiPage::Junk:
        if (report::JunkReportAdapter* junk = views->junk()) {
          // The junk state is worked out from the enabled and checked counts, the same pair
          // ToggleSelectAll compares, so the icon and the next click agree.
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
        // The box is of use here only while at least one group can be checked.
        enabled = views->duplicates() && views->duplicates()->group_set().AnyGroupCheckable();
        break;
    }
  } else {
    enabled = page != UiPage::Duplicate;
  }
  if (SOUI::SWindow* icon = select_all->FindChildByName(u"report_check_icon")) {
    // The icon tells three states apart, "1" checked, "2" partly and "0" unchecked, while the
    // check below knows two and treats partly as checked.
    icon->SetAttribute(u"state", state == sessions::kChecked ? u"1" : state == sessions::kPartlyChecked ? u"2" : u"0");
    Redraw(icon);
  }
  select_all->SetCheck(state != sessions::kUnchecked);
  select_all->EnableWindow(enabled, true);
}

// IsVisible(true) takes hidden parents into account as well. When the shared footer is missing or
// not visible, the root is returned and a name is then searched for in the whole window; the
// result is null when there is no root either.
SOUI::SWindow* ReportPages::FooterContainer() const {
  SOUI::SWindow* footer = Find(u"shell_report_footer");
  return footer && footer->IsVisible(true) ? footer : services_.root();
}

// A notice takes the place of the selection line, so a non-empty text hides both possible lines.
// An empty text hides the notice but does not bring a line back; ShowReportSummary sets that
// visibility itself just before calling.
void ReportPages::SetReportNotice(std::u16string_view text) {
  SOUI::SWindow* container = FooterContainer();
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

// SetReportNotice runs first for its side effects: it shows the notice and hides the selection
// lines. Its general sentence is then overwritten with the given text, untranslated. A later
// ShowReportSummary replaces the notice, so call this after the footer has been refreshed.
void ReportPages::ShowCleanNotice(std::u16string_view text) {
  SetReportNotice(text.empty() ? std::u16string_view() : std::u16string_view(u"清理未全部完成。"));
  SOUI::SWindow* container = FooterContainer();
  if (SOUI::SWindow* notice = container ? container->FindChildByName(u"report_notice") : nullptr) {
    notice->SetWindowText(std::u16string(text));
  }
}

void ReportPages::ShowFoundNothingView() {
  const UiPageStateMachine& state = pages_.state();
  // A call that arrives after the page has moved on to another state changes nothing.
  if (state.CurrentState() != UiPageState::FoundNothing) return;
  const bool virus = state.current == UiPage::Virus;
  // The page's own widgets: the window's report footer has a "button_rescan" of its own.
  SOUI::SWindow* page = Find(u"content_host");
  if (!page) return;
  const std::pair<SOUI::SWindow*, const char16_t*> texts[] = {
      {page->FindChildByName(u"found_nothing_text"), virus ? u"未找到结果。" : u"未发现可清理内容"},
      {page->FindChildByName(u"button_rescan"), FoundNothingReturnsToStart(state.current) ? u"完毕" : u"重新扫描"}};
  for (const auto& [widget, text] : texts) {
    if (!widget) continue;
    SetTextIfChanged(widget, Translate(text));
    // The new text may differ in length, so the widget's place has to be worked out again.
    widget->RequestRelayout();
  }
}

// Fills in the freed and remaining sizes from the clean's totals for the current page, and does
// nothing outside the CleanComplete state.
void ReportPages::ShowCleanResultView() {
  const UiPageStateMachine& state = pages_.state();
  if (state.CurrentState() != UiPageState::CleanComplete) return;
  const CleanTotals& totals = clean_->totals(state.current);
  SetTextIfChanged(Find(u"clean_succeeded_label"), Translate(u"清理大小"));
  SetTextIfChanged(Find(u"clean_succeeded_size"), FormatByteSize(totals.freed_bytes));
  SetTextIfChanged(Find(u"clean_failed_label"), Translate(u"失败大小"));
  SetTextIfChanged(Find(u"clean_failed_size"), FormatByteSize(totals.remaining_bytes));
  if (auto* motion = As<SOUI::SResultMotion>(Find(u"clean_result_motion"))) motion->Play(3);
}

}  // namespace sarnovel::content
