// Windows of the process: classes, creation and destruction, position and z-order, showing and
// activation, the window tree, window longs and texts, lookups, and the default procedure.
//
// Index (in file order):
//   internal::WindowTable  the table of every window, its tree and screen geometry
//   internal::*Of          what a window's thread or destruction leaves behind (input, activation)
//   RegisterClassExW ...   classes, CreateWindowExW, DestroyWindow
//   GetWindowRect ...      geometry and coordinates, SetWindowPos, MoveWindow
//   ShowWindow ...         visibility, enabling, activation
//   GetParent ...          the tree: parents, owners, siblings, children
//   GetWindowLongPtrW ...  window longs (procedure, user data, styles)
//   GetWindowTextW ...     titles and class names
//   FindWindowW ...        lookups: by class and title, by point, by thread, enumeration
//   DefWindowProcW         the default procedure
#include "platform/win/window.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "platform/os/win_error.h"
#include "platform/text/ascii_case.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/window_system.h"

namespace sarnovel::platform {
namespace internal {

// Returns the table unlocked: callers take its `mu` before they touch a record, and must let go of
// it before they send a message.
WindowTable& Table() {
  static auto* table = new WindowTable;  // outlives thread-local queues at exit
  return *table;
}

// The parent walks below end here, because a root's null parent finds no record. The pointer is
// good only while the lock is held; another thread may erase the record afterwards.
WindowRecord* WindowTable::Find(HWND hwnd) {
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : it->second.get();
}

// A window counts as its own descendant, which SetParent relies on to refuse a window as its own
// parent; IsChild rules that case out first. Owner links are not followed.
bool WindowTable::IsDescendant(HWND ancestor, HWND hwnd) {
  for (WindowRecord* w = Find(hwnd); w != nullptr; w = Find(w->parent)) {
    if (w->hwnd == ancestor) return true;
  }
  return false;
}

// A child's rect is relative to its parent, so each ancestor's left and top are added. A child at
// {10, 20, 110, 70} in a top-level window placed at 300, 200 gives {310, 220, 410, 270}.
RECT WindowTable::ScreenRect(const WindowRecord& w) {
  RECT r = w.rect;
  for (WindowRecord* p = Find(w.parent); p != nullptr; p = Find(p->parent)) {
    r.left += p->rect.left;
    r.right += p->rect.left;
    r.top += p->rect.top;
    r.bottom += p->rect.top;
  }
  return r;
}

// A window is on view only if it and each of its ancestors have WS_VISIBLE; a hidden owner does
// not matter.
bool WindowTable::VisibleChain(const WindowRecord& w) {
  for (const WindowRecord* p = &w; p != nullptr; p = Find(p->parent)) {
    if ((p->style & WS_VISIBLE) == 0) return false;
  }
  return true;
}

// The answer follows the current parent, so a window must leave its old list before `parent`
// changes. Lists run from front to back in z-order.
std::vector<HWND>& WindowTable::SiblingList(const WindowRecord& w) {
  WindowRecord* p = Find(w.parent);
  if (p != nullptr) return p->children;
  return w.message_only ? message_only : top_level;
}

// Climbs parents, not owners; null for an unknown window.
HWND WindowTable::RootOf(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  while (w != nullptr && w->parent != nullptr) w = Find(w->parent);
  return w == nullptr ? nullptr : w->hwnd;
}

// Runs the window's procedure on the calling thread. The pointer is copied under the lock and
// called after its release, since procedures call back into functions that take the same lock. An
// unknown window yields 0.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc = nullptr;
  {
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    WindowRecord* w = t.Find(hwnd);
    if (w == nullptr) return 0;
    proc = w->proc;
  }
  return proc != nullptr ? proc(hwnd, msg, wparam, lparam) : DefWindowProcW(hwnd, msg, wparam, lparam);
}

namespace {

// Removes a window from its sibling list and the input state.
void Unlink(WindowTable& t, WindowRecord& w) REQUIRES(t.mu) {
  std::erase(t.SiblingList(w), w.hwnd);
  // No input slot may keep naming a window that is about to leave the table.
  for (HWND* slot : {&t.foreground, &t.active, &t.focus, &t.capture}) {
    if (*slot == w.hwnd) *slot = nullptr;
  }
  // Owned windows outlive this step with no owner, so no dangling handle stays in their records.
  for (auto& [h, other] : t.windows) {
    if (other->owner == w.hwnd) other->owner = nullptr;
  }
}

}  // namespace

// Removes a thread's windows without sending them any message. Handles are collected first because
// erasing would invalidate the loop's iterator, and all unlinking comes before the first erase so
// that SiblingList can still find the parents.
void ForgetWindowsOf(ThreadQueue* queue) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  std::vector<HWND> gone;
  for (auto& [h, w] : t.windows) {
    if (w->queue.get() == queue) gone.push_back(h);
  }
  for (HWND h : gone) {
    if (WindowRecord* w = t.Find(h)) Unlink(t, *w);
  }
  for (HWND h : gone) t.windows.erase(h);
}

