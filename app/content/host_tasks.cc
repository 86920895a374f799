// The workers' road to the UI thread: PostUiTask and WakeUiThread on any thread, DrainUiTasks
// on the UI thread for each WM_CONTENT_UI_TASKS.
#include "app/content/content_host_impl.h"
#include "platform/sys/debug_output.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel::content {

platform::HWND SarnovelContentHostImpl::GetHostWindow() const {
  const platform::HWND main = main_hwnd_.load();
  // A main window that is null or already destroyed gives way to the host window, which is
  // returned unchecked; callers test it with IsWindow themselves.
  if (main && platform::IsWindow(main)) return main;
  return host_window_.load();
}

bool SarnovelContentHostImpl::PostUiTask(sessions::UiTask task) {
  const platform::HWND window = host_window_.load();
  if (!task || shutting_down_.load() || !queue_.IsOpen() || !window || !platform::IsWindow(window)) return false;
  // Shutdown or a change of host window can happen on another thread right after the test above.
  // The predicate lets the queue ask again, and it compares with the handle captured here, so a
  // task meant for one window is not accepted for another.
  return queue_.Post(std::move(task), [this, window] {
    return !shutting_down_.load() && host_window_.load() == window && platform::IsWindow(window);
  });
}

bool SarnovelContentHostImpl::WakeUiThread() {
  const platform::HWND window = GetHostWindow();
  if (!window || shutting_down_.load() || !queue_.IsOpen() || !platform::IsWindow(window)) return false;
  return queue_.Wake();
}

void SarnovelContentHostImpl::DrainUiTasks() {
  // A drain message can still arrive after shutdown has begun; its tasks are then not run.
  if (shutting_down_.load()) return;
  queue_.Drain();
}

void SarnovelContentHostImpl::OnUiTaskFailed() {
  platform::OutputDebugStringW(u"Sarnovel: UI task failed; continuing queued work.\n");
  SetStatusText(u"界面更新任务异常；已继续处理后续任务。");
}

}  // namespace sarnovel::content
