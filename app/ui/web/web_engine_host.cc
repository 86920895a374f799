/*
 * Runs tasks on the UI thread from a message-only window: the wake message reaches the window
 * procedure, which finds the queue through the window's user data and runs what is pending. The
 * constructor makes window, queue and fetcher in that order, each needing the one before, and the
 * destructor takes them down in reverse.
 */
#include "app/ui/web/web_engine_host.h"

#include "platform/win/window.h"

namespace sarnovel::ui {
namespace {

namespace pw = platform;

constexpr char16_t kWindowClass[] = u"BrevaloWebEngineTasks";

pw::LRESULT TaskWindowProc(pw::HWND hwnd, pw::UINT msg, pw::WPARAM wparam, pw::LPARAM lparam) {
  if (msg == WebEngineHost::kRunTasksMessage) {
    // Null before the constructor stores the queue and after the destructor clears it; a wake
    // message then goes to the default procedure.
    if (auto* queue = reinterpret_cast<pw::UiTaskQueue*>(pw::GetWindowLongPtrW(hwnd, pw::GWLP_USERDATA))) {
      queue->RunPending();
      return 0;
    }
  }
  return pw::DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

WebEngineHost::WebEngineHost() {
  pw::WNDCLASSEXW wc;
  wc.lpfnWndProc = TaskWindowProc;
  wc.lpszClassName = kWindowClass;
  pw::RegisterClassExW(&wc);  // already registered is fine
  window_ = pw::CreateWindowExW(0, kWindowClass, u"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, 0, nullptr);
  if (window_ == nullptr) return;
  queue_ = std::make_unique<pw::UiTaskQueue>(window_, kRunTasksMessage);
  pw::SetWindowLongPtrW(window_, pw::GWLP_USERDATA, reinterpret_cast<pw::LONG_PTR>(queue_.get()));
  fetcher_ = std::make_unique<WebFetcher>(queue_.get());
}

WebEngineHost::~WebEngineHost() {
  fetcher_.reset();  // joins the transfers, whose results would post here
  if (queue_) queue_->Close();
  if (window_ != nullptr) {
    pw::SetWindowLongPtrW(window_, pw::GWLP_USERDATA, 0);
    pw::DestroyWindow(window_);
  }
}

}  // namespace sarnovel::ui
