// Foreground, active, focus and capture windows, cursor position and button state.
//
// There is no window manager under Xvfb, so the layer keeps this state itself, process-wide.
// Changes notify the windows involved: directly on their own thread, by a posted message on
// another thread (so a thread that is not pumping never blocks the one that changes the state):
//   activation: WM_NCACTIVATE and WM_ACTIVATE (WA_INACTIVE to the old window, WA_ACTIVE to the
//               new one, each with the other in lParam); DefWindowProcW then gives the focus;
//   focus:      WM_KILLFOCUS (wParam = new) then WM_SETFOCUS (wParam = old);
//   capture:    WM_CAPTURECHANGED to the window that loses it (lParam = new capture).
// The cursor position and button state come from an input backend (or a test).
#pragma once

#include "platform/win/win_types.h"

namespace sarnovel::platform {

HWND GetForegroundWindow();
// Makes the window's top-level window the foreground and active window and brings it to the
// top of the z-order. FALSE for an invalid, hidden or disabled window.
BOOL SetForegroundWindow(HWND hwnd);
HWND GetActiveWindow();
// Activates a top-level window (null deactivates); returns the previously active window.
HWND SetActiveWindow(HWND hwnd);
HWND GetFocus();
// Returns the previous focus window; null (and nothing changes) for an invalid or disabled
// window. A null window clears the focus.
HWND SetFocus(HWND hwnd);
HWND GetCapture();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
// Foreground, activation and focus are process-wide here, so attaching input queues has
// nothing to do; it succeeds for two distinct threads.
BOOL AttachThreadInput(DWORD attach_from, DWORD attach_to, BOOL attach);

BOOL GetCursorPos(POINT* pt);
// Moves the layer's cursor; the backend (X11) also warps the real pointer when it has one.
BOOL SetCursorPos(int x, int y);
// The display backend's pointer warp, called by SetCursorPos (null: none).
void SetCursorWarpHandler(void (*warp)(int x, int y));

// Virtual keys of the mouse buttons and the keys the program asks about.
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
// High bit set (negative) while the key is down.
int16_t GetKeyState(int vk);
int16_t GetAsyncKeyState(int vk);

// Backend (or test) side: what the real pointer and keys do.
void SetInputCursorPos(POINT pt);
void SetInputKeyDown(int vk, bool down);
// Clears foreground, active, focus, capture, cursor and keys (tests).
void ResetInputStateForTesting();

}  // namespace sarnovel::platform
