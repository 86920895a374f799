// Steps of a page commit that belong to the report views, the scan folders, the state views
// and the virus page. Each does nothing until its part of the host is built.
#include "app/content/content_host_impl.h"

namespace sarnovel::content {

void SarnovelContentHostImpl::ClearReportViewState() {}
void SarnovelContentHostImpl::HideReportFooter() {}
void SarnovelContentHostImpl::LayoutReportPage() {}
void SarnovelContentHostImpl::ShowReportPage() {}
void SarnovelContentHostImpl::InitScanFolderLists() {}
void SarnovelContentHostImpl::RefreshScanFolderRows() {}
void SarnovelContentHostImpl::ShowEngineHint() {}
void SarnovelContentHostImpl::UpdateVirusEnginePanel() {}
void SarnovelContentHostImpl::ShowCleanResultView() {}
void SarnovelContentHostImpl::ShowFoundNothingView() {}
bool SarnovelContentHostImpl::StartVirusEngine() { return false; }
std::vector<std::u16string> SarnovelContentHostImpl::ScanFolderList(UiPage) { return {}; }
bool SarnovelContentHostImpl::VirusScanAllowed() { return true; }
bool SarnovelContentHostImpl::StartVirusScan(const NativeUiOperationIdentity&) { return false; }
void SarnovelContentHostImpl::HandleReportCommand(const report::ReportCommandEvent&) {}

}  // namespace sarnovel::content
