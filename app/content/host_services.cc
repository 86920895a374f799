/*
 * Builds the shared helpers of HostServices on its virtual calls, so they follow whatever the
 * implementing host answers.
 */
#include "app/content/host_services.h"

#include <string>
#include <utility>

#include "app/content/flow_texts.h"
#include "kit/window/swindow.h"

namespace sarnovel::content {

SOUI::SWindow* HostServices::FindInRoot(std::u16string_view name) const {
  SOUI::SWindow* const window = root();
  return window ? window->FindChildByName(name) : nullptr;
}

void HostServices::SetStatusText(std::u16string_view source) { SetStatusMessage(Translate(source)); }

// The returned closure holds a bare `this`, so it must not be called once the host is gone.
sessions::UiTaskPoster HostServices::TaskPoster() {
  return [this](sessions::UiTask task) { return PostUiTask(std::move(task)); };
}

sessions::UiWake HostServices::Waker() {
  return [this] { return WakeUiThread(); };
}

}  // namespace sarnovel::content
