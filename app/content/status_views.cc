// The status line every flow writes to, and the FoundNothing and CleanComplete views. Widgets a
// page lacks are skipped.
#include <string>

#include "app/content/content_host_impl.h"
#include "app/content/flow_texts.h"
#include "app/content/report_build.h"
#include "app/ui/result_motion.h"
#include "kit/window/swindow.h"

namespace sarnovel::content {
namespace {

void SetTextOf(SOUI::SWindow* widget, const std::u16string& text) {
  if (widget && widget->GetWindowText() != text) widget->SetWindowText(text);
}

}  // namespace

void SarnovelContentHostImpl::SetStatusText(std::u16string_view source) { SetStatusMessage(Translate(source)); }

void SarnovelContentHostImpl::SetStatusMessage(std::u16string_view text) {
  status_text_ = std::u16string(text);
  SOUI::SWindow* status = FindInRoot(u"status_message");
  if (!status) return;
  status->SetWindowText(status_text_);
  const UiPageState state = state_.CurrentState();
  status->SetVisible(!text.empty() && (state == UiPageState::Start || state == UiPageState::FoundNothing), true);
}

void SarnovelContentHostImpl::ShowFoundNothingView() {
  if (state_.CurrentState() != UiPageState::FoundNothing) return;
  const bool virus = state_.current == UiPage::Virus;
  // The page's own widgets: the window's report footer has a "button_rescan" of its own.
  SOUI::SWindow* page = ContentHostWidget();
  if (!page) return;
  const std::pair<SOUI::SWindow*, const char16_t*> texts[] = {
      {page->FindChildByName(u"found_nothing_text"), virus ? u"未找到结果。" : u"未发现可清理内容"},
      {page->FindChildByName(u"button_rescan"), FoundNothingReturnsToStart(state_.current) ? u"完毕" : u"重新扫描"}};
  for (const auto& [widget, text] : texts) {
    if (!widget) continue;
    SetTextOf(widget, Translate(text));
    widget->RequestRelayout();
  }
}

void SarnovelContentHostImpl::ShowCleanResultView() {
  if (state_.CurrentState() != UiPageState::CleanComplete) return;
  const CleanTotals& totals = clean_.totals(state_.current);
  SetTextOf(FindInRoot(u"clean_succeeded_label"), Translate(u"清理大小"));
  SetTextOf(FindInRoot(u"clean_succeeded_size"), FormatByteSize(totals.freed_bytes));
  SetTextOf(FindInRoot(u"clean_failed_label"), Translate(u"失败大小"));
  SetTextOf(FindInRoot(u"clean_failed_size"), FormatByteSize(totals.remaining_bytes));
  if (auto* motion = dynamic_cast<SOUI::SResultMotion*>(FindInRoot(u"clean_result_motion"))) motion->Play(3);
}

}  // namespace sarnovel::content
