// Window handles: the process-wide table of windows and the operations on one window.
//
// Every window lives in one table guarded by one mutex, so IsWindow, the getters and
// PostMessageW are safe from any thread. A window belongs to the thread that created it: its
// procedure runs only there, and operations that notify it (SetWindowPos, ShowWindow,
// EnableWindow ...) reach it with SendMessageW, which crosses threads when needed. Handles are
// never reused within a process, so a stale handle stays invalid.
//
// There is no non-client area: the client rectangle is the window rectangle moved to 0,0.
// A top-level window's rectangle is in screen coordinates, a child's in its parent's client
// coordinates (GetWindowRect always answers in screen coordinates).
#pragma once

#include <string>

#include "platform/win/win_messages.h"
#include "platform/win/win_types.h"

namespace sarnovel::platform {

// Styles (the values of the original system, so call sites read the same).
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;

inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
inline constexpr DWORD WS_EX_LAYERED = 0x00080000;
inline constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// GetWindowLongPtrW / SetWindowLongPtrW indexes
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GWLP_HWNDPARENT = -8;

// ShowWindow commands
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// SetWindowPos
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
// The parent of a message-only window (see CreateWindowExW).
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(-3);
// PostMessageW / SendMessageW to every top-level window (see registered_message.h).
inline const HWND HWND_BROADCAST = reinterpret_cast<HWND>(0xFFFF);
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
inline constexpr UINT SWP_NOSENDCHANGING = 0x0400;
inline constexpr UINT SWP_ASYNCWINDOWPOS = 0x4000;

// GetWindow relations
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;
// GetAncestor
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;
inline constexpr UINT GA_ROOTOWNER = 3;

struct WNDCLASSEXW {
  UINT cbSize = sizeof(WNDCLASSEXW);
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  LPCWSTR lpszClassName = nullptr;
};

// What WM_NCCREATE and WM_CREATE carry in lParam.
struct CREATESTRUCTW {
  void* lpCreateParams = nullptr;
  HWND hwndParent = nullptr;
  UINT_PTR id = 0;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  LPCWSTR lpszName = nullptr;
  LPCWSTR lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

// Registers a window class; 0 with kErrorClassAlreadyExists when the name is taken (names
// compare without ASCII case), kErrorInvalidParameter without a name or procedure.
UINT RegisterClassExW(const WNDCLASSEXW* wc);
BOOL UnregisterClassW(LPCWSTR class_name);

// Creates a window owned by the calling thread. `parent` is the parent for WS_CHILD, else the
// owner. Sends WM_NCCREATE (FALSE fails), WM_CREATE (-1 fails and destroys), WM_MOVE and
// WM_SIZE, then shows the window when WS_VISIBLE was given. CW_USEDEFAULT counts as 0.
// Fails (null, last error set) for an unknown class or an invalid parent.
// A `parent` of HWND_MESSAGE makes a message-only window: it takes posts, sends and timers and
// can be made the foreground window, but it is never shown (WS_VISIBLE, ShowWindow and
// SWP_SHOWWINDOW are ignored), has no owner and no place in the z-order, and FindWindowW,
// EnumWindows, WindowFromPoint and broadcasts never reach it.
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, UINT_PTR id, void* param);

// Destroys owned windows first, then sends WM_DESTROY to the window and its children (parent
// first) and WM_NCDESTROY (children first); kills its timers, gives up focus, capture and
// activation. Only the owning thread may destroy a window (kErrorAccessDenied otherwise).
BOOL DestroyWindow(HWND hwnd);

BOOL IsWindow(HWND hwnd);
// The pseudo window standing for the whole screen (primary monitor's rectangle).
HWND GetDesktopWindow();

BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);

// Moves, sizes and orders a window. Sends WM_MOVE and WM_SIZE when they changed;
// SWP_SHOWWINDOW / SWP_HIDEWINDOW show or hide (WM_SHOWWINDOW); a visible top-level window is
// activated unless SWP_NOACTIVATE or WS_EX_NOACTIVATE. HWND_TOPMOST / HWND_NOTOPMOST set and
// clear WS_EX_TOPMOST; topmost windows always stay in front of the others. SWP_ASYNCWINDOWPOS
// is accepted and carried out at once (the state is the layer's; notifications cross threads).
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);

// Returns whether the window was visible before. Sends WM_SHOWWINDOW on a change; showing
// (other than the no-activate forms) activates a top-level window; hiding or minimising the
// active window activates its owner or the next visible top-level window.
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);  // the window and every ancestor visible
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
// Where a window returns to when restored from maximised (the normal position of
// GetWindowPlacement); a window that is not maximised answers its rectangle. SetNormalRect
// changes it for a maximised window only (FALSE otherwise): the display layer rescales it when
// the display's scale changes, as the system does.
BOOL GetNormalRect(HWND hwnd, RECT* rect);
BOOL SetNormalRect(HWND hwnd, const RECT& rect);

// Returns nonzero when the window was disabled before. Sends WM_ENABLE on a change; a disabled
// window loses the focus.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

HWND GetParent(HWND hwnd);                   // the parent of a child, the owner of a top-level window
HWND SetParent(HWND hwnd, HWND new_parent);  // previous parent, null on failure
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetTopWindow(HWND parent);  // null parent: the front top-level window
BOOL IsChild(HWND parent, HWND hwnd);

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
// Returns the previous value. GWLP_WNDPROC replaces the window procedure (subclassing).
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);

// Texts: GetWindowTextW copies at most max_count-1 units and a terminator and returns the
// number copied (read from the table, so it never blocks on a busy thread); SetWindowTextW
// sends WM_SETTEXT, which DefWindowProcW stores.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count);
int GetWindowTextLengthW(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int max_count);
std::u16string GetWindowTitle(HWND hwnd);
std::u16string GetWindowClass(HWND hwnd);

// Class and title, null for any; top-level windows only, front to back. Thread-safe.
HWND FindWindowW(LPCWSTR class_name, LPCWSTR title);

// Topmost visible, enabled-or-not window under a screen point, descending into children.
HWND WindowFromPoint(POINT pt);

// Thread id (gettid) of the window's owning thread; *process_id gets getpid().
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id);
DWORD GetCurrentThreadId();

// Calls `proc` for each top-level window, front to back, while it returns TRUE.
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM data);

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Default handling: WM_CLOSE destroys, WM_SYSCOMMAND minimises/maximises/restores/closes,
// WM_ACTIVATE gives the focus, WM_GETTEXT / WM_GETTEXTLENGTH / WM_SETTEXT use the title,
// WM_NCCREATE answers TRUE, WM_MOUSEACTIVATE answers MA_ACTIVATE (MA_NOACTIVATE for
// WS_EX_NOACTIVATE).
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace sarnovel::platform
