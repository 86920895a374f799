// Widgets and helpers for the host tests.
#pragma once

#include <functional>
#include <vector>

#include "kit/window/swindow.h"
#include "platform/win/test_window.h"

namespace SOUI::testing {

// A focusable widget that takes the wheel and keys and counts them.
class TestList : public SWindow {
  SOUI_CLASS_NAME_EX(TestList, SWindow, u"testlist", Window)
 public:
  TestList() { focusable_ = true; }
  int wheels = 0;
  int keys = 0;
  bool take_keys = false;

 protected:
  bool ProcessSwndMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override {
    if (msg == sarnovel::platform::WM_MOUSEWHEEL) {
      ++wheels;
      return true;
    }
    if (msg == sarnovel::platform::WM_KEYDOWN) {
      ++keys;
      return take_keys;
    }
    return SWindow::ProcessSwndMessage(msg, w, l, result);
  }
};

// Runs queued steps from inside whatever loop is pumping (a modal dialog's, typically).
class LoopDriver {
 public:
  LoopDriver() {
    window_.SetHandler([this](auto, UINT msg, auto, auto) -> std::optional<LRESULT> {
      if (msg != sarnovel::platform::WM_APP + 77 || steps_.empty()) return std::nullopt;
      auto step = std::move(steps_.front());
      steps_.erase(steps_.begin());
      step();
      return 0;
    });
  }
  // Queues a step; it runs when a loop dispatches the driver's message.
  void Then(std::function<void()> step) {
    steps_.push_back(std::move(step));
    sarnovel::platform::PostMessageW(window_.hwnd(), sarnovel::platform::WM_APP + 77, 0, 0);
  }

 private:
  sarnovel::platform::testing::TestWindow window_;
  std::vector<std::function<void()>> steps_;
};

}  // namespace SOUI::testing
