/*
 * Finds windows by class and title, brings them to the foreground, reads their texts, sends them
 * records and places them. The activation calls share one path: show the window, restore it if it
 * is minimised, then switch the foreground through TakeForeground. The centring calls each work
 * out a reference rectangle and end in CenterWindowInRect. No state is kept between calls, so what
 * a caller learns about a window can be out of date by the next call.
 */
#include "app/foundation/desktop/window_helpers.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "app/foundation/base/text_convert.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace sarnovel {

namespace pw = platform;

namespace {

constexpr int kTextBufferUnits = 260;
constexpr auto kFindPollInterval = std::chrono::milliseconds(100);

// FindWindowW treats a null pointer as "any", while an empty string would be compared as a name.
const char16_t* NullIfEmpty(const std::u16string& s) { return s.empty() ? nullptr : s.c_str(); }

// Steps 3 and 4 of bringing a window forward: the foreground switch itself.
pw::BOOL TakeForeground(pw::HWND window) {
  // The switch is made while this thread shares input state with the foreground thread, because
  // the system limits which threads may take the foreground. If attaching fails the switch is
  // still tried and its own result comes back; after a successful attach the result is that of the
  // detach.
  const pw::DWORD self = pw::GetCurrentThreadId();
  const pw::DWORD foreground = pw::GetWindowThreadProcessId(pw::GetForegroundWindow(), nullptr);
  if (foreground == self) return pw::SetForegroundWindow(window);
  const pw::BOOL attached = pw::AttachThreadInput(foreground, self, pw::TRUE);
  const pw::BOOL result = pw::SetForegroundWindow(window);
  if (attached) return pw::AttachThreadInput(foreground, self, pw::FALSE);
  return result;
}

}  // namespace

pw::HWND FindWindowByNames(const std::u16string& class_name, const std::u16string& title) {
  return pw::FindWindowW(NullIfEmpty(class_name), NullIfEmpty(title));
}

pw::HWND FindWindowWithTimeout(const std::u16string& class_name, const std::u16string& title, uint32_t limit_ms) {
  const uint32_t start = pw::GetTickCount();
  for (;;) {
    if (pw::HWND found = FindWindowByNames(class_name, title)) return found;
    // The limit is tested after a search, so the last look comes at or after the limit: with 250
    // ms the searches fall near 0, 100, 200 and 300 ms. Across a counter wrap, start 0xFFFFFFF0
    // and now 0x10 still give 32.
    if (static_cast<uint32_t>(pw::GetTickCount() - start) >= limit_ms) return nullptr;
    std::this_thread::sleep_for(kFindPollInterval);
  }
}

bool FindAndActivateWindow(const std::u16string& class_name, const std::u16string& title, uint32_t limit_ms) {
  pw::HWND window = FindWindowWithTimeout(class_name, title, limit_ms);
  if (window == nullptr) return false;
  BringWindowToFront(window);
  return true;
}

pw::BOOL BringWindowToFront(pw::HWND window) {
  pw::ShowWindow(window, pw::SW_SHOW);
  if (pw::IsIconic(window)) {
    // SW_SHOW leaves a minimised window minimised, so the restore is asked of the window itself.
    // SendMessageW returns after the window has handled it, which means a busy window thread holds
    // up the caller here.
    pw::SendMessageW(window, pw::WM_SYSCOMMAND, pw::SC_RESTORE, 0);
    pw::ShowWindow(window, pw::SW_SHOW);
  }
  return TakeForeground(window);
}

void ActivateWindow(pw::HWND window, pw::HWND insert_after) {
  BringWindowToFront(window);
  pw::SetWindowPos(window, insert_after, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE);
}

bool ActivateWindowAndWait(pw::HWND window, pw::HWND insert_after, uint32_t limit_ms, const volatile uint8_t* stop) {
  // SW_RESTORE also takes a maximised window back to its normal size, which ActivateWindow does
  // not do.
  pw::ShowWindow(window, pw::SW_RESTORE);
  pw::ShowWindow(window, pw::SW_SHOW);
  BringWindowToFront(window);
  pw::SetWindowPos(window, insert_after, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE);
  if (limit_ms == 0) return pw::GetForegroundWindow() == window;
  const uint32_t start = pw::GetTickCount();
  // The wait yields instead of sleeping, so it keeps a core busy for up to the limit. The value 1
  // alone stops it, and a flag that is already 1 gives false without a look at the foreground
  // window.
  while ((stop == nullptr || *stop != 1) && static_cast<uint32_t>(pw::GetTickCount() - start) < limit_ms) {
    if (pw::GetForegroundWindow() == window) return true;
    std::this_thread::yield();
  }
  return false;
}

bool ForceForegroundWindow(pw::HWND window) {
  if (!pw::IsWindow(window)) return true;
  if (pw::IsIconic(window)) pw::SendMessageW(window, pw::WM_SYSCOMMAND, pw::SC_RESTORE, 0);
  pw::ShowWindow(window, pw::SW_SHOW);
  TakeForeground(window);
  return true;
}

void MinimizeAndHide(pw::HWND window) {
  // Minimising comes first so that the hidden window stays minimised; a later BringWindowToFront
  // then shows it, finds it iconic and restores it.
  pw::ShowWindow(window, pw::SW_MINIMIZE);
  pw::ShowWindow(window, pw::SW_HIDE);
}