// Clears focus and capture when they lie in this window or below it. The active and foreground
// slots are left to ActivateSuccessorOf.
void DropInputStateOf(HWND hwnd) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  for (HWND* slot : {&t.focus, &t.capture}) {
    if (*slot != nullptr && t.IsDescendant(hwnd, *slot)) *slot = nullptr;
  }
}

// Picks who becomes active when a window is hidden, minimised or destroyed. It does nothing unless
// the window's root is active or foreground. An eligible owner comes first, so closing a dialog
// returns to the window behind it; otherwise the frontmost eligible top-level window is taken.
void ActivateSuccessorOf(HWND hwnd) {
  HWND next = nullptr;
  {
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    HWND root = t.RootOf(hwnd);
    if (t.active != root && t.foreground != root) return;
    auto eligible = [&](HWND h) REQUIRES(t.mu) {
      // The window being left is excluded by handle, because a minimised one still carries
      // WS_VISIBLE.
      WindowRecord* w = t.Find(h);
      return w != nullptr && h != root && !w->destroying && (w->style & WS_VISIBLE) != 0 &&
             (w->style & (WS_DISABLED | WS_MINIMIZE)) == 0 && (w->ex_style & WS_EX_NOACTIVATE) == 0;
    };
    WindowRecord* r = t.Find(root);
    if (r != nullptr && r->owner != nullptr && eligible(r->owner)) {
      next = r->owner;
    } else {
      for (HWND h : t.top_level) {
        if (eligible(h)) {
          next = h;
          break;
        }
      }
    }
  }
  // The choice was made under the lock; acting on it waits until the lock is released.
  if (next != nullptr) {
    SetForegroundWindow(next);
  } else {
    SetActiveWindow(nullptr);
  }
}

}  // namespace internal

using internal::Table;
using internal::WindowRecord;
using internal::WindowTable;

namespace {

// Goes through SendMessageW, since the window may belong to another thread; CallProc would run the
// procedure on this one.
LRESULT Notify(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return SendMessageW(hwnd, msg, w, l); }

// Runs `fn(table, record)` under the table lock; false with kErrorInvalidWindowHandle for an
// unknown window.
template <typename Fn>
bool WithWindow(HWND hwnd, Fn&& fn) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  WindowRecord* w = t.Find(hwnd);
  if (w == nullptr) {
    SetLastError(kErrorInvalidWindowHandle);
    return false;
  }
  // Runs with the table lock held, so `fn` must not send messages or call a function that locks
  // the table again.
  fn(t, *w);
  return true;
}

// Moves `hwnd` within its sibling list per `insert_after`.
void Reorder(WindowTable& t, WindowRecord& w, HWND insert_after) REQUIRES(t.mu) {
  std::vector<HWND>& list = t.SiblingList(w);
  const bool top_level = w.parent == nullptr;
  // The topmost bit exists for top-level windows only: HWND_TOPMOST sets it, HWND_NOTOPMOST and
  // HWND_BOTTOM clear it, and other positions leave it alone.
  if (insert_after == HWND_TOPMOST && top_level) w.ex_style |= WS_EX_TOPMOST;
  if ((insert_after == HWND_NOTOPMOST || insert_after == HWND_BOTTOM) && top_level) {
    w.ex_style &= ~WS_EX_TOPMOST;
  }
  std::erase(list, w.hwnd);
  auto topmost = [&](HWND h) REQUIRES(t.mu) {
    WindowRecord* r = t.Find(h);
    return top_level && r != nullptr && (r->ex_style & WS_EX_TOPMOST) != 0;
  };
  auto pos = list.begin();
  if (insert_after == HWND_BOTTOM) {
    pos = list.end();
  } else if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST) {
    pos = list.begin();
  } else {
    auto it = std::find(list.begin(), list.end(), insert_after);
    // An `insert_after` that is not a sibling puts the window in front.
    pos = it == list.end() ? list.begin() : it + 1;
  }
  // The place is provisional. With T topmost and the list [T, A, B], raising B to HWND_TOP first
  // gives [B, T, A], and the partition below turns that into [T, B, A].
  list.insert(pos, w.hwnd);
  // Topmost windows stay in front of the rest; the order within each band is kept.
  if (top_level) std::stable_partition(list.begin(), list.end(), topmost);
}

// A window belongs to the thread whose queue it was given at creation.
bool OwnedByCaller(WindowRecord& w) { return w.queue.get() == &internal::CurrentQueue(); }

void Activate(HWND hwnd) { SetForegroundWindow(hwnd); }

