// A window for tests: records the messages it gets and lets a test answer them.
//
// Header-only so the layer's and the foundation's tests can share it. Create and destroy a
// TestWindow on the thread that pumps its messages.
#pragma once

#include <poll.h>

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/mutex.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel::platform::testing {

inline constexpr char16_t kTestWindowClass[] = u"BrevaloTestWindow";

// A window's frame in screen coordinates.
inline RECT WindowRect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

struct RecordedMessage {
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

class TestWindow {
 public:
  // Returning a value answers the message; nullopt passes it to DefWindowProcW.
  using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

  explicit TestWindow(DWORD style = WS_POPUP, DWORD ex_style = 0, HWND parent = nullptr, const char16_t* title = u"",
                      RECT rect = {0, 0, 100, 100}, const char16_t* class_name = kTestWindowClass) {
    Register(class_name);
    hwnd_ = CreateWindowExW(ex_style, class_name, title, style, rect.left, rect.top, rect.right - rect.left,
                            rect.bottom - rect.top, parent, 0, this);
  }
  ~TestWindow() {
    if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  void SetHandler(Handler handler) {
    platform::MutexLock lock(mu_);
    handler_ = std::move(handler);
  }

  std::vector<RecordedMessage> Log() const {
    platform::MutexLock lock(mu_);
    return log_;
  }
  // Message numbers only, optionally just those in `keep`.
  std::vector<UINT> Messages(std::vector<UINT> keep = {}) const {
    std::vector<UINT> out;
    for (const auto& m : Log()) {
      if (keep.empty() || std::find(keep.begin(), keep.end(), m.msg) != keep.end()) out.push_back(m.msg);
    }
    return out;
  }
  void ClearLog() {
    platform::MutexLock lock(mu_);
    log_.clear();
  }
  int Count(UINT msg) const {
    int n = 0;
    for (const auto& m : Log()) n += m.msg == msg;
    return n;
  }

  static void Register(const char16_t* class_name) {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &TestWindow::Proc;
    wc.lpszClassName = class_name;
    RegisterClassExW(&wc);  // already registered is fine
  }

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
    Handler handler;
    {
      platform::MutexLock lock(self->mu_);
      self->log_.push_back({msg, wparam, lparam});
      handler = self->handler_;
    }
    if (handler) {
      if (auto answer = handler(hwnd, msg, wparam, lparam)) return *answer;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  HWND hwnd_ = nullptr;
  mutable platform::Mutex mu_;
  std::vector<RecordedMessage> log_ GUARDED_BY(mu_);
  Handler handler_ GUARDED_BY(mu_);
};

// Pumps the calling thread's queue until `done` holds. The condition is checked after each
// message and at least every 10 ms, since it may turn true without a message (a future set by
// another thread after this one served its send).
inline void PumpUntil(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return;
      DispatchMessageW(&msg);
      continue;
    }
    pollfd fd{GetQueueWakeFd(), POLLIN, 0};
    poll(&fd, 1, 10);
  }
}

// Dispatches everything already waiting, without blocking.
inline void PumpPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// A window owned by a thread of its own that pumps nothing until Release: the stand-in for a
// busy or hung thread. Release lets the thread serve what waits (when `serve_on_release`) and
// end; the window dies with the thread.
class BusyThreadWindow {
 public:
  explicit BusyThreadWindow(TestWindow::Handler handler = nullptr, const char16_t* title = u"",
                            bool serve_on_release = true) {
    std::promise<HWND> made;
    std::future<HWND> hwnd = made.get_future();
    thread_ = std::thread([this, handler, title, serve_on_release, &made] {
      TestWindow window(WS_POPUP, 0, nullptr, title);
      if (handler) window.SetHandler(handler);
      made.set_value(window.hwnd());
      release_.get_future().wait();
      if (serve_on_release) PumpPending();
    });
    hwnd_ = hwnd.get();
  }
  ~BusyThreadWindow() { Release(); }
  BusyThreadWindow(const BusyThreadWindow&) = delete;
  BusyThreadWindow& operator=(const BusyThreadWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  void Release() {
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> release_;
  std::thread thread_;
  HWND hwnd_ = nullptr;
};

}  // namespace sarnovel::platform::testing
