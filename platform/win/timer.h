// Timers, on a monotonic clock that tests can replace.
//
// A timer belongs to the thread that set it. When it is due and the thread's queue has no
// posted message, GetMessageW / PeekMessageW produce one WM_TIMER (wParam = id, lParam = the
// TIMERPROC or 0); taking it sets the next due time to now + elapse, so a late loop gets one
// WM_TIMER, not a burst. DispatchMessageW calls the TIMERPROC when there is one.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win/win_types.h"

namespace sarnovel::platform {

inline constexpr UINT USER_TIMER_MINIMUM = 10;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// With a window: the window must belong to the calling thread; replaces a timer with the same
// window and id; returns the id (1 for id 0). Without a window: `id` names an existing thread
// timer to replace, otherwise a new id is made and returned. Elapse is clamped to
// [USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM]. 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Milliseconds of the layer's clock (CLOCK_MONOTONIC unless a test clock is installed).
uint64_t LayerTickCountMs();
// The stand-in for GetTickCount: the layer's clock, cut to 32 bits.
DWORD GetTickCount();

// A clock the test moves by hand. Advancing wakes every queue so waiting loops look at their
// timers again. Install with SetLayerClockForTesting; uninstall before it dies.
class FakeClock {
 public:
  explicit FakeClock(uint64_t start_ms = 1'000'000) : now_ms_(start_ms) {}
  uint64_t NowMs() const { return now_ms_.load(std::memory_order_acquire); }
  void Advance(uint64_t ms);

 private:
  std::atomic<uint64_t> now_ms_;
};

// nullptr returns to the real clock.
void SetLayerClockForTesting(FakeClock* clock);

}  // namespace sarnovel::platform
