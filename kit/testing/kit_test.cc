/*
 * Drives a host window from a test by sending it the messages that real input would bring, then
 * emptying the message queue so that posted work is done too. Functions that look up a widget by
 * name or read pixels first empty the queue and call UpdateNow. Waiting goes by the real clock in
 * RunUntil and by a fake one in Advance.
 */
#include "kit/testing/kit_test.h"

#include <cairo.h>

#include <chrono>
#include <thread>

#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace kit::test {

namespace pw = sarnovel::platform;
constexpr SOUI::WPARAM kLeftButton = 0x0001;  // MK_LBUTTON

// The limit ends the loop even when handlers keep posting new messages.
int RunUntilIdle(int limit) {
  int count = 0;
  pw::MSG msg;
  while (count < limit && pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE)) {
    if (msg.message == pw::WM_QUIT) {
      // The peek has removed the quit message, so it is posted again for an outer loop, with its
      // exit code. Without the break this loop would fetch it again without end, as count does not
      // grow here.
      pw::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    pw::TranslateMessage(&msg);
    pw::DispatchMessageW(&msg);
    ++count;
  }
  return count;
}

bool RunUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    RunUntilIdle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  RunUntilIdle();
  // Asked once more after the time is up, so even ms = 0 runs the queue and tests the condition
  // once.
  return done();
}

static SOUI::LPARAM Point(SOUI::POINT pt) {
  return pw::MAKELPARAM(static_cast<uint16_t>(pt.x), static_cast<uint16_t>(pt.y));
}

bool ClickAt(SHostWnd& host, SOUI::POINT pt) {
  const SOUI::HWND hwnd = host.GetHwnd();
  if (!hwnd) return false;
  pw::SendMessageW(hwnd, pw::WM_MOUSEMOVE, 0, Point(pt));
  pw::SendMessageW(hwnd, pw::WM_LBUTTONDOWN, kLeftButton, Point(pt));
  // The press may have destroyed the window.
  if (pw::IsWindow(hwnd)) pw::SendMessageW(hwnd, pw::WM_LBUTTONUP, 0, Point(pt));
  RunUntilIdle();
  return true;
}

bool Click(SHostWnd& host, std::u16string_view name) {
  RunUntilIdle();
  host.UpdateNow();
  SOUI::SWindow* w = host.FindChildByName(name);
  if (!w || !w->IsVisible(true)) return false;
  const SOUI::RECT r = w->GetWindowRect();
  return ClickAt(host, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void Key(SHostWnd& host, SOUI::UINT vk) {
  const SOUI::HWND hwnd = host.GetHwnd();
  pw::SendMessageW(hwnd, pw::WM_KEYDOWN, vk, 0);
  if (pw::IsWindow(hwnd)) pw::SendMessageW(hwnd, pw::WM_KEYUP, vk, 0);
  RunUntilIdle();
}

void Wheel(SHostWnd& host, SOUI::POINT pt, int delta) {
  // Unlike the other mouse messages, a wheel message carries screen coordinates.
  pw::ClientToScreen(host.GetHwnd(), &pt);
  pw::SendMessageW(host.GetHwnd(), pw::WM_MOUSEWHEEL, pw::MAKEWPARAM(0, static_cast<uint16_t>(delta)), Point(pt));
  RunUntilIdle();
}

FakeClockScope::FakeClockScope() { pw::SetLayerClockForTesting(&clock_); }
FakeClockScope::~FakeClockScope() { pw::SetLayerClockForTesting(nullptr); }

// Goes in steps of at most 10 ms and runs the queue after each: 25 becomes 10, 10 and 5.
void Advance(FakeClockScope& clock, int ms) {
  while (ms > 0) {
    const int step = ms < 10 ? ms : 10;
    clock.clock().Advance(static_cast<uint64_t>(step));
    ms -= step;
    RunUntilIdle();
  }
}

SOUI::IBitmap* Snapshot(SHostWnd& host) {
  RunUntilIdle();
  host.UpdateNow();
  return host.GetImage();
}

uint32_t PixelAt(SHostWnd& host, int x, int y) {
  SOUI::IBitmap* img = Snapshot(host);
  // Zero also stands for a fully transparent pixel, so a caller cannot tell the two apart.
  if (!img || x < 0 || y < 0 || x >= img->Width() || y >= img->Height()) return 0;
  return img->GetPixelBits()[y * img->Width() + x];
}

SOUI::RECT RectOf(SHostWnd& host, std::u16string_view name) {
  RunUntilIdle();
  host.UpdateNow();
  SOUI::SWindow* w = host.FindChildByName(name);
  return w ? w->GetWindowRect() : SOUI::RECT{};
}

bool WritePng(SOUI::IBitmap* image, const std::string& path) {
  if (!image || !image->GetSurface()) return false;
  return cairo_surface_write_to_png(image->GetSurface(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace kit::test
