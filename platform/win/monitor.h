// Monitors and their work areas.
//
// The layer starts with one primary monitor of 1920 x 1080 whose work area is the whole
// screen. The display backend replaces the list from what the X server reports; tests set
// their own layouts.
#pragma once

#include <vector>

#include "platform/win/win_types.h"

namespace sarnovel::platform {

inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
  DWORD cbSize = sizeof(MONITORINFO);
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags = 0;
};

struct MonitorLayout {
  RECT monitor;
  RECT work;
  bool primary = false;
};

// Replaces the monitor list. An empty list, or one without a primary, makes the first monitor
// primary (an empty list falls back to the default screen). Windows keep their places.
void SetMonitors(std::vector<MonitorLayout> monitors);
std::vector<MonitorLayout> GetMonitors();

HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
// The monitor with the largest intersection; without one, `flags` decides.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
// FALSE for an unknown monitor or a cbSize smaller than MONITORINFO.
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
// Primary monitor width and height; 0 for other indexes.
int GetSystemMetrics(int index);

}  // namespace sarnovel::platform
