#include "platform/win/message_loop.h"

#include <algorithm>

#include "platform/win/message_queue.h"
#include "platform/win/window.h"
#include "platform/win/window_system.h"

namespace sarnovel::platform {

void MessageLoop::AddMessageFilter(MessageFilter* filter) { filters_.push_back(filter); }

bool MessageLoop::RemoveMessageFilter(MessageFilter* filter) {
  auto it = std::find(filters_.rbegin(), filters_.rend(), filter);
  if (it == filters_.rend()) return false;
  filters_.erase(std::next(it).base());
  return true;
}

void MessageLoop::AddIdleHandler(IdleHandler* handler) { idle_handlers_.push_back(handler); }

bool MessageLoop::RemoveIdleHandler(IdleHandler* handler) {
  auto it = std::find(idle_handlers_.begin(), idle_handlers_.end(), handler);
  if (it == idle_handlers_.end()) return false;
  idle_handlers_.erase(it);
  return true;
}

bool MessageLoop::PreTranslateMessage(MSG* msg) {
  // Copy: a filter may remove itself or others while it runs.
  std::vector<MessageFilter*> filters = filters_;
  for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
    if (*it != nullptr && (*it)->PreTranslateMessage(msg)) return true;
  }
  return false;
}

void MessageLoop::OnIdle() {
  std::vector<IdleHandler*> handlers = idle_handlers_;
  for (IdleHandler* h : handlers) {
    if (h != nullptr) h->OnIdle();
  }
}

MessageLoop* MessageLoop::Current() {
  auto& loops = internal::CurrentQueue().loops;
  return loops.empty() ? nullptr : loops.back();
}

void MessageLoop::Quit(int code) {
  quit_code_.store(code, std::memory_order_relaxed);
  quit_.store(true, std::memory_order_release);
  // A loop blocked in GetMessageW on another thread must be woken to look at the flag; on
  // the loop's own thread the flag is seen once the current handler returns.
  DWORD tid = thread_id_.load();
  if (tid != 0 && tid != GetCurrentThreadId()) PostThreadMessageW(tid, WM_NULL, 0, 0);
}

int MessageLoop::Run() {
  internal::ThreadQueue& queue = internal::CurrentQueue();
  thread_id_ = queue.tid();
  running_ = true;
  queue.loops.push_back(this);
  int code = 0;
  MSG msg;
  for (;;) {
    if (quit_.exchange(false, std::memory_order_acq_rel)) {
      code = quit_code_.load(std::memory_order_relaxed);
      break;
    }
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) OnIdle();
    if (quit_.load(std::memory_order_acquire)) continue;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      code = static_cast<int>(msg.wParam);
      // Let the loops below this one see WM_QUIT too, innermost first.
      if (queue.loops.size() > 1) PostQuitMessage(code);
      break;
    }
    if (got < 0) continue;
    if (msg.message == WM_NULL && msg.hwnd == nullptr) continue;  // a wake-up
    if (PreTranslateMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  queue.loops.erase(std::find(queue.loops.begin(), queue.loops.end(), this));
  running_ = false;
  return code;
}

}  // namespace sarnovel::platform
