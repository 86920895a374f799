// The status line every flow writes to: shown only on a Start or FoundNothing page.
#include <string>

#include "app/content/content_host_impl.h"
#include "kit/window/swindow.h"

namespace sarnovel::content {

void SarnovelContentHostImpl::SetStatusMessage(std::u16string_view text) {
  status_text_ = std::u16string(text);
  SOUI::SWindow* status = FindInRoot(u"status_message");
  if (!status) return;
  status->SetWindowText(status_text_);
  const UiPageState state = page_state().CurrentState();
  status->SetVisible(!text.empty() && (state == UiPageState::Start || state == UiPageState::FoundNothing), true);
}

}  // namespace sarnovel::content
