// Driving host windows from tests and tools: clicks, keys, the fake clock, idle runs and pixel
// probes. Everything runs on the calling (UI) thread and pumps its queue.
#pragma once

#include <functional>
#include <memory>

#include "kit/host/shostwnd.h"
#include "platform/win/timer.h"

namespace kit::test {

using SOUI::SHostWnd;

// Dispatches this thread's messages until none is left (WM_QUIT is put back). Returns how
// many were dispatched; stops after `limit` to survive a window that keeps posting.
int RunUntilIdle(int limit = 10000);
// Runs until idle, again and again, until `done` holds or `ms` have passed (something outside
// the thread, such as the X server, may be what `done` waits for). Returns `done()`.
bool RunUntil(const std::function<bool()>& done, int ms = 5000);

// Moves to, presses and releases the left button at the centre of the named widget (at any
// depth). False when there is no such visible widget.
bool Click(SHostWnd& host, std::u16string_view name);
bool ClickAt(SHostWnd& host, SOUI::POINT pt);
// WM_KEYDOWN and WM_KEYUP of a virtual key to the host, then an idle run.
void Key(SHostWnd& host, SOUI::UINT vk);
// Turns the wheel over a client point.
void Wheel(SHostWnd& host, SOUI::POINT pt, int delta);

// Installs a fake layer clock for its lifetime.
class FakeClockScope {
 public:
  FakeClockScope();
  ~FakeClockScope();
  sarnovel::platform::FakeClock& clock() { return clock_; }

 private:
  sarnovel::platform::FakeClock clock_;
};
// Advances the installed fake clock in steps of at most 10 ms, running until idle after each.
void Advance(FakeClockScope& clock, int ms);

// Lays out and paints what is pending, and returns the host's image.
SOUI::IBitmap* Snapshot(SHostWnd& host);
// One premultiplied ARGB pixel of the snapshot; 0 outside it.
uint32_t PixelAt(SHostWnd& host, int x, int y);
// The named widget's window rectangle (host client coordinates); empty when missing.
SOUI::RECT RectOf(SHostWnd& host, std::u16string_view name);
// Writes the snapshot as PNG; false on failure.
bool WritePng(SOUI::IBitmap* image, const std::string& path);

}  // namespace kit::test