// Tells whether a window may take activation; visibility is left to the callers. It takes the
// table lock, so call it without holding that lock.
bool CanActivate(HWND hwnd) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  WindowRecord* w = t.Find(hwnd);
  return w != nullptr && w->parent == nullptr && (w->ex_style & WS_EX_NOACTIVATE) == 0 &&
         (w->style & (WS_DISABLED | WS_MINIMIZE)) == 0;
}

RECT WorkAreaOf(HWND hwnd) {
  MONITORINFO info;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

}  // namespace

UINT RegisterClassExW(const WNDCLASSEXW* wc) {
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpszClassName[0] == 0 || wc->lpfnWndProc == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  // Classes are keyed by lowered name, so names differing only in ASCII case collide. The spelling
  // given here is kept for GetClassNameW.
  std::u16string key = AsciiLowered<char16_t>(wc->lpszClassName);
  if (t.classes.count(key) != 0) {
    SetLastError(kErrorClassAlreadyExists);
    return 0;
  }
  t.classes[key] = {wc->lpszClassName, wc->lpfnWndProc, wc->style};
  // Nonzero, since the class was just added.
  return static_cast<UINT>(t.classes.size());
}

// Windows of the class live on: each record has its own copy of the class name and procedure.
BOOL UnregisterClassW(LPCWSTR class_name) {
  if (class_name == nullptr) return FALSE;
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  return t.classes.erase(AsciiLowered<char16_t>(class_name)) != 0 ? TRUE : FALSE;
}

