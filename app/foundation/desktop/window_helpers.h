// Finding, activating and placing plain windows (handles, not window-kit objects).
//
// Time limits are milliseconds on the layer's tick count; elapsed time is an unsigned
// difference, so a wrap of the counter does not break a wait. Nothing here throws or logs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/win_types.h"

namespace sarnovel {

// FindWindowW of the two texts, an empty text meaning "any".
platform::HWND FindWindowByNames(const std::u16string& class_name, const std::u16string& title);
// Searches, then every 100 ms until a window is found or `limit_ms` has elapsed; a limit of 0
// searches once. Blocks for up to the limit plus one sleep.
platform::HWND FindWindowWithTimeout(const std::u16string& class_name, const std::u16string& title, uint32_t limit_ms);
bool FindAndActivateWindow(const std::u16string& class_name, const std::u16string& title, uint32_t limit_ms);

// Shows the window, restores it when minimised and makes it the foreground window (attaching
// to the foreground thread's input when that is another thread). Returns the last result.
platform::BOOL BringWindowToFront(platform::HWND window);
// BringWindowToFront, then SetWindowPos after `insert_after` without moving or sizing.
void ActivateWindow(platform::HWND window, platform::HWND insert_after);
// True when the window became the foreground window within the limit; `stop` (may be null)
// set to 1 by another thread ends the wait early.
bool ActivateWindowAndWait(platform::HWND window, platform::HWND insert_after, uint32_t limit_ms,
                           const volatile uint8_t* stop);
// Always true; an invalid window is left alone.
bool ForceForegroundWindow(platform::HWND window);
void MinimizeAndHide(platform::HWND window);

// Texts, read into 260-unit buffers (at most 259 units come back); empty for a null window.
std::u16string GetWindowTextOf(platform::HWND window);
std::u16string GetClassNameOf(platform::HWND window);
// The same texts in the OEM code page (WideToOem).
std::string GetWindowTextOfA(platform::HWND window);
std::string GetClassNameOfA(platform::HWND window);
// Asks the window itself (WM_GETTEXT) and gives up after the limit when its thread does not
// answer; empty on failure.
std::u16string GetWindowTextByMessage(platform::HWND window, uint32_t limit_ms);

// Centres the window in the rectangle. False (nothing moves) when it already sits there and
// `force` is false. `async` places it with SWP_ASYNCWINDOWPOS | SWP_NOSIZE, else MoveWindow.
bool CenterWindowInRect(platform::HWND window, const platform::RECT& rect, bool async, bool force);
bool CenterWindowOnWindow(platform::HWND window, platform::HWND reference, bool async, bool force);
// False when the window lies on no monitor.
bool CenterWindowOnWorkArea(platform::HWND window, bool async, bool force);

// The size of the record SendCopyDataRecord sends.
inline constexpr uint32_t kCopyDataRecordBytes = 536;
// Sends WM_COPYDATA (wParam 0; dwData 0, cbData 536, lpData the record, which holds at least
// that many bytes) and says whether the window answered non-zero; false, with nothing sent, for
// a null window. The twin ignores its middle argument.
bool SendCopyDataRecord(const void* record, platform::HWND window);
bool SendCopyDataRecord(const void* record, uintptr_t ignored, platform::HWND window);

platform::HWND SetParentIfChanged(platform::HWND window, platform::HWND new_parent);
platform::HWND SetParentWindow(platform::HWND window, platform::HWND new_parent);

// Moves `rect` (keeping its size) inside `bounds`. False when either is null or the rectangle
// is wider or taller than the bounds (the rectangle is then unchanged).
bool ClampRectInside(platform::RECT* rect, const platform::RECT* bounds);
// value * percent / 100 rounded half up, computed in single precision.
int32_t ScalePercent(int32_t value, int32_t percent);

}  // namespace sarnovel
