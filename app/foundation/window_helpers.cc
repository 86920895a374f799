/*
 * Finds, raises, reads, messages and places windows through the platform's Win32-style calls. The
 * find functions feed the activation functions, and these share one foreground switch that joins
 * input queues with the thread now in front. The centring functions each work out a rectangle and
 * leave the move to CenterWindowInRect. Nothing is kept between calls, and window handles stay the
 * caller's.
 */
#include "app/foundation/window_helpers.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "app/foundation/text_convert.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace sarnovel {

namespace pf = platform;

namespace {

constexpr int kTextBufferUnits = 260;
constexpr auto kFindPollInterval = std::chrono::milliseconds(100);

// FindWindowW takes a null name as "match any", while an empty string would be compared literally,
// so an empty argument here means no filter.
const char16_t* NullIfEmpty(const std::u16string& s) { return s.empty() ? nullptr : s.c_str(); }

// Steps 3 and 4 of bringing a window forward: the foreground switch itself.
pf::BOOL TakeForeground(pf::HWND window) {
  const pf::DWORD self = pf::GetCurrentThreadId();
  const pf::DWORD foreground = pf::GetWindowThreadProcessId(pf::GetForegroundWindow(), nullptr);
  // The calling thread is already in front, so there is no second input queue to attach to.
  if (foreground == self) return pf::SetForegroundWindow(window);
  // Windows restricts which threads may change the foreground window; sharing input state with the
  // foreground thread helps the request through. The attachment is undone right after a successful
  // attach, as it would otherwise keep tying the two threads' input together.
  const pf::BOOL attached = pf::AttachThreadInput(foreground, self, pf::TRUE);
  const pf::BOOL result = pf::SetForegroundWindow(window);
  if (attached) return pf::AttachThreadInput(foreground, self, pf::FALSE);
  return result;
}

}  // namespace

pf::HWND FindWindowByNames(const std::u16string& class_name, const std::u16string& title) {
  return pf::FindWindowW(NullIfEmpty(class_name), NullIfEmpty(title));
}

pf::HWND FindWindowWithTimeout(const std::u16string& class_name, const std::u16string& title, uint32_t limit_ms) {
  const uint32_t start = pf::GetTickCount();
  for (;;) {
    // The search comes before the time check, so a limit of 0 still makes one attempt.
    if (pf::HWND found = FindWindowByNames(class_name, title)) return found;
    // Unsigned subtraction survives the tick counter's wrap: start 0xFFFFFFF0 and now 0x10 give
    // 0x20, that is 32 ms. The sleep is not shortened near the limit, so the call may overrun by
    // about one poll interval.
    if (static_cast<uint32_t>(pf::GetTickCount() - start) >= limit_ms) return nullptr;
    std::this_thread::sleep_for(kFindPollInterval);
  }
}

bool FindAndActivateWindow(const std::u16string& class_name, const std::u16string& title, uint32_t limit_ms) {
  pf::HWND window = FindWindowWithTimeout(class_name, title, limit_ms);
  if (window == nullptr) return false;
  // The outcome of the switch is dropped: true means the window was found, not that it reached the
  // front.
  BringWindowToFront(window);
  return true;
}

pf::BOOL BringWindowToFront(pf::HWND window) {
  pf::ShowWindow(window, pf::SW_SHOW);
  if (pf::IsIconic(window)) {
    pf::SendMessageW(window, pf::WM_SYSCOMMAND, pf::SC_RESTORE, 0);
    pf::ShowWindow(window, pf::SW_SHOW);
  }
  return TakeForeground(window);
}

void ActivateWindow(pf::HWND window, pf::HWND insert_after) {
  BringWindowToFront(window);
  pf::SetWindowPos(window, insert_after, 0, 0, 0, 0, pf::SWP_NOMOVE | pf::SWP_NOSIZE);
}

bool ActivateWindowAndWait(pf::HWND window, pf::HWND insert_after, uint32_t limit_ms, const volatile uint8_t* stop) {
  // SW_RESTORE is applied without a test, so a maximized window also goes back to its normal size.
  pf::ShowWindow(window, pf::SW_RESTORE);
  pf::ShowWindow(window, pf::SW_SHOW);
  BringWindowToFront(window);
  pf::SetWindowPos(window, insert_after, 0, 0, 0, 0, pf::SWP_NOMOVE | pf::SWP_NOSIZE);
  // Without a time limit the answer is a single look at the foreground window.
  if (limit_ms == 0) return pf::GetForegroundWindow() == window;
  const uint32_t start = pf::GetTickCount();
  // Only the value 1 in `stop` ends the wait early. The loop yields instead of sleeping, so it
  // keeps a core busy for up to limit_ms.
  while ((stop == nullptr || *stop != 1) && static_cast<uint32_t>(pf::GetTickCount() - start) < limit_ms) {
    if (pf::GetForegroundWindow() == window) return true;
    std::this_thread::yield();
  }
  return false;
}

bool ForceForegroundWindow(pf::HWND window) {
  if (!pf::IsWindow(window)) return true;
  if (pf::IsIconic(window)) pf::SendMessageW(window, pf::WM_SYSCOMMAND, pf::SC_RESTORE, 0);
  pf::ShowWindow(window, pf::SW_SHOW);
  TakeForeground(window);
  return true;
}

void MinimizeAndHide(pf::HWND window) {
  pf::ShowWindow(window, pf::SW_MINIMIZE);
  pf::ShowWindow(window, pf::SW_HIDE);
}