// Enters the record in the table first, then sends WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE
// without the lock, and shows the window last. The procedure can therefore use the handle from its
// first message on, and can also stop the creation or destroy the window midway.
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, UINT_PTR id, void* param) {
  if (x == CW_USEDEFAULT) x = 0;
  if (y == CW_USEDEFAULT) y = 0;
  if (width == CW_USEDEFAULT || width < 0) width = 0;
  if (height == CW_USEDEFAULT || height < 0) height = 0;
  if (parent == internal::kDesktopWindow) parent = nullptr;
  // A message-only window takes posts, sends and timers but has no place on the screen.
  const bool message_only = parent == HWND_MESSAGE;
  if (message_only) {
    parent = nullptr;
    style &= ~(WS_CHILD | WS_VISIBLE);
  }
  auto queue = internal::CurrentQueueShared();
  HWND hwnd;
  std::u16string cls;
  {
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    auto cit = class_name == nullptr ? t.classes.end() : t.classes.find(AsciiLowered<char16_t>(class_name));
    if (cit == t.classes.end()) {
      SetLastError(kErrorCannotFindWndClass);
      return nullptr;
    }
    // A message-only window has lost WS_CHILD above, so its null parent is accepted here.
    if ((style & WS_CHILD) != 0 && parent == nullptr) {
      SetLastError(kErrorInvalidWindowHandle);
      return nullptr;
    }
    if (parent != nullptr && t.Find(parent) == nullptr) {
      SetLastError(kErrorInvalidWindowHandle);
      return nullptr;
    }
    auto w = std::make_unique<WindowRecord>();
    // The counter only moves forward here, so a stale handle does not come to name a newer window.
    t.next_handle += 0x10;
    hwnd = reinterpret_cast<HWND>(t.next_handle);
    w->hwnd = hwnd;
    w->queue = queue;
    w->class_name = cit->second.name;
    cls = cit->second.name;
    w->title = title != nullptr ? title : u"";
    w->proc = cit->second.proc;
    w->id = id;
    // Visibility is withheld until the ShowWindow at the end; otherwise that call would find the
    // window already visible and send no WM_SHOWWINDOW.
    w->style = style & ~WS_VISIBLE;
    w->ex_style = ex_style;
    w->rect = {x, y, x + width, y + height};
    w->normal_rect = w->rect;
    w->message_only = message_only;
    if ((style & WS_CHILD) != 0) {
      w->parent = parent;
    } else if (parent != nullptr) {
      // Without WS_CHILD the given window becomes the owner, and a child given here is replaced by
      // its root, so owners are top-level.
      w->owner = t.RootOf(parent);
    }
    // Taken before the move; the record itself stays put when its unique_ptr moves into the map.
    WindowRecord& ref = *w;
    t.windows.emplace(hwnd, std::move(w));
    t.SiblingList(ref).insert(t.SiblingList(ref).begin(), hwnd);
    // The front insertion ignores the topmost band, so this moves an ordinary window behind the
    // topmost ones.
    Reorder(t, ref, HWND_TOP);
  }
  // Lives on this stack frame, as does the class name it points to, so a procedure must copy what
  // it wants to keep.
  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hwndParent = parent;
  cs.id = id;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = title;
  cs.lpszClass = cls.c_str();
  cs.dwExStyle = ex_style;
  // A procedure that ignores WM_NCCREATE must pass it to DefWindowProcW, whose TRUE lets creation
  // go on.
  if (internal::CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (internal::CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;  // destroyed itself while being created
  internal::CallProc(hwnd, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(static_cast<uint16_t>(width), static_cast<uint16_t>(height)));
  // The casts keep the low 16 bits: x = -8 is packed as 0xFFF8, and GET_X_LPARAM reads it back as
  // -8.
  internal::CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
  if ((style & WS_VISIBLE) != 0) ShowWindow(hwnd, (ex_style & WS_EX_NOACTIVATE) != 0 ? SW_SHOWNA : SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Only the owning thread may destroy a window. The subtree is marked under the lock, owned windows
// go first, activation and input state move away, then WM_DESTROY runs down the tree and
// WM_NCDESTROY runs up it, each record being erased after its last message.
BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> subtree;  // parent before children
  std::vector<HWND> owned;
  bool was_visible = false;
  {
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    WindowRecord* w = t.Find(hwnd);
    if (w == nullptr) {
      SetLastError(kErrorInvalidWindowHandle);
      return FALSE;
    }
    if (!OwnedByCaller(*w)) {
      SetLastError(kErrorAccessDenied);
      return FALSE;
    }
    // A procedure that calls DestroyWindow again while handling these messages ends here, so the
    // sequence runs once.
    if (w->destroying) return TRUE;
    w->destroying = true;
    was_visible = (w->style & WS_VISIBLE) != 0;
    // Hidden before a successor is sought; `was_visible` remembers that one is needed.
    w->style &= ~WS_VISIBLE;
    std::vector<HWND> stack{hwnd};
    while (!stack.empty()) {
      HWND h = stack.back();
      stack.pop_back();
      subtree.push_back(h);
      if (WindowRecord* r = t.Find(h)) {
        r->destroying = true;
        // Pushed back to front so that they pop in z-order. For R with children A and B, and C
        // inside A, `subtree` becomes R, A, C, B.
        for (auto it = r->children.rbegin(); it != r->children.rend(); ++it) stack.push_back(*it);
      }
    }
    for (auto& [h, other] : t.windows) {
      if (other->owner == hwnd && !other->destroying) owned.push_back(h);
    }
  }
  // Outside the lock, because each call takes it again and sends messages. Windows owned by these
  // are handled by the recursion.
  for (HWND h : owned) {
    if (!DestroyWindow(h)) {
      WindowTable& t = Table();
      MutexLock lock(t.mu);
      if (WindowRecord* r = t.Find(h)) r->owner = nullptr;  // another thread's window stays
    }
  }
  if (was_visible) internal::ActivateSuccessorOf(hwnd);
  internal::DropInputStateOf(hwnd);
  for (HWND h : subtree) {
    // Handlers ran in between without the lock, so a window of the list may be gone by now.
    if (IsWindow(h)) Notify(h, WM_DESTROY, 0, 0);
  }
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
    // A shared reference keeps the queue alive after the lock is released.
    std::shared_ptr<internal::ThreadQueue> q;
    {
      WindowTable& t = Table();
      MutexLock lock(t.mu);
      if (WindowRecord* r = t.Find(*it)) q = r->queue;
    }
    if (!q) continue;
    // Timers are removed before the final message, and only from the calling thread's own queue.
    if (q.get() == &internal::CurrentQueue()) q->KillTimersOf(*it);
    Notify(*it, WM_NCDESTROY, 0, 0);
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    // Looked up afresh: the handler ran without the lock, so an earlier pointer could be stale.
    if (WindowRecord* r = t.Find(*it)) {
      internal::Unlink(t, *r);
      t.windows.erase(*it);
    }
  }
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (hwnd == internal::kDesktopWindow) return TRUE;
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  return t.Find(hwnd) != nullptr ? TRUE : FALSE;
}

HWND GetDesktopWindow() { return internal::kDesktopWindow; }

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  if (rect == nullptr) return FALSE;
  // The desktop has no record in the table; it reports the primary monitor's full area.
  if (hwnd == internal::kDesktopWindow) {
    MONITORINFO info;
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    *rect = info.rcMonitor;
    return TRUE;
  }
  const bool found = WithWindow(hwnd, [&](WindowTable& t, WindowRecord& w) {
    t.mu.AssertHeld();  // WithWindow holds it
    *rect = t.ScreenRect(w);
  });
  return found ? TRUE : FALSE;
}

// These windows have no frame, so the client area is the whole window moved to the origin: {300,
// 200, 500, 280} gives {0, 0, 200, 80}.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return FALSE;
  *rect = {0, 0, r.right - r.left, r.bottom - r.top};
  return TRUE;
}

// Client and window origin coincide, so the screen rect's left and top are the whole offset. On
// failure the point is left untouched.
BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  RECT r;
  if (pt == nullptr || !GetWindowRect(hwnd, &r)) return FALSE;
  pt->x += r.left;
  pt->y += r.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  RECT r;
  if (pt == nullptr || !GetWindowRect(hwnd, &r)) return FALSE;
  pt->x -= r.left;
  pt->y -= r.top;
  return TRUE;
}

