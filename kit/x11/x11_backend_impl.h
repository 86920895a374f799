// The X11 backend's private state, shared by its files: x11_backend.cc (the connection, monitors,
// the UI-thread tasks), x11_window.cc (windows and window-manager hints), x11_present.cc
// (presenting through MIT-SHM or XPutImage) and x11_input.cc (input translation).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <unistd.h>

#include "kit/control/icon_handle.h"
#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"
#include "kit/x11/compose_pixels.h"
#include "kit/x11/size_requests.h"
#include "kit/x11/x11_backend.h"
#include "kit/x11/x11_keys.h"
#include "kit/x11/x11_widget_map.h"
#include "platform/win/gdi.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/nc_hit_test.h"
#include "platform/win/termination_signals.h"
#include "platform/win/timer.h"
#include "platform/win/ui_task_queue.h"
#include "platform/win/window.h"

// Xlib last: its macros (None, Bool, Status, True, False) would clash with the kit's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace SOUI {
namespace pw = sarnovel::platform;

inline constexpr UINT kDrainMessage = pw::WM_APP + 0x3A1;
inline constexpr UINT kTaskMessage = pw::WM_APP + 0x3A2;
// A key's state, posted in line with the key messages: GetKeyState answers as of the message
// being handled, not as of the last event read (a quick Ctrl+W would lose its Ctrl).
inline constexpr UINT kKeyStateMessage = pw::WM_APP + 0x3A3;
// Activates the window in lParam: a click's activation held behind the press for a running menu.
inline constexpr UINT kActivateMessage = pw::WM_APP + 0x3A4;
// The drain window's timer while a resize request waits for the manager's answer.
inline constexpr UINT_PTR kSizeRequestTimer = 1;
inline constexpr UINT kSizeRequestTickMs = 250;
inline constexpr WPARAM kMkLButton = 0x0001, kMkRButton = 0x0002, kMkShift = 0x0004, kMkControl = 0x0008,
                        kMkMButton = 0x0010;
inline constexpr int kDrainBatch = 256;  // events read in one turn of the UI thread
inline constexpr unsigned long kDoubleClickMs = 500;
inline constexpr int kDoubleClickDistance = 4;  // pixels either way
inline constexpr int kDragDistance = 4;         // pixels either way a press travels before a drag

// Errors for windows that went away meanwhile or focus given to a window not yet viewable are
// expected; Xlib's default handler would end the process.
extern int g_x11_last_error;  // the last error seen, for requests whose failure we must know

int OnXError(Display*, XErrorEvent* e);

inline LPARAM PackPoint(int x, int y) {
  return pw::MAKELPARAM(static_cast<uint16_t>(static_cast<int16_t>(x)), static_cast<uint16_t>(static_cast<int16_t>(y)));
}

