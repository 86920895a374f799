/*
 * Supplies the layer's millisecond clock and hands timer calls to the calling thread's queue. Time
 * comes from the fake clock while one is installed, otherwise from the system tick count.
 * Installing, removing or advancing a fake clock wakes the queues, so waiting loops check their
 * timers again.
 */
#include "platform/win/timer.h"

#include <atomic>

#include "platform/os/file_time.h"
#include "platform/os/win_error.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"

namespace sarnovel::platform {
namespace internal {
namespace {

std::atomic<FakeClock*> g_fake_clock{nullptr};

}  // namespace

uint64_t NowMs() {
  FakeClock* fake = g_fake_clock.load(std::memory_order_acquire);
  return fake != nullptr ? fake->NowMs() : TickCountMs();
}

// Due 1500 at time 1200 gives 300. A wait too long for an int is cut to 0x7FFFFFFF, so it can end
// before the due time.
int WaitTimeoutFor(uint64_t due) {
  if (g_fake_clock.load(std::memory_order_acquire) != nullptr) return -1;  // Advance wakes us
  uint64_t now = TickCountMs();
  if (due <= now) return 0;
  uint64_t wait = due - now;
  return wait > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(wait);
}

void InstallFakeClock(FakeClock* clock) { g_fake_clock.store(clock, std::memory_order_release); }

}  // namespace internal

void FakeClock::Advance(uint64_t ms) {
  // Moved before the wake, or a woken loop could read the old time and sleep again.
  now_ms_.fetch_add(ms, std::memory_order_acq_rel);
  WakeAllQueues();
}

void SetLayerClockForTesting(FakeClock* clock) {
  internal::InstallFakeClock(clock);
  WakeAllQueues();
}

uint64_t LayerTickCountMs() { return internal::NowMs(); }

DWORD GetTickCount() { return static_cast<DWORD>(internal::NowMs()); }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  internal::ThreadQueue& self = internal::CurrentQueue();
  if (hwnd != nullptr) {
    internal::WindowTable& t = internal::Table();
    MutexLock lock(t.mu);
    internal::WindowRecord* w = t.Find(hwnd);
    if (w == nullptr) {
      SetLastError(kErrorInvalidWindowHandle);
      return 0;
    }
    // The timer goes into the caller's own queue, so another thread's window is refused.
    if (w->queue.get() != &self) {
      SetLastError(kErrorAccessDenied);
      return 0;
    }
  }
  return self.SetTimer(hwnd, id, elapse_ms, proc);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) { return internal::CurrentQueue().KillTimer(hwnd, id) ? TRUE : FALSE; }

}  // namespace sarnovel::platform