// Changes geometry, z-order and visibility in one locked step, noting what changed, and sends the
// messages afterwards from copies. Handlers thus see the finished state and may call back into the
// window functions.
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, sized = false, shown = false, hidden = false, top_level = false;
  RECT now;
  DWORD style;
  {
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    WindowRecord* w = t.Find(hwnd);
    if (w == nullptr) {
      SetLastError(kErrorInvalidWindowHandle);
      return FALSE;
    }
    RECT r = w->rect;
    // Moving keeps the size, and sizing then starts from the moved corner. {10, 10, 110, 60} with
    // x 50, y 20, cx 200, cy 80 becomes {50, 20, 150, 70} and then {50, 20, 250, 100}.
    if ((flags & SWP_NOMOVE) == 0) {
      r.right = x + (r.right - r.left);
      r.bottom = y + (r.bottom - r.top);
      r.left = x;
      r.top = y;
    }
    if ((flags & SWP_NOSIZE) == 0) {
      r.right = r.left + std::max(cx, 0);
      r.bottom = r.top + std::max(cy, 0);
    }
    moved = r.left != w->rect.left || r.top != w->rect.top;
    sized =
        (r.right - r.left) != (w->rect.right - w->rect.left) || (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    w->rect = r;
    // While maximised or minimised, the rect to go back to must not be overwritten.
    if ((w->style & (WS_MAXIMIZE | WS_MINIMIZE)) == 0) w->normal_rect = r;
    if ((flags & SWP_NOZORDER) == 0) Reorder(t, *w, insert_after);
    if ((flags & SWP_SHOWWINDOW) != 0 && (w->style & WS_VISIBLE) == 0 && !w->message_only) {
      w->style |= WS_VISIBLE;
      shown = true;
    }
    if ((flags & SWP_HIDEWINDOW) != 0 && (w->style & WS_VISIBLE) != 0) {
      w->style &= ~WS_VISIBLE;
      hidden = true;
    }
    now = w->rect;
    style = w->style;
    top_level = w->parent == nullptr;
  }
  if (shown || hidden) Notify(hwnd, WM_SHOWWINDOW, shown ? TRUE : FALSE, 0);
  if (moved) Notify(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<uint16_t>(now.left), static_cast<uint16_t>(now.top)));
  if (sized) {
    WPARAM kind = (style & WS_MAXIMIZE) != 0 ? SIZE_MAXIMIZED : SIZE_RESTORED;
    Notify(hwnd, WM_SIZE, kind,
           MAKELPARAM(static_cast<uint16_t>(now.right - now.left), static_cast<uint16_t>(now.bottom - now.top)));
  }
  // A successor is activated before focus and capture are dropped, the same order as in
  // DestroyWindow.
  if (hidden) {
    internal::ActivateSuccessorOf(hwnd);
    internal::DropInputStateOf(hwnd);
  } else if (top_level && (flags & SWP_NOACTIVATE) == 0 && (style & WS_VISIBLE) != 0 && CanActivate(hwnd)) {
    Activate(hwnd);
  }
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  // SWP_NOZORDER makes the null `insert_after` irrelevant; the last parameter is ignored.
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns whether the window was visible before, not whether the call succeeded. Message-only
// windows are never shown.
BOOL ShowWindow(HWND hwnd, int cmd) {
  bool was_visible, now_visible, size_changed = false, top_level;
  DWORD style_after;
  RECT rect_after;
  bool message_only = false;
  if (!WithWindow(hwnd, [&](WindowTable&, WindowRecord& w) {
        was_visible = (w.style & WS_VISIBLE) != 0;
        top_level = w.parent == nullptr;
        message_only = w.message_only;
      })) {
    return FALSE;
  }
  if (message_only) return FALSE;
  const bool minimise = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE;
  const bool maximise = cmd == SW_SHOWMAXIMIZED;
  const bool restore = cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOWNOACTIVATE;
  RECT work{};
  // Fetched before the lock is taken, which is why the record is looked up a second time below.
  if (maximise) work = WorkAreaOf(hwnd);
  {
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    WindowRecord* w = t.Find(hwnd);
    if (w == nullptr) return FALSE;
    RECT before = w->rect;
    if (cmd == SW_HIDE) {
      w->style &= ~WS_VISIBLE;
    } else {
      w->style |= WS_VISIBLE;
      if (minimise) {
        w->style |= WS_MINIMIZE;
      } else if (maximise) {
        // Saved only from the normal state. Maximising twice would otherwise store the work area
        // as the size to restore.
        if ((w->style & (WS_MAXIMIZE | WS_MINIMIZE)) == 0) w->normal_rect = w->rect;
        w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
        w->rect = work;
      } else if (restore) {
        // Minimising leaves the maximised bit and the rect alone, so a window minimised while
        // maximised takes two restores: the first brings it back maximised, the second to
        // normal_rect.
        if ((w->style & WS_MINIMIZE) != 0) {
          w->style &= ~WS_MINIMIZE;
        } else if ((w->style & WS_MAXIMIZE) != 0) {
          w->style &= ~WS_MAXIMIZE;
          w->rect = w->normal_rect;
        }
      }
    }
    size_changed = before != w->rect;
    now_visible = (w->style & WS_VISIBLE) != 0;
    style_after = w->style;
    rect_after = w->rect;
  }
  if (was_visible != now_visible) Notify(hwnd, WM_SHOWWINDOW, now_visible ? TRUE : FALSE, 0);
  if (minimise) {
    Notify(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
  } else if (size_changed || (restore && was_visible)) {
    WPARAM kind = (style_after & WS_MAXIMIZE) != 0 ? SIZE_MAXIMIZED : SIZE_RESTORED;
    Notify(hwnd, WM_SIZE, kind,
           MAKELPARAM(static_cast<uint16_t>(rect_after.right - rect_after.left),
                      static_cast<uint16_t>(rect_after.bottom - rect_after.top)));
    if (size_changed) {
      Notify(hwnd, WM_MOVE, 0,
             MAKELPARAM(static_cast<uint16_t>(rect_after.left), static_cast<uint16_t>(rect_after.top)));
    }
  }
  if (cmd == SW_HIDE || minimise) {
    internal::ActivateSuccessorOf(hwnd);
    if (cmd == SW_HIDE) internal::DropInputStateOf(hwnd);
  } else if (top_level && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && CanActivate(hwnd)) {
    Activate(hwnd);
  }
  return was_visible ? TRUE : FALSE;
}

// Asks about the whole parent chain, so a child with WS_VISIBLE inside a hidden parent is not
// visible.
BOOL IsWindowVisible(HWND hwnd) {
  if (hwnd == internal::kDesktopWindow) return TRUE;
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  WindowRecord* w = t.Find(hwnd);
  return w != nullptr && t.VisibleChain(*w) ? TRUE : FALSE;
}

// An unknown window reads as style 0 and so gives FALSE.
BOOL IsIconic(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MINIMIZE) != 0 ? TRUE : FALSE; }
BOOL IsZoomed(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MAXIMIZE) != 0 ? TRUE : FALSE; }

