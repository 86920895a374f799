// A host for a lone web-view control in tests.
#pragma once

#include <utility>

#include "kit/window/swindow.h"
#include "platform/win/win_types.h"

namespace sarnovel::ui::testing {

namespace pw = platform;

// The host side a control sees: its window, focus and capture, and the animation frames.
class WebkitHostDouble : public SOUI::ISwndContainer {
 public:
  explicit WebkitHostDouble(pw::HWND hwnd) : hwnd_(hwnd) {}
  pw::HWND GetHostHwnd() const override { return hwnd_; }
  void OnInvalidate(const SOUI::RECT&) override { ++invalidations; }
  void OnRelayoutRequest() override {}
  SOUI::SWND GetCapture() const override { return capture; }
  SOUI::SWND SetCapture(SOUI::SWND swnd) override { return std::exchange(capture, swnd); }
  bool ReleaseCapture() override { return std::exchange(capture, 0) != 0; }
  SOUI::SWND GetFocus() const override { return focus; }
  void SetFocus(SOUI::SWND swnd) override { focus = swnd; }
  bool OnFireEvent(SOUI::EventArgs*) override { return false; }
  bool RegisterTimelineHandler(SOUI::ITimelineHandler* h) override {
    timeline = h;
    return true;
  }
  bool UnregisterTimelineHandler(SOUI::ITimelineHandler* h) override {
    if (timeline == h) timeline = nullptr;
    return true;
  }
  bool RegisterDragDrop(SOUI::SWND, SOUI::IDropTarget*) override { return false; }
  bool RevokeDragDrop(SOUI::SWND) override { return false; }
  bool SetWidgetTimer(SOUI::SWND, SOUI::UINT, SOUI::UINT) override { return false; }
  bool KillWidgetTimer(SOUI::SWND, SOUI::UINT) override { return false; }
  SOUI::SStringW GetTranslatorContext() const override { return {}; }
  void OnWidgetDestroyed(SOUI::SWND) override {}

  // Frames of 10 ms, as the host's frame timer would run them.
  void Frames(int n) {
    for (int i = 0; i < n && timeline; ++i) timeline->OnNextFrame();
  }

  pw::HWND hwnd_;
  SOUI::ITimelineHandler* timeline = nullptr;
  SOUI::SWND capture = 0, focus = 0;
  int invalidations = 0;
};

}  // namespace sarnovel::ui::testing