std::u16string GetWindowTextOf(pw::HWND window) {
  if (window == nullptr) return {};
  char16_t buffer[kTextBufferUnits] = {};
  int n = pw::GetWindowTextW(window, buffer, kTextBufferUnits);
  return std::u16string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::u16string GetClassNameOf(pw::HWND window) {
  if (window == nullptr) return {};
  char16_t buffer[kTextBufferUnits] = {};
  int n = pw::GetClassNameW(window, buffer, kTextBufferUnits);
  return std::u16string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// The cut to 259 units happens before the conversion, so the byte count of the result can differ
// from that.
std::string GetWindowTextOfA(pw::HWND window) { return WideToOem(GetWindowTextOf(window)); }

std::string GetClassNameOfA(pw::HWND window) { return WideToOem(GetClassNameOf(window)); }

bool SendCopyDataRecord(const void* record, pw::HWND window) {
  if (window == nullptr) return false;
  // The structure can live on the stack because SendMessageW returns after the receiver has
  // handled it. The const_cast is there because lpData is a non-const pointer.
  pw::COPYDATASTRUCT data{0, kCopyDataRecordBytes, const_cast<void*>(record)};
  return pw::SendMessageW(window, pw::WM_COPYDATA, 0, reinterpret_cast<pw::LPARAM>(&data)) != 0;
}

bool SendCopyDataRecord(const void* record, uintptr_t /*ignored*/, pw::HWND window) {
  return SendCopyDataRecord(record, window);
}

std::u16string GetWindowTextByMessage(pw::HWND window, uint32_t limit_ms) {
  char16_t buffer[kTextBufferUnits] = {};
  pw::DWORD_PTR copied = 0;
  if (!pw::SendMessageTimeoutW(window, pw::WM_GETTEXT, kTextBufferUnits, reinterpret_cast<pw::LPARAM>(buffer),
                               pw::SMTO_BLOCK, limit_ms, &copied)) {
    return {};
  }
  // The text is taken up to its first NUL and not by the copied count, so the last unit is forced
  // to NUL to keep the read inside the buffer.
  buffer[kTextBufferUnits - 1] = 0;
  return std::u16string(buffer);
}

bool CenterWindowInRect(pw::HWND window, const pw::RECT& rect, bool async, bool force) {
  pw::RECT now;
  if (!pw::GetWindowRect(window, &now)) return false;
  const int width = now.right - now.left;
  const int height = now.bottom - now.top;
  // Both halves are cut to whole pixels separately: a 301 wide window in 0..1000 gets x = 500 + 0
  // - 150 = 350.
  const int x = (rect.right - rect.left) / 2 + rect.left - width / 2;
  const int y = (rect.bottom - rect.top) / 2 + rect.top - height / 2;
  if (!force && x == now.left && y == now.top) return false;
  if (async) {
    // SWP_NOSIZE makes the width and height here irrelevant. HWND_TOP also raises the window, and
    // true means that a move was requested, not that it has finished.
    pw::SetWindowPos(window, pw::HWND_TOP, x, y, width, height, pw::SWP_ASYNCWINDOWPOS | pw::SWP_NOSIZE);
  } else {
    pw::MoveWindow(window, x, y, width, height, pw::TRUE);
  }
  return true;
}

bool CenterWindowOnWindow(pw::HWND window, pw::HWND reference, bool async, bool force) {
  pw::RECT r;
  if (!pw::GetWindowRect(reference, &r)) return false;
  return CenterWindowInRect(window, r, async, force);
}

bool CenterWindowOnWorkArea(pw::HWND window, bool async, bool force) {
  // MONITOR_DEFAULTTONULL gives null for a window off every monitor, where the other defaults
  // would pick a monitor for it.
  pw::HMONITOR monitor = pw::MonitorFromWindow(window, pw::MONITOR_DEFAULTTONULL);
  if (monitor == nullptr) return false;
  pw::MONITORINFO info;
  if (!pw::GetMonitorInfoW(monitor, &info)) return false;
  return CenterWindowInRect(window, info.rcWork, async, force);
}

pw::HWND SetParentIfChanged(pw::HWND window, pw::HWND new_parent) {
  pw::HWND current = pw::GetParent(window);
  if (current == new_parent) return current;
  return pw::SetParent(window, new_parent);
}

pw::HWND SetParentWindow(pw::HWND window, pw::HWND new_parent) { return pw::SetParent(window, new_parent); }

bool ClampRectInside(pw::RECT* rect, const pw::RECT* bounds) {
  if (rect == nullptr || bounds == nullptr) return false;
  const int w = rect->right - rect->left;
  const int h = rect->bottom - rect->top;
  // Checking the size first guarantees that the shifts below cannot push the opposite edge out. An
  // equal size is accepted and ends up exactly on the bounds.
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
  // Floor, not a plain cast, keeps negatives right: -16 at 10 percent is -1.6, plus 0.5 is -1.1,
  // which floors to -2 where a cast would give -1.
  const float scaled = static_cast<float>(value) * static_cast<float>(percent) / 100.0f + 0.5f;
  return static_cast<int32_t>(std::floor(scaled));
}

}  // namespace sarnovel