// Where the window sits when not maximised: the saved rect while it is maximised, its current one
// otherwise.
BOOL GetNormalRect(HWND hwnd, RECT* rect) {
  if (rect == nullptr) return FALSE;
  const bool found = WithWindow(
      hwnd, [&](WindowTable&, WindowRecord& w) { *rect = (w.style & WS_MAXIMIZE) != 0 ? w.normal_rect : w.rect; });
  return found ? TRUE : FALSE;
}

// Takes effect only while the window is maximised, and returns FALSE otherwise.
BOOL SetNormalRect(HWND hwnd, const RECT& rect) {
  bool maximized = false;
  const bool found = WithWindow(hwnd, [&](WindowTable&, WindowRecord& w) {
    maximized = (w.style & WS_MAXIMIZE) != 0;
    if (maximized) w.normal_rect = rect;
  });
  return found && maximized ? TRUE : FALSE;
}

// Returns whether the window was disabled before the call, so FALSE also comes back for an unknown
// window.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool was_disabled = false;
  if (!WithWindow(hwnd, [&](WindowTable&, WindowRecord& w) {
        was_disabled = (w.style & WS_DISABLED) != 0;
        w.style = enable ? (w.style & ~WS_DISABLED) : (w.style | WS_DISABLED);
      })) {
    return FALSE;
  }
  // Already in the state asked for: no WM_ENABLE is sent and focus stays where it is.
  if (was_disabled == (enable == FALSE)) return was_disabled ? TRUE : FALSE;
  if (!enable) {
    HWND focus = GetFocus();
    // Keyboard input must not stay with a disabled window or anything inside it.
    if (focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
  }
  Notify(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  WindowRecord* w = t.Find(hwnd);
  return w != nullptr && (w->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

// A parent wins over an owner; a top-level window without an owner gives null.
HWND GetParent(HWND hwnd) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  WindowRecord* w = t.Find(hwnd);
  if (w == nullptr) return nullptr;
  return w->parent != nullptr ? w->parent : w->owner;
}

HWND SetParent(HWND hwnd, HWND new_parent) {
  if (new_parent == internal::kDesktopWindow) new_parent = nullptr;
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  WindowRecord* w = t.Find(hwnd);
  // Placing a window under itself or one of its descendants would make a loop that the parent
  // walks never leave.
  if (w == nullptr || (new_parent != nullptr && (t.Find(new_parent) == nullptr || t.IsDescendant(hwnd, new_parent)))) {
    SetLastError(kErrorInvalidWindowHandle);
    return nullptr;
  }
  HWND previous = w->parent != nullptr ? w->parent : internal::kDesktopWindow;
  // Must happen while `parent` still names the old parent, as SiblingList goes by it.
  std::erase(t.SiblingList(*w), hwnd);
  w->parent = new_parent;
  // A window has a parent or an owner, not both.
  if (new_parent != nullptr) w->owner = nullptr;
  std::vector<HWND>& list = t.SiblingList(*w);
  // The rect keeps its numbers, which from now on are read relative to the new parent.
  list.insert(list.begin(), hwnd);
  Reorder(t, *w, HWND_TOP);
  return previous;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  WindowRecord* w = t.Find(hwnd);
  if (w == nullptr) return nullptr;
  if (flags == GA_PARENT) return w->parent != nullptr ? w->parent : internal::kDesktopWindow;
  HWND root = t.RootOf(hwnd);
  if (flags == GA_ROOTOWNER) {
    // Climbs from owner to owner, so a dialog owned by another dialog ends at the main window.
    for (WindowRecord* r = t.Find(root); r != nullptr && r->owner != nullptr; r = t.Find(r->owner)) root = r->owner;
  }
  return root;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  WindowRecord* w = t.Find(hwnd);
  if (w == nullptr) return nullptr;
  if (relation == GW_OWNER) return w->owner;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  const std::vector<HWND>& list = t.SiblingList(*w);
  // A live window is in its own sibling list, so the list is not empty and front() and back() are
  // valid.
  auto it = std::find(list.begin(), list.end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST:
      return list.front();
    case GW_HWNDLAST:
      return list.back();
    case GW_HWNDNEXT:
      return it + 1 == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
      return it == list.begin() ? nullptr : *(it - 1);
    default:
      return nullptr;
  }
}

HWND GetTopWindow(HWND parent) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  if (parent == nullptr || parent == internal::kDesktopWindow) {
    return t.top_level.empty() ? nullptr : t.top_level.front();
  }
  WindowRecord* w = t.Find(parent);
  return w == nullptr || w->children.empty() ? nullptr : w->children.front();
}

BOOL IsChild(HWND parent, HWND hwnd) {
  if (parent == hwnd) return FALSE;
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  return t.IsDescendant(parent, hwnd) ? TRUE : FALSE;
}

namespace {

// Callers hold the table lock, since the record is read in place.
LONG_PTR ReadLong(const WindowRecord& record, int index) {
  const WindowRecord* w = &record;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID:
      return static_cast<LONG_PTR>(w->id);
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_USERDATA:
      return w->user_data;
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent != nullptr ? w->parent : w->owner);
    default:
      SetLastError(kErrorInvalidParameter);
      return 0;
  }
}

}  // namespace

