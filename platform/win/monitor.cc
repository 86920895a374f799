/*
 * Keeps one process-wide list of monitors and finds the one that a point, rectangle or window is
 * on. Every list passes through Normalise before it is stored, so readers can rely on at least one
 * monitor and exactly one primary. Look-ups search under the lock and leave misses to Fallback,
 * which applies the caller's flags. Handles are list positions, so after SetMonitors an old handle
 * names whatever monitor now has that position, or none.
 */
#include "platform/win/monitor.h"

#include <algorithm>

#include "platform/os/mutex.h"
#include "platform/win/window.h"

namespace sarnovel::platform {
namespace {

struct Monitors {
  platform::Mutex mu;
  std::vector<MonitorLayout> list GUARDED_BY(mu);
};

// Flags of false, true, true become false, true, false; with none set, the first entry becomes
// primary. The empty list is filled first, which keeps front() valid.
std::vector<MonitorLayout> Normalise(std::vector<MonitorLayout> list) {
  if (list.empty()) list.push_back({{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true});
  bool seen = false;
  for (MonitorLayout& m : list) {
    if (m.primary && seen) m.primary = false;  // one primary only: the first marked
    seen = seen || m.primary;
  }
  if (!seen) list.front().primary = true;
  return list;
}

// Built once on first use and never freed, so it stays usable during static destruction.
Monitors& TheMonitors() {
  static auto* state = [] {
    auto* s = new Monitors;
    platform::MutexLock lock(s->mu);
    s->list = Normalise({});
    return s;
  }();
  return *state;
}

// Monitor handles are 1-based indexes into the current list.
HMONITOR HandleOf(size_t index) { return reinterpret_cast<HMONITOR>(index + 1); }

int64_t Overlap(const RECT& a, const RECT& b) {
  int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  // Both sides are tested before multiplying, since two negative gaps would give a positive area.
  // Rectangles that only touch give 0.
  return w > 0 && h > 0 ? w * h : 0;
}

// Right and bottom edges lie outside the rectangle, hence the + 1: x = 1975 is 56 away from a
// monitor whose right edge is 1920. A point inside gives 0.
int64_t DistanceSquared(const RECT& r, POINT p) {
  int64_t dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
  int64_t dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

// Takes no lock itself: callers hold it while they pass the guarded list. Flags other than the two
// handled here give null.
HMONITOR Fallback(const std::vector<MonitorLayout>& list, DWORD flags, POINT near) {
  if (flags == MONITOR_DEFAULTTOPRIMARY) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].primary) return HandleOf(i);
    }
  }
  if (flags == MONITOR_DEFAULTTONEAREST) {
    size_t best = 0;
    for (size_t i = 1; i < list.size(); ++i) {
      // Strictly less, so the earlier monitor wins a tie.
      if (DistanceSquared(list[i].monitor, near) < DistanceSquared(list[best].monitor, near)) best = i;
    }
    return HandleOf(best);
  }
  return nullptr;
}

}  // namespace

void SetMonitors(std::vector<MonitorLayout> monitors) {
  Monitors& s = TheMonitors();
  platform::MutexLock lock(s.mu);
  s.list = Normalise(std::move(monitors));
}

std::vector<MonitorLayout> GetMonitors() {
  Monitors& s = TheMonitors();
  platform::MutexLock lock(s.mu);
  return s.list;
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  Monitors& s = TheMonitors();
  platform::MutexLock lock(s.mu);
  for (size_t i = 0; i < s.list.size(); ++i) {
    if (PtInRect(s.list[i].monitor, pt)) return HandleOf(i);
  }
  return Fallback(s.list, flags, pt);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  if (rect == nullptr) return nullptr;
  Monitors& s = TheMonitors();
  platform::MutexLock lock(s.mu);
  int64_t best_area = 0;
  HMONITOR best = nullptr;
  for (size_t i = 0; i < s.list.size(); ++i) {
    int64_t area = Overlap(s.list[i].monitor, *rect);
    // Starting from 0 with a strict comparison leaves out monitors that are not overlapped and
    // keeps the earlier of two equal ones.
    if (area > best_area) {
      best_area = area;
      best = HandleOf(i);
    }
  }
  if (best != nullptr) return best;
  // Distance is measured from the centre: {-5000, 0, -4900, 100} is judged by (-4950, 50).
  POINT centre{rect->left + (rect->right - rect->left) / 2, rect->top + (rect->bottom - rect->top) / 2};
  return Fallback(s.list, flags, centre);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r;
  if (hwnd == GetDesktopWindow()) return MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  // Without a rectangle there is no position to measure from, so nearest is answered like primary,
  // by a look-up at the origin.
  if (!GetWindowRect(hwnd, &r)) {
    return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  }
  // An empty rectangle overlaps nothing, so its top left corner is looked up as a point instead.
  if (IsRectEmpty(r)) return MonitorFromPoint({r.left, r.top}, flags);
  return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  if (info == nullptr || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  Monitors& s = TheMonitors();
  platform::MutexLock lock(s.mu);
  auto index = reinterpret_cast<uintptr_t>(monitor);
  // Checked on each call, because the list may have become shorter since the handle was given out.
  if (index == 0 || index > s.list.size()) return FALSE;
  const MonitorLayout& m = s.list[index - 1];
  info->rcMonitor = m.monitor;
  info->rcWork = m.work;
  info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

int GetSystemMetrics(int index) {
  MONITORINFO info;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  if (index == SM_CXSCREEN) return info.rcMonitor.right - info.rcMonitor.left;
  if (index == SM_CYSCREEN) return info.rcMonitor.bottom - info.rcMonitor.top;
  return 0;
}

}  // namespace sarnovel::platform
