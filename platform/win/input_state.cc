/*
 * Holds the process-wide input state in the shared window table and tells windows when it changes.
 * Each setter updates the table under its mutex, releases it, and only then sends notifications,
 * because a handler may call straight back into these functions. SetForegroundWindow raises the
 * window and passes on to SetActiveWindow, and SetFocus also goes through SetActiveWindow when its
 * target sits in an inactive top-level window. Cursor and key state is simply stored and read
 * back.
 */
#include "platform/win/input_state.h"

#include <atomic>

#include "platform/os/win_error.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"
#include "platform/win/window_system.h"

namespace sarnovel::platform {

using internal::Table;
using internal::WindowRecord;
using internal::WindowTable;

namespace {

// One locked read for the four getters, picked by a pointer to member. The answer can be out of
// date as soon as the lock is released.
HWND Read(HWND WindowTable::*field) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  return t.*field;
}

}  // namespace

HWND GetForegroundWindow() { return Read(&WindowTable::foreground); }
HWND GetActiveWindow() { return Read(&WindowTable::active); }
HWND GetFocus() { return Read(&WindowTable::focus); }
HWND GetCapture() { return Read(&WindowTable::capture); }

HWND SetActiveWindow(HWND hwnd) {
  HWND old;
  {
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    old = t.active;
    if (hwnd != nullptr) {
      HWND root = t.RootOf(hwnd);
      if (root == nullptr) {
        SetLastError(kErrorInvalidWindowHandle);
        return nullptr;
      }
      hwnd = root;
    }
    // Activating a child of the window that is already active ends here, since the child was first
    // replaced by its root, and no messages go out.
    if (old == hwnd) return old;
    t.active = hwnd;
    t.foreground = hwnd;
  }
  // The old window may have been destroyed since the lock was released, hence the check. It hears
  // of the change before the new one does.
  if (old != nullptr && IsWindow(old)) {
    internal::NotifyInputChange(old, WM_NCACTIVATE, FALSE, 0);
    internal::NotifyInputChange(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  }
  if (hwnd != nullptr) {
    internal::NotifyInputChange(hwnd, WM_NCACTIVATE, TRUE, 0);
    internal::NotifyInputChange(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  } else {
    SetFocus(nullptr);
  }
  return old;
}

BOOL SetForegroundWindow(HWND hwnd) {
  {
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    HWND root = t.RootOf(hwnd);
    if (root == nullptr) {
      SetLastError(kErrorInvalidWindowHandle);
      return FALSE;
    }
    hwnd = root;
    WindowRecord* w = t.Find(root);
    // A message-only window becomes foreground and active without a place in the z-order
    // (what a tray's hidden window does before it opens a menu).
    if (!w->message_only) {
      // Front of its band, as the window manager would raise it.
      std::erase(t.top_level, root);
      auto pos = t.top_level.begin();
      // The list runs from front to back with topmost windows first. With T1, T2, A, B, raising B
      // gives T1, T2, B, A, while raising T2 gives T2, T1, A, B.
      if ((w->ex_style & WS_EX_TOPMOST) == 0) {
        while (pos != t.top_level.end() && (t.Find(*pos)->ex_style & WS_EX_TOPMOST) != 0) ++pos;
      }
      t.top_level.insert(pos, root);
    }
  }
  // Called outside the block because it takes the table lock itself. For a window that is already
  // active only the z-order changes.
  SetActiveWindow(hwnd);
  return TRUE;
}

HWND SetFocus(HWND hwnd) {
  HWND old;
  // Still set after the block only when the target's top-level window must be activated first;
  // null means the focus has already been stored.
  HWND root = nullptr;
  {
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    old = t.focus;
    if (hwnd != nullptr) {
      WindowRecord* w = t.Find(hwnd);
      if (w == nullptr) {
        SetLastError(kErrorInvalidWindowHandle);
        return nullptr;
      }
      // A disabled ancestor blocks the focus as much as a disabled window does.
      for (WindowRecord* p = w; p != nullptr; p = t.Find(p->parent)) {
        if ((p->style & WS_DISABLED) != 0) return nullptr;
      }
      root = t.RootOf(hwnd);
      if (t.active == root) {
        if (old == hwnd) return old;
        t.focus = hwnd;
        root = nullptr;
      }
    } else {
      if (old == nullptr) return nullptr;
      t.focus = nullptr;
    }
  }
  if (root != nullptr) {
    // Focusing a window of an inactive top-level window activates that one first.
    SetActiveWindow(root);
    {
      WindowTable& t = Table();
      MutexLock lock(t.mu);
      // Read again because activation may have moved the focus, for instance to the root itself.
      // That window, and not the earlier holder, must now get WM_KILLFOCUS.
      old = t.focus;
      if (old == hwnd) return old;
      t.focus = hwnd;
    }
  }
  if (old != nullptr && IsWindow(old))
    internal::NotifyInputChange(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd != nullptr) internal::NotifyInputChange(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND SetCapture(HWND hwnd) {
  HWND old;
  {
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    if (t.Find(hwnd) == nullptr) {
      SetLastError(kErrorInvalidWindowHandle);
      return nullptr;
    }
    old = t.capture;
    t.capture = hwnd;
  }
  // Capturing again with the same window sends nothing.
  if (old != nullptr && old != hwnd && IsWindow(old)) {
    internal::NotifyInputChange(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  }
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    old = t.capture;
    t.capture = nullptr;
  }
  if (old != nullptr && IsWindow(old)) internal::NotifyInputChange(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

BOOL AttachThreadInput(DWORD attach_from, DWORD attach_to, BOOL) {
  return attach_from != attach_to && attach_from != 0 && attach_to != 0 ? TRUE : FALSE;
}

BOOL GetCursorPos(POINT* pt) {
  if (pt == nullptr) return FALSE;
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  *pt = t.cursor;
  return TRUE;
}

namespace {
// Atomic, so the handler can be replaced while another thread moves the cursor; SetCursorPos loads
// it once and tests and calls that same value.
std::atomic<void (*)(int, int)> g_cursor_warp{nullptr};
}  // namespace

void SetCursorWarpHandler(void (*warp)(int x, int y)) { g_cursor_warp = warp; }

BOOL SetCursorPos(int x, int y) {
  SetInputCursorPos({x, y});
  if (auto warp = g_cursor_warp.load()) warp(x, y);
  return TRUE;
}

int16_t GetKeyState(int vk) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  auto it = t.keys_down.find(vk);
  // 0x8000 as a signed 16-bit value is -32768, so callers can test for a negative result. A key
  // that was never reported counts as up.
  return it != t.keys_down.end() && it->second ? static_cast<int16_t>(0x8000) : 0;
}

int16_t GetAsyncKeyState(int vk) { return GetKeyState(vk); }

void SetInputCursorPos(POINT pt) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  t.cursor = pt;
}

void SetInputKeyDown(int vk, bool down) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  t.keys_down[vk] = down;
}

void ResetInputStateForTesting() {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  // Clears the state silently: no window is told that it lost anything.
  t.foreground = t.active = t.focus = t.capture = nullptr;
  t.cursor = {};
  t.keys_down.clear();
}

}  // namespace sarnovel::platform