// 0 may be the stored value or a failure; only the last error tells them apart.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  LONG_PTR value = 0;
  WithWindow(hwnd, [&](WindowTable&, WindowRecord& w) { value = ReadLong(w, index); });
  return value;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  WindowRecord* w = t.Find(hwnd);
  if (w == nullptr) {
    SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_ID:
      old = static_cast<LONG_PTR>(w->id);
      w->id = static_cast<UINT_PTR>(value);
      break;
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(w->style);
      // Stores the bits alone: no message is sent and neither rect nor z-order follows. ShowWindow
      // and SetWindowPos do that work.
      w->style = static_cast<DWORD>(value);
      break;
    case GWL_EXSTYLE:
      // The topmost bit only changes through SetWindowPos, which also reorders.
      old = static_cast<LONG_PTR>(w->ex_style);
      w->ex_style = (static_cast<DWORD>(value) & ~WS_EX_TOPMOST) | (w->ex_style & WS_EX_TOPMOST);
      break;
    case GWLP_USERDATA:
      old = w->user_data;
      w->user_data = value;
      break;
    case GWLP_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(w->owner);
      // Replaces the owner, not the parent, and does nothing for a child. A null or unknown handle
      // has no root and so clears the owner.
      if (w->parent == nullptr) w->owner = t.RootOf(reinterpret_cast<HWND>(value));
      break;
    default:
      SetLastError(kErrorInvalidParameter);
      return 0;
  }
  // Lets a caller tell an old value of 0 from a failed call.
  SetLastError(kErrorSuccess);
  return old;
}

// Returns a copy, which stays valid once the lock is released.
std::u16string GetWindowTitle(HWND hwnd) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  WindowRecord* w = t.Find(hwnd);
  return w == nullptr ? std::u16string() : w->title;
}

std::u16string GetWindowClass(HWND hwnd) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  WindowRecord* w = t.Find(hwnd);
  return w == nullptr ? std::u16string() : w->class_name;
}

