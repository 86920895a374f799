// The web engine's host in the program: a message-only window of the UI thread whose wake
// message runs the engine's tasks, the UI task queue over it, and the one fetcher (the program's
// HTTP client with the CA bundle the other clients use). Made on the UI thread before the engine
// is loaded and destroyed after it is shut down.
#pragma once

#include <memory>

#include "app/ui/web/web_fetcher.h"
#include "platform/win/ui_task_queue.h"
#include "platform/win/win_messages.h"

namespace sarnovel::ui {

class WebEngineHost {
 public:
  // The wake message of the host's own window.
  static constexpr platform::UINT kRunTasksMessage = platform::WM_APP + 1;

  WebEngineHost();
  ~WebEngineHost();
  WebEngineHost(const WebEngineHost&) = delete;
  WebEngineHost& operator=(const WebEngineHost&) = delete;

  // False when the window could not be made: the engine then runs without a host.
  bool ok() const { return fetcher_ != nullptr; }
  kit_web::IWebHost* host() { return fetcher_.get(); }

 private:
  platform::HWND window_ = nullptr;
  std::unique_ptr<platform::UiTaskQueue> queue_;
  std::unique_ptr<WebFetcher> fetcher_;
};

}  // namespace sarnovel::ui
