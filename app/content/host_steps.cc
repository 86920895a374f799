// Steps of a page commit that belong to the report views and the UI probe. Each does nothing
// until its part of the host is built.
#include "app/content/content_host_impl.h"

namespace sarnovel::content {

void SarnovelContentHostImpl::ClearReportViewState() {}
void SarnovelContentHostImpl::HideReportFooter() {}
void SarnovelContentHostImpl::LayoutReportPage() {}
void SarnovelContentHostImpl::ShowReportPage() {}
void SarnovelContentHostImpl::WriteUiProbe() {}
void SarnovelContentHostImpl::HandleReportCommand(const report::ReportCommandEvent&) {}

}  // namespace sarnovel::content
