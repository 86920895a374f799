// A stand-in UI thread for drivers and benchmarks: a thread of its own that runs a message loop
// and the tasks posted to it in order, through the platform's UiTaskQueue, as the content
// host's UI thread does. Stops (dropping nothing already running) when destroyed; tasks still
// queued then are dropped.
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "app/sessions/ui_hand_off.h"
#include "platform/win/message_queue.h"
#include "platform/win/ui_task_queue.h"
#include "platform/win/window.h"

namespace sarnovel::sessions {

class UiTaskThread {
 public:
  UiTaskThread() {
    std::promise<platform::DWORD> started;
    auto id = started.get_future();
    thread_ = std::thread([this, &started] { Run(&started); });
    queue_ = std::make_unique<platform::UiTaskQueue>(id.get(), kRunTasks);
    ready_.store(true, std::memory_order_release);
    queue_->Wake();
  }
  ~UiTaskThread() {
    queue_->Close();
    stop_ = true;
    platform::PostThreadMessageW(thread_id_, kRunTasks, 0, 0);
    thread_.join();
  }
  UiTaskThread(const UiTaskThread&) = delete;
  UiTaskThread& operator=(const UiTaskThread&) = delete;

  UiTaskPoster Poster() {
    return [this](UiTask task) { return queue_->Post(std::move(task)) != 0; };
  }
  UiWake Wake() {
    return [this] { return queue_->Wake() || !queue_->IsClosed(); };
  }

 private:
  static constexpr platform::UINT kRunTasks = platform::WM_APP + 0x51;

  void Run(std::promise<platform::DWORD>* started) {
    platform::MSG m;
    platform::PeekMessageW(&m, nullptr, 0, 0, platform::PM_NOREMOVE);  // this thread's queue
    thread_id_ = platform::GetCurrentThreadId();
    started->set_value(thread_id_);
    while (!stop_ && platform::GetMessageW(&m, nullptr, 0, 0) > 0) {
      if (m.message == kRunTasks && !m.hwnd && ready_.load(std::memory_order_acquire)) queue_->RunPending();
    }
  }

  std::atomic<bool> ready_{false};
  std::atomic<bool> stop_{false};
  platform::DWORD thread_id_ = 0;
  std::unique_ptr<platform::UiTaskQueue> queue_;
  std::thread thread_;
};

}  // namespace sarnovel::sessions