std::u16string GetWindowTextOf(pf::HWND window) {
  if (window == nullptr) return {};
  char16_t buffer[kTextBufferUnits] = {};
  // Longer text is cut to 259 units plus the terminator; a failed call yields an empty string.
  int n = pf::GetWindowTextW(window, buffer, kTextBufferUnits);
  return std::u16string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::u16string GetClassNameOf(pf::HWND window) {
  if (window == nullptr) return {};
  char16_t buffer[kTextBufferUnits] = {};
  int n = pf::GetClassNameW(window, buffer, kTextBufferUnits);
  return std::u16string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string GetWindowTextOfA(pf::HWND window) { return WideToOem(GetWindowTextOf(window)); }

std::string GetClassNameOfA(pf::HWND window) { return WideToOem(GetClassNameOf(window)); }

bool SendCopyDataRecord(const void* record, pf::HWND window) {
  if (window == nullptr) return false;
  // The size is fixed, so `record` must point to at least kCopyDataRecordBytes readable bytes.
  // SendMessageW returns after the receiver has handled the message, so the record need not
  // outlive the call.
  pf::COPYDATASTRUCT data{0, kCopyDataRecordBytes, const_cast<void*>(record)};
  return pf::SendMessageW(window, pf::WM_COPYDATA, 0, reinterpret_cast<pf::LPARAM>(&data)) != 0;
}

bool SendCopyDataRecord(const void* record, uintptr_t /*ignored*/, pf::HWND window) {
  return SendCopyDataRecord(record, window);
}

std::u16string GetWindowTextByMessage(pf::HWND window, uint32_t limit_ms) {
  char16_t buffer[kTextBufferUnits] = {};
  pf::DWORD_PTR copied = 0;
  // A plain WM_GETTEXT send would hang with an unresponsive window; here a timeout or failure
  // gives an empty string.
  if (!pf::SendMessageTimeoutW(window, pf::WM_GETTEXT, kTextBufferUnits, reinterpret_cast<pf::LPARAM>(buffer),
                               pf::SMTO_BLOCK, limit_ms, &copied)) {
    return {};
  }
  // The text ends at the first zero, so the last unit is forced to zero in case the answering
  // window left none.
  buffer[kTextBufferUnits - 1] = 0;
  return std::u16string(buffer);
}

bool CenterWindowInRect(pf::HWND window, const pf::RECT& rect, bool async, bool force) {
  pf::RECT now;
  if (!pf::GetWindowRect(window, &now)) return false;
  const int width = now.right - now.left;
  const int height = now.bottom - now.top;
  // For a rect from 0 to 1920 and a window 800 wide, x is 960 + 0 - 400 = 560. Halves are cut
  // separately, so odd sizes can sit one pixel off.
  const int x = (rect.right - rect.left) / 2 + rect.left - width / 2;
  const int y = (rect.bottom - rect.top) / 2 + rect.top - height / 2;
  // False here means that no move was needed; a failed GetWindowRect returns the same value.
  if (!force && x == now.left && y == now.top) return false;
  if (async) {
    // SWP_NOSIZE makes the width and height passed here ignored, and HWND_TOP also raises the
    // window. The async flag keeps the caller from waiting on another thread's window.
    pf::SetWindowPos(window, pf::HWND_TOP, x, y, width, height, pf::SWP_ASYNCWINDOWPOS | pf::SWP_NOSIZE);
  } else {
    pf::MoveWindow(window, x, y, width, height, pf::TRUE);
  }
  return true;
}

bool CenterWindowOnWindow(pf::HWND window, pf::HWND reference, bool async, bool force) {
  pf::RECT r;
  if (!pf::GetWindowRect(reference, &r)) return false;
  return CenterWindowInRect(window, r, async, force);
}

bool CenterWindowOnWorkArea(pf::HWND window, bool async, bool force) {
  pf::HMONITOR monitor = pf::MonitorFromWindow(window, pf::MONITOR_DEFAULTTONULL);
  if (monitor == nullptr) return false;
  pf::MONITORINFO info;
  if (!pf::GetMonitorInfoW(monitor, &info)) return false;
  return CenterWindowInRect(window, info.rcWork, async, force);
}

pf::HWND SetParentIfChanged(pf::HWND window, pf::HWND new_parent) {
  pf::HWND current = pf::GetParent(window);
  if (current == new_parent) return current;
  return pf::SetParent(window, new_parent);
}

pf::HWND SetParentWindow(pf::HWND window, pf::HWND new_parent) { return pf::SetParent(window, new_parent); }

bool ClampRectInside(pf::RECT* rect, const pf::RECT* bounds) {
  if (rect == nullptr || bounds == nullptr) return false;
  const int w = rect->right - rect->left;
  const int h = rect->bottom - rect->top;
  // A rectangle larger than the bounds is refused untouched. Because it fits, each shift below
  // keeps its size and cannot push the opposite edge out: 90..120 in bounds 0..100 becomes
  // 70..100.
  if (w > bounds->right - bounds->left || h > bounds->bottom - bounds->top) return false;
  if (rect->left < bounds->left) {
    rect->left = bounds->left;
    rect->right = rect->left + w;
  }
  if (bounds->right < rect->right) {
    rect->right = bounds->right;
    rect->left = rect->right - w;
  }
  if (rect->top < bounds->top) {
    rect->top = bounds->top;
    rect->bottom = rect->top + h;
  }
  if (bounds->bottom < rect->bottom) {
    rect->bottom = bounds->bottom;
    rect->top = rect->bottom - h;
  }
  return true;
}

int32_t ScalePercent(int32_t value, int32_t percent) {
  const float scaled = static_cast<float>(value) * static_cast<float>(percent) / 100.0f + 0.5f;
  // Floor after adding 0.5 rounds to nearest for negatives too: -3 at 110 percent is -3.3, then
  // -2.8, then -3, where a plain cast would give -2.
  return static_cast<int32_t>(std::floor(scaled));
}

}  // namespace sarnovel
