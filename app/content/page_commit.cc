// The facade's part of a page commit: the flows forget the old page's widgets before a page
// loads, and fill the entered state's widgets after.
#include <string_view>

#include "app/content/content_host_impl.h"
#include "kit/window/swindow.h"

namespace sarnovel::content {

SOUI::SWindow* SarnovelContentHostImpl::ContentHostWidget() const { return FindInRoot(u"content_host"); }

void SarnovelContentHostImpl::LeavePage() {
  reports_.ForgetPreview();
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
      reports_.Enter(page);
      break;
    case UiPageState::Cleaning:
      clean_.FindProgressWidgets(content_host);
      break;
    case UiPageState::CleanComplete:
      reports_.ShowCleanResultView();
      break;
    case UiPageState::FoundNothing:
      reports_.ShowFoundNothingView();
      break;
  }
  if (state != UiPageState::Report) reports_.HideReportFooter();
}

}  // namespace sarnovel::content
