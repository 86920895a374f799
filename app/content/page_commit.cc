// The facade's part of a page commit: the flows forget the old page's widgets before a page
// loads, and fill the entered state's widgets after.
#include <string_view>

#include "app/content/content_host_impl.h"
#include "kit/app/application.h"
#include "kit/window/swindow.h"

namespace sarnovel::content {

std::u16string Translate(std::u16string_view source) {
  if (source.empty()) return {};
  const SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  return app ? app->tr(source, u"content_host") : std::u16string(source);
}

SOUI::SWindow* SarnovelContentHostImpl::FindInRoot(std::u16string_view name) const {
  return root_ ? root_->FindChildByName(name) : nullptr;
}

SOUI::SWindow* SarnovelContentHostImpl::ContentHostWidget() const { return FindInRoot(u"content_host"); }

void SarnovelContentHostImpl::LeavePage() {
  pages_.ForgetPreview();
  scan_.ForgetProgressWidgets();
  clean_.ForgetProgressWidgets();
}

void SarnovelContentHostImpl::EnterState(UiPage page, UiPageState state) {
  SOUI::SWindow* content_host = ContentHostWidget();
  switch (state) {
    case UiPageState::Start:
      page_host_.FitStartPage();
      scan_.folders().ListOf(page);  // the lists are built on entering a Start page
      RefreshScanFolderRows();
      if (page == UiPage::Virus) {
        virus_.ShowEngineHint();
        virus_.UpdateEnginePanel();
      }
      break;
    case UiPageState::Scanning:
    case UiPageState::GenerateReport:
      scan_.FindProgressWidgets(content_host);
      break;
    case UiPageState::Report:
      pages_.Enter(page);
      break;
    case UiPageState::Cleaning:
      clean_.FindProgressWidgets(content_host);
      break;
    case UiPageState::CleanComplete:
      pages_.ShowCleanResultView();
      break;
    case UiPageState::FoundNothing:
      pages_.ShowFoundNothingView();
      break;
  }
  if (state != UiPageState::Report) pages_.HideReportFooter();
}

}  // namespace sarnovel::content