namespace {

int CopyOut(const std::u16string& text, LPWSTR buffer, int max_count) {
  if (buffer == nullptr || max_count <= 0) return 0;
  // One place is kept for the terminator: "hello" into a buffer of 4 writes "hel" and a zero, and
  // returns 3.
  int n = std::min(static_cast<int>(text.size()), max_count - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

}  // namespace

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count) { return CopyOut(GetWindowTitle(hwnd), buffer, max_count); }

int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(GetWindowTitle(hwnd).size()); }

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(kErrorInvalidWindowHandle);
    return FALSE;
  }
  // Goes through the window's procedure, so a control can react to its new text or refuse it by
  // returning 0.
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : u"")) != 0;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int max_count) { return CopyOut(GetWindowClass(hwnd), buffer, max_count); }

// Searches top-level windows from front to back, skipping those being destroyed. The class is
// matched without regard to ASCII case, the title exactly, and a null argument matches anything.
HWND FindWindowW(LPCWSTR class_name, LPCWSTR title) {
  std::u16string cls = class_name != nullptr ? AsciiLowered<char16_t>(class_name) : u"";
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  for (HWND h : t.top_level) {
    WindowRecord* w = t.Find(h);
    if (w == nullptr || w->destroying) continue;
    if (class_name != nullptr && AsciiLowered<char16_t>(w->class_name) != cls) continue;
    if (title != nullptr && w->title != title) continue;
    return h;
  }
  return nullptr;
}

// Takes the frontmost top-level window under the point, then repeatedly the frontmost child under
// it, until no child is hit. Hidden and WS_EX_TRANSPARENT windows are passed over together with
// their children; disabled ones still count.
HWND WindowFromPoint(POINT pt) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  auto hit = [&](HWND h) REQUIRES(t.mu) {
    WindowRecord* w = t.Find(h);
    return w != nullptr && (w->style & WS_VISIBLE) != 0 && (w->ex_style & WS_EX_TRANSPARENT) == 0 &&
           PtInRect(t.ScreenRect(*w), pt);
  };
  HWND found = nullptr;
  for (HWND h : t.top_level) {
    if (hit(h)) {
      found = h;
      break;
    }
  }
  while (found != nullptr) {
    HWND deeper = nullptr;
    for (HWND c : t.Find(found)->children) {
      if (hit(c)) {
        deeper = c;
        break;
      }
    }
    if (deeper == nullptr) break;
    found = deeper;
  }
  return found;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
  WindowTable& t = Table();
  MutexLock lock(t.mu);
  WindowRecord* w = t.Find(hwnd);
  if (w == nullptr) return 0;
  if (process_id != nullptr) *process_id = static_cast<DWORD>(getpid());
  return w->queue->tid();
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// Walks a copy of the list so that the callback can create or destroy windows. Ones destroyed
// meanwhile are skipped, and new ones are not visited.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM data) {
  std::vector<HWND> list;
  {
    WindowTable& t = Table();
    MutexLock lock(t.mu);
    list = t.top_level;
  }
  for (HWND h : list) {
    if (IsWindow(h) && !proc(h, data)) return FALSE;
  }
  return TRUE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return proc == nullptr ? 0 : proc(hwnd, msg, wparam, lparam);
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are cleared, as they are not part of the command.
      switch (wparam & 0xFFF0) {
        case SC_CLOSE:
          // Sent as WM_CLOSE rather than destroying directly, so the window's own procedure can
          // decline.
          SendMessageW(hwnd, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(hwnd, SW_SHOWMAXIMIZED);
          break;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          break;
      }
      return 0;
    case WM_ACTIVATE:
      // Becoming active brings the keyboard focus along, except for a minimised window.
      if (LOWORD(wparam) != WA_INACTIVE && !IsIconic(hwnd)) SetFocus(hwnd);
      return 0;
    case WM_MOUSEACTIVATE:
      return (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0 ? MA_NOACTIVATE : MA_ACTIVATE;
    case WM_GETTEXT:
      return CopyOut(GetWindowTitle(hwnd), reinterpret_cast<LPWSTR>(lparam), static_cast<int>(wparam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(GetWindowTitle(hwnd).size());
    case WM_SETTEXT: {
      // Writes the record directly; SetWindowTextW would send WM_SETTEXT again and never finish.
      WindowTable& t = Table();
      MutexLock lock(t.mu);
      WindowRecord* w = t.Find(hwnd);
      if (w == nullptr) return FALSE;
      auto text = reinterpret_cast<LPCWSTR>(lparam);
      w->title = text != nullptr ? text : u"";
      return TRUE;
    }
    default:
      // WM_CREATE ends up here too, and 0 lets creation continue.
      return 0;
  }
}

}  // namespace sarnovel::platform
