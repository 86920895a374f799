// What widgets share with their host: handles, events, the container interface and the
// kit's private messages.
#pragma once

#include <functional>

#include "kit/core/kit_types.h"
#include "platform/win/win_messages.h"

namespace SOUI {

class SWindow;

// A widget's handle: unique among living widgets of the process, never 0.
using SWND = uint32_t;

// The scale message: wParam is the new scale in percent.
inline constexpr UINT UM_SETSCALE = sarnovel::platform::WM_USER + 1000;

// Sent to each ancestor of the widget a left press lands on, before the widget gets it
// (wParam its SWND, lParam the point): containers such as list rows see presses on their
// children.
inline constexpr UINT UM_CHILD_LBUTTONDOWN = sarnovel::platform::WM_USER + 1001;

// Dialog results.
inline constexpr int IDOK = 1, IDCANCEL = 2, IDCLOSE = 8;

// Event ids.
inline constexpr int EVT_CMD = 10000;
inline constexpr int EVT_MOUSE_HOVER = 10001;
inline constexpr int EVT_MOUSE_LEAVE = 10002;
inline constexpr int EVT_SETFOCUS = 10003;
inline constexpr int EVT_KILLFOCUS = 10004;
inline constexpr int EVT_STATECHANGED = 10005;
inline constexpr int EVT_TREEVIEW_SELCHANGED = 14001;
inline constexpr int EVT_LV_SELCHANGING = 15100;
inline constexpr int EVT_LV_SELCHANGED = 15101;
inline constexpr int EVT_CB_SELCHANGE = 19000;

struct EventArgs {
  explicit EventArgs(SWindow* sender, int id);
  virtual ~EventArgs() = default;
  SWindow* sender;       // the widget that raised it
  int id;                // the event id
  int idFrom;            // the sender's id
  SStringW nameFrom;     // the sender's name
  bool bubbleUp = true;  // cleared by a handler: parents and the host hook do not see it
  int handled = 0;       // how many handlers took it
};

struct EventCmd : EventArgs {
  explicit EventCmd(SWindow* sender) : EventArgs(sender, EVT_CMD) {}
};

// A tip: its text (empty: none), the rectangle it holds for and the id of the widget it
// belongs to, which tells tips apart.
struct SwndToolTip {
  SWND id = 0;
  RECT rect{};
  SStringW text;
  bool operator==(const SwndToolTip&) const = default;
};

// Returns true when it handled the event.
using EventHandler = std::function<bool(EventArgs*)>;

class ITimelineHandler {
 public:
  virtual ~ITimelineHandler() = default;
  virtual void OnNextFrame() = 0;
};

class IDropTarget {
 public:
  virtual ~IDropTarget() = default;
};

// What a widget asks of the host window it lives in.
class ISwndContainer {
 public:
  virtual ~ISwndContainer() = default;
  virtual HWND GetHostHwnd() const = 0;
  // A rectangle (host client coordinates) needs painting; coalesced until the next paint.
  virtual void OnInvalidate(const RECT& rect) = 0;
  // Layout needs doing; coalesced to one layout per loop turn.
  virtual void OnRelayoutRequest() = 0;
  virtual SWND GetCapture() const = 0;
  virtual SWND SetCapture(SWND swnd) = 0;  // returns the previous
  virtual bool ReleaseCapture() = 0;
  virtual SWND GetFocus() const = 0;
  virtual void SetFocus(SWND swnd) = 0;
  // The host hook: every event that bubbles up. True when handled.
  virtual bool OnFireEvent(EventArgs* e) = 0;
  virtual bool RegisterTimelineHandler(ITimelineHandler* handler) = 0;
  virtual bool UnregisterTimelineHandler(ITimelineHandler* handler) = 0;
  virtual bool RegisterDragDrop(SWND swnd, IDropTarget* target) = 0;
  virtual bool RevokeDragDrop(SWND swnd) = 0;
  // Widget timers: delivered to the widget as WM_TIMER with wParam = id.
  virtual bool SetWidgetTimer(SWND swnd, UINT id, UINT elapse) = 0;
  virtual bool KillWidgetTimer(SWND swnd, UINT id) = 0;
  // The translation context of the host's layout ("trCtx" of its SOUI element).
  virtual SStringW GetTranslatorContext() const = 0;
  virtual void OnWidgetDestroyed(SWND swnd) = 0;
};

}  // namespace SOUI