// A window's name as _NET_WM_NAME (UTF-8) and WM_NAME, which holds STRING (Latin-1) only when
// the text is Latin-1, else COMPOUND_TEXT: UTF-8 bytes in a STRING show as mojibake elsewhere.
inline void SetWindowNames(Display* dpy, ::Window xid, Atom net_wm_name, Atom utf8_string, const std::string& text) {
  XChangeProperty(dpy, xid, net_wm_name, utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  char* list[] = {const_cast<char*>(text.c_str())};
  XTextProperty prop{};
  if (Xutf8TextListToTextProperty(dpy, list, 1, XStdICCTextStyle, &prop) >= Success) {
    XSetWMName(dpy, xid, &prop);
    XFree(prop.value);
  }
}

struct MotifHints {
  unsigned long flags, functions, decorations;
  long input_mode;
  unsigned long status;
};

struct SX11Backend::Impl {
  SX11Backend* owner = nullptr;
  Display* dpy = nullptr;
  int screen = 0;
  ::Window root = 0;
  // A window manager runs: it may start or end while the program runs (FollowWindowManager).
  bool wm = false;
  ::Window wm_check = 0;  // its _NET_SUPPORTING_WM_CHECK window
  // The manager lists _NET_ACTIVE_WINDOW in _NET_SUPPORTED: a window is activated by asking it.
  bool wm_activates = false;
  // The server time of the latest press or key: the user action an activation request names.
  unsigned long user_time = 0;
  // An unmapped window of ours whose property changes tell the server's time (ServerTime).
  ::Window stamp_window = 0;
  Atom stamp_atom = 0;
  // The server's time now: one round trip.
  unsigned long ServerTime();
  int dpi = 96;
  int randr_event_base = -1;
  Visual* argb_visual = nullptr;
  Colormap argb_colormap = 0;
  HWND drain_hwnd = nullptr;
  bool drain_posted = false;
  std::vector<std::function<bool(void*)>> filters;
  std::unique_ptr<pw::UiTaskQueue> tasks;  // woken on drain_hwnd with kTaskMessage
  pw::TerminationSignals termination;      // posts to `tasks`

  Atom wm_protocols, wm_delete, wm_take_focus, wm_change_state, net_wm_name, utf8_string, motif_hints, net_wm_state,
      net_state_max_v, net_state_max_h, net_state_above, net_state_skip_taskbar, net_wm_opacity, net_wm_ping,
      net_wm_pid, net_workarea, net_supporting_wm_check, net_wm_icon, net_state_hidden, net_supported,
      net_active_window;

  struct Win {
    ::Window xid = 0;
    bool argb = false;
    bool override_redirect = false;
    bool mapped = false;
    // The server time of the layer's latest activation of the window. The focus given for it
    // names that time, so that given late (at the MapNotify, read late on a busy machine) it does
    // not take the keyboard back from a window the user focused since.
    unsigned long activated_at = 0;
    bool maximized = false;
    // The DPI its host last heard of (at WM_CREATE, then WM_DPICHANGED); 0 unknown.
    int dpi = 0;
    // A change the window manager made is being taken into the layer: not sent back to it.
    bool following = false;
    // Its host rescales (TellDpi): the moves and sizes it makes on the way are asked of the
    // server once, where they end.
    bool rescaling = false;
    // Its normal rectangle was rescaled while it was maximised (TellDpi): under a manager, which
    // restores the size it kept, the layer asks for that rectangle when the window is restored.
    bool restore_rescaled = false;
    // The layer's resize requests, which tell their answers from other resizes.
    SizeRequests requests;
    // Without a manager: the rectangle the server holds, as last asked or heard. A request that
    // changes nothing gets no ConfigureNotify, so it waits for none.
    RECT server_rect{};
    // The rectangle the layer asked of the server last: while that request waits for the
    // manager, where the server will show the window (ShownRect).
    RECT asked_rect{};
    // A real ConfigureNotify came while the server did not show the window: a manager's frame
    // made somewhere and not yet put where it places the window. Its place was not taken then;
    // where the server shows the window is, once it shows it (FollowPlace).
    bool place_unknown = false;
    GC gc = nullptr;
    IBitmap* image = nullptr;  // a reference held for Expose
    BYTE alpha = 0xFF;
    // Shared-memory image of the window's size (MIT-SHM), and whether the server may still
    // be reading it.
    XShmSegmentInfo shm{};
    XImage* shm_image = nullptr;
    bool shm_pending = false;
    sarnovel::platform::HICON icon = nullptr;  // from WM_SETICON (big before small)
    bool big_icon = false;
    // x11_compose.cc, a translucent window without a compositor: its pixels as shown (opaque,
    // alpha 0 where cut away) and the kept runs of each row, the window's shape; and where the
    // window stood when it was last composed (the windows it owns are composed over it).
    ComposedWindow composed;
    bool shape_set = false;
    RECT composed_at{};
  };
  std::map<HWND, Win> wins;
  // The last press, for double clicks: one for the display, so a press on another window in
  // between (a question answered) makes the next press on the first window a press again.
  struct LastPress {
    ::Window xid = 0;
    unsigned long time = 0;
    int button = 0;
    int x = 0, y = 0;  // root coordinates
  } last_press;
  std::vector<uint32_t> opaque_buffer;  // an opaque window's pixels over its background
  bool shm = false;                     // MIT-SHM usable (a local server that attaches)
  int shm_completion = -1;
  std::map<::Window, HWND> by_xid;
  // x11_widget_map.cc: the test aid's file (empty: off) and what it last received.
  std::string widget_map_path = WidgetMapPathFromEnvironment();
  std::string widget_map_written;
  void WriteWidgetMap();

  Atom Intern(const char* name) { return XInternAtom(dpy, name, False); }

  // The last step of anything that talks to the server outside the drain: a reply waited for
  // may have brought events with it, which the descriptor never announces again.
  void AfterRequests();

  // The manager's check window when one runs (watched for its destruction), else 0.
  ::Window ManagerCheckWindow();
  // x11_display_watch.cc: `wm` as it is now, read at start and again when the root's check
  // property changes or the check window goes (a manager killed leaves the property behind).
  void FollowWindowManager();
  bool ManagerSupports(Atom what);

  void ReadDpi();

  RECT WorkArea(const RECT& monitor);

  void ReadMonitors();

  // x11_display_watch.cc: RESOURCE_MANAGER and screen changes after start-up.
  Atom resource_manager = 0;
  void WatchDisplay();
  bool OnDisplayEvent(XEvent& e);
  std::vector<HWND> TopLevelHosts() const;
  // WM_DPICHANGED to a window whose host last heard of another DPI than the display's, with the
  // rectangle SuggestDpiRect gives on its monitor's work area.
  void TellDpi(HWND hwnd);

  void SetTitle(const Win& w, HWND hwnd);

  // _NET_WM_ICON: width, height, then straight (not premultiplied) ARGB, one long each.
  void SetIcon(const Win& w);

  // The window's minimum size at its present scale (its answer to WM_GETMINMAXINFO; 0 none).
  static SIZE MinTrackSize(HWND hwnd);
  // WM_NORMAL_HINTS: where the window stands and `min` (none when 0), which a manager keeps it to.
  void SetMinSize(const Win& w, HWND hwnd, SIZE min);

  Win* Create(HWND hwnd);

  void SetOpacity(const Win& w);

  void Put(Win& w, RECT r);

  // x11_compose.cc: translucent windows drawn by the layer itself while no compositing manager
  // runs (`composited` false), over what of ours lies beneath, the rest cut away.
  Atom cm_selection = 0;
  int xfixes_event_base = -1;
  bool composited = true;
  void WatchCompositor();
  bool OnCompositorEvent(const XEvent& e);
  // The windows up the owner chain of `hwnd` that are shown, nearest first.
  std::vector<ComposeBackdrop> OwnersBeneath(HWND hwnd);
  // Composes the part `r` of the window, then the windows it owns where what changed beneath
  // them meets them; `beneath_changed` is what changed beneath the window itself (screen).
  void PutComposed(HWND hwnd, Win& w, RECT r, RECT beneath_changed = {});
  // Composes the window whole again when it stands elsewhere than where it was composed.
  void ComposeMoved(HWND hwnd, Win& w);
  HWND HwndOf(const Win& w) const;

  void DropShm(Win& w);

  bool MakeShm(Win& w, Visual* visual, int depth, int iw, int ih);

  // Copies the rectangle into the window's shared image and has the server take it from there.
  bool PutShm(Win& w, const RECT& r, const uint32_t* bits, int iw, int ih, Visual* visual, int depth);

  void Map(HWND hwnd, Win& w);

  // Modal windows (x11_input.cc, x11_window.cc): a disabled window takes no input; its newest
  // shown window that does (its modal dialog, through the mask) is brought up instead.
  HWND EnabledPopup(HWND hwnd) const;
  bool RefuseInput(HWND hwnd, const XEvent& e);
  // Raises the shown windows `hwnd` owns above it, oldest first, and theirs above them.
  void RaiseOwned(HWND hwnd);
  // WM_TAKE_FOCUS, or the activation of a mapped window: the keyboard goes to the window, or to
  // its modal dialog while it is disabled.
  void TakeFocus(HWND hwnd, unsigned long time);
  // A window mapped after it was activated takes the keyboard; a modal dialog also asks the
  // manager for it (_NET_ACTIVE_WINDOW) where the manager offers that.
  void FocusMappedDialog(HWND hwnd, const Win& w);
  void SetInputHint(const Win& w, bool input);

  void Unmap(Win& w);

  void SendNetState(const Win& w, bool add, Atom a, Atom b);

  void Iconify(Win& w);

  // The window manager's side of a managed window, taken into the layer: its state
  // (_NET_WM_STATE: maximized, hidden) and its geometry, as the server holds them now.
  void FollowNetState(HWND hwnd, Win& w);
  void FollowGeometry(HWND hwnd, Win& w);
  void FollowPlace(HWND hwnd, Win& w);

  void Follow(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  // x11_window_move.cc: WM_SYSCOMMAND SC_MOVE (0xF012 from a caption press) moves the window
  // with the pointer while the left button is held, SC_SIZE with a WMSZ_* edge (from a press on
  // a resizable window's edge) resizes it, never below its minimum size: the manager does it
  // (_NET_WM_MOVERESIZE), else the layer follows the pointer itself until the release.
  struct Moving {
    HWND hwnd = nullptr;
    int edge = 0;                      // 0 a move, else the WMSZ_* edge being dragged
    int pointer_x = 0, pointer_y = 0;  // where it began, root coordinates
    RECT start{};                      // the window's rectangle then
    SIZE min{};                        // the smallest size a resize gives
  };
  std::optional<Moving> moving;
  void StartMove(HWND hwnd, int edge);
  // Takes the pointer's motion and the release while the layer moves a window.
  bool OnMoveEvent(XEvent& e);
  // Under a manager the move is asked of it only once the pointer has travelled more than
  // kDragDistance from the press with the button held: a click (the first of a double click on
  // a caption) never reaches the manager, which, hearing of it late on a busy machine, would
  // take the next press for the move's.
  std::optional<Moving> pending_move;
  bool OnPendingMoveEvent(const XEvent& e);
  void AskManagerToMove(HWND hwnd, const Win& w, const Moving& m);

  static WPARAM KeyFlags(unsigned int state);

  // Mouse input goes to the capture window when one of ours holds it, else to the window hit.
  HWND MouseTarget(HWND hit, int root_x, int root_y, int* x, int* y);

  void OnButton(HWND hwnd, Win& w, const XButtonEvent& e, bool press);

  // The keys' state (GetKeyState) as a key or button event tells it, posted in line with the
  // input messages: Shift, Ctrl and Alt from the event's state (all but `except_vk`, the key
  // the event is about), and the event's own key.
  void FollowModifiers(unsigned int state, int except_vk);
  // Posts a key's state unless the last one posted for it says the same.
  void PostKeyState(int vk, bool down);
  std::map<int, bool> keys_posted;
  struct KeyText {
    char bytes[32];
    int length = 0;
    KeySym keysym = 0;
  };
  int FollowKey(XKeyEvent& e, bool press, KeyText* text);
  void OnKey(HWND hwnd, const XKeyEvent& e, int vk, const KeyText& key, bool press);

  // Asks the server (under a manager: the manager) to give the window `r` (XMoveResizeWindow),
  // remembered so that its answers are told from other resizes (SizeRequests). `users`: for the
  // user's own drag through the kit. The shown windows it owns hear of it just before and just
  // after (TellOwnedWindows), so that their own requests reach a manager, which answers in
  // order, around this one.
  void AskGeometry(Win& w, RECT r, bool users = false);
  // Sends OwnerShownMessage to the shown windows `owner` owns (not override-redirect ones), at
  // once: what they ask of the server follows what the owner asked or the notice just read.
  void TellOwnedWindows(HWND owner);
  bool size_timer = false;
  // The drain window's timer: with every event read, requests unanswered for the bound stop
  // pending and their window takes what the manager gave it meanwhile.
  void ExpireSizeRequests();
  void OnConfigure(HWND hwnd, Win& w, XConfigureEvent e);
  // The window takes a rectangle the server gave it, without asking the server for it again.
  void TakeRect(HWND hwnd, const RECT& r);
  // The window, shown at the size the layer holds, takes the place the server shows it at: what
  // its requests cannot tell (SizeRequests::kFollowServer). True when it moved.
  bool FollowServersPlace(HWND hwnd);

  // The window manager (or a click) gave one of ours the focus: it becomes the foreground.
  void OnFocusIn(HWND hwnd, const Win& w, const XFocusChangeEvent& e);

  // Another client (or the root) took the keyboard focus from the layer's active window.
  void OnFocusOut(HWND hwnd, const Win& w, const XFocusChangeEvent& e);

  void Handle(XEvent& e);

  void Destroy(HWND hwnd);
};

}  // namespace SOUI
