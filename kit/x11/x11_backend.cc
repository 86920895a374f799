/*
 * Runs one X server connection from the UI thread's message loop. Open interns the atoms, reads
 * the DPI and monitors and creates a message-only window; from then on Drain passes X events to
 * Impl::Handle, woken either by the connection's descriptor or by a posted kDrainMessage. Window
 * messages travel the other way, from OnHostMessage to Impl::Follow, and per-window state is kept
 * in Impl::wins under the HWND. Code that sends requests or waits for replies ends with
 * AfterRequests, which flushes the output and makes sure that events Xlib has already read get a
 * drain.
 */
#include "kit/x11/x11_backend.h"

#include "kit/x11/x11_backend_impl.h"
#include "kit/x11/x11_property.h"

namespace SOUI {

// Keeps the code of the latest error until another overwrites it. Errors arrive asynchronously, so
// code that tests its own requests must zero this first and sync with the server before reading
// it.
int g_x11_last_error = 0;

// Takes the place of Xlib's default handler, which would end the process. BadWindow and BadMatch
// are recorded but not logged: a window can vanish between an event about it and the request that
// answers it.
int OnXError(Display*, XErrorEvent* e) {
  g_x11_last_error = e->error_code;
  if (e->error_code != BadWindow && e->error_code != BadMatch) {
    KitLog("X11: request " + std::to_string(e->request_code) + " failed with error " + std::to_string(e->error_code));
  }
  return 0;
}

// The drain_posted flag keeps at most one drain message in flight; Drain clears it. Before
// drain_hwnd exists this only flushes, so Open calls it once more at its end.
void SX11Backend::Impl::AfterRequests() {
  XFlush(dpy);
  // Events Xlib read while waiting for a reply never make the descriptor readable again.
  if (!drain_posted && XEventsQueued(dpy, QueuedAlready) > 0 && drain_hwnd) {
    drain_posted = true;
    pw::PostMessageW(drain_hwnd, kDrainMessage, 0, 0);
  }
}

namespace {

// Predicate for XIfEvent. Xlib calls it while scanning its queue, so it must not call Xlib itself.
Bool IsStamp(Display*, XEvent* e, XPointer arg) {
  const auto* d = reinterpret_cast<const SX11Backend::Impl*>(arg);
  return e->type == PropertyNotify && e->xproperty.window == d->stamp_window && e->xproperty.atom == d->stamp_atom;
}

}  // namespace

void SX11Backend::Impl::TellOwnedWindows(HWND owner) {
  // Collected first: a window that hears of it asks the server in turn.
  std::vector<HWND> owned;
  for (const auto& [hwnd, w] : wins) {
    if (w.mapped && !w.override_redirect && pw::GetWindow(hwnd, pw::GW_OWNER) == owner) owned.push_back(hwnd);
  }
  for (HWND hwnd : owned) {
    // Sending is synchronous, so one window's handler may destroy another in the list; each handle
    // is checked again just before its turn.
    if (pw::IsWindow(hwnd)) pw::SendMessageW(hwnd, OwnerShownMessage(), 0, 0);
  }
}

unsigned long SX11Backend::Impl::ServerTime() {
  // Appending nothing changes nothing, yet the server reports it with its time. Only that event
  // is taken from the queue; the others wait for the drain (AfterRequests posts it).
  XChangeProperty(dpy, stamp_window, stamp_atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent e;
  // Flushes the request and blocks until the matching event comes, at the cost of a round trip. It
  // would wait forever if stamp_window did not select PropertyChangeMask, as Open makes it do.
  XIfEvent(dpy, &e, IsStamp, reinterpret_cast<XPointer>(this));
  return e.xproperty.time;
}

::Window SX11Backend::Impl::ManagerCheckWindow() {
  // The root property can outlive the manager that set it, so the window it names must also prove
  // to exist. If it is gone, XSelectInput raises a BadWindow that OnXError keeps quiet, and the
  // attributes call below returns 0.
  const ::Window check = ReadOneLongProperty(dpy, root, net_supporting_wm_check, XA_WINDOW);
  if (check == 0) return 0;
  // Watched before it is looked at: destroyed after the look, it still says so.
  XSelectInput(dpy, check, StructureNotifyMask);
  XWindowAttributes attrs;
  return XGetWindowAttributes(dpy, check, &attrs) != 0 ? check : 0;
}

bool SX11Backend::Impl::ManagerSupports(Atom what) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(dpy, root, net_supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    // Xlib hands out format 32 items as longs, which are 64 bits wide on 64-bit Linux, so the data
    // can be read directly as Atoms. The length of 4096 above counts 32-bit units, hence at most
    // 4096 atoms are searched.
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    found = std::find(atoms, atoms + count, what) != atoms + count;
  }
  if (data) XFree(data);
  return found;
}

void SX11Backend::Impl::ReadDpi() {
  dpi = 96;
  const char* resources = XResourceManagerString(dpy);
  if (resources) {
    XrmDatabase db = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value;
    if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
      // The value points into the database, so it is parsed before XrmDestroyDatabase. Text that
      // is no number gives 0, fails the range test and leaves 96; "119.6" becomes 120. The
      // resource string itself belongs to Xlib and is not freed.
      double d = std::atof(value.addr);
      if (d >= 24 && d <= 960) dpi = static_cast<int>(d + 0.5);
    }
    if (db) XrmDestroyDatabase(db);
  }
  pw::SetDisplayDpiForTesting(dpi);
}

// Returns the part of the monitor that the manager leaves free, or the whole monitor when there is
// no manager or no usable property. Only the first four values are read, which describe the first
// desktop.
RECT SX11Backend::Impl::WorkArea(const RECT& monitor) {
  if (!wm) return monitor;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  RECT work = monitor;
  if (XGetWindowProperty(dpy, root, net_workarea, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 4) {
    auto* v = reinterpret_cast<long*>(data);
    RECT area{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
              static_cast<LONG>(v[1] + v[3])};
    // The property gives one area for the whole root, so it is cut to this monitor. With values 0,
    // 30, 3840, 1050 and a monitor {1920, 0, 3840, 1080}, area is {0, 30, 3840, 1080} and the
    // result {1920, 30, 3840, 1080}. An empty overlap keeps the full monitor.
    RECT both{std::max(area.left, monitor.left), std::max(area.top, monitor.top), std::min(area.right, monitor.right),
              std::min(area.bottom, monitor.bottom)};
    if (both.right > both.left && both.bottom > both.top) work = both;
  }
  if (data) XFree(data);
  return work;
}

void SX11Backend::Impl::ReadMonitors() {
  std::vector<pw::MonitorLayout> list;
  int n = 0;
  XRRMonitorInfo* monitors = randr_event_base >= 0 ? XRRGetMonitors(dpy, root, True, &n) : nullptr;
  for (int i = 0; i < n; ++i) {
    RECT r{monitors[i].x, monitors[i].y, monitors[i].x + monitors[i].width, monitors[i].y + monitors[i].height};
    list.push_back({r, WorkArea(r), monitors[i].primary != 0});
  }
  if (monitors) XRRFreeMonitors(monitors);
  // Without RandR, or when it reports no monitor, the whole screen stands as a single primary one,
  // so the list handed on is never empty.
  if (list.empty()) {
    RECT r{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
    list.push_back({r, WorkArea(r), true});
  }
  pw::SetMonitors(std::move(list));
}

namespace {

// The warp handler is a plain function without a context argument, so it finds its connection
// here. The backend opened last owns it, and the destructor clears it if it still points there.
SX11Backend::Impl* g_warp_target = nullptr;

void WarpPointer(int x, int y) {
  if (!g_warp_target) return;
  // With no source window and the root as destination, x and y are absolute root coordinates.
  XWarpPointer(g_warp_target->dpy, 0, g_warp_target->root, 0, 0, 0, 0, x, y);
  XFlush(g_warp_target->dpy);
}

// Window procedure of the message-only window. Messages can arrive during its creation, before
// GWLP_USERDATA is set, so the backend pointer is tested before each use.
LRESULT DrainProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kDrainMessage) {
    auto* backend = reinterpret_cast<SX11Backend*>(pw::GetWindowLongPtrW(hwnd, pw::GWLP_USERDATA));
    if (backend) backend->Drain();
    return 0;
  }
  if (msg == kKeyStateMessage) {
    pw::SetInputKeyDown(static_cast<int>(wparam), lparam != 0);
    return 0;
  }
  if (msg == kActivateMessage) {
    const auto target = reinterpret_cast<HWND>(lparam);
    // The activation was queued, so by now the target may be destroyed, hidden or already in the
    // foreground; in those cases nothing is done.
    if (pw::IsWindow(target) && pw::IsWindowVisible(target) && pw::GetForegroundWindow() != target) {
      pw::SetForegroundWindow(target);
    }
    return 0;
  }
  if (msg == kTaskMessage) {
    auto* backend = reinterpret_cast<SX11Backend*>(pw::GetWindowLongPtrW(hwnd, pw::GWLP_USERDATA));
    if (backend) backend->RunTasks();
    return 0;
  }
  if (msg == pw::WM_TIMER && wparam == kSizeRequestTimer) {
    auto* backend = reinterpret_cast<SX11Backend*>(pw::GetWindowLongPtrW(hwnd, pw::GWLP_USERDATA));
    if (backend) backend->ExpireSizeRequests();
    return 0;
  }
  return pw::DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

SX11Backend::SX11Backend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

// Returns null if the display can't be opened. The order of the steps matters: WorkArea reads wm,
// so the manager is looked up before the monitors, and the descriptor is watched only once the
// drain window and task queue exist.
std::unique_ptr<SX11Backend> SX11Backend::Open(const char* display_name, bool shared_memory) {
  Display* dpy = XOpenDisplay(display_name);
  if (!dpy) return nullptr;
  // Installed before the first request goes out. The handler is global to the process, not tied to
  // this display.
  XSetErrorHandler(OnXError);
  auto impl = std::make_unique<Impl>();
  Impl& d = *impl;
  d.dpy = dpy;
  d.screen = DefaultScreen(dpy);
  d.root = RootWindow(dpy, d.screen);
  d.wm_protocols = d.Intern("WM_PROTOCOLS");
  d.wm_delete = d.Intern("WM_DELETE_WINDOW");
  d.wm_take_focus = d.Intern("WM_TAKE_FOCUS");
  d.wm_change_state = d.Intern("WM_CHANGE_STATE");
  d.net_wm_name = d.Intern("_NET_WM_NAME");
  d.utf8_string = d.Intern("UTF8_STRING");
  d.motif_hints = d.Intern("_MOTIF_WM_HINTS");
  d.net_wm_state = d.Intern("_NET_WM_STATE");
  d.net_state_max_v = d.Intern("_NET_WM_STATE_MAXIMIZED_VERT");
  d.net_state_max_h = d.Intern("_NET_WM_STATE_MAXIMIZED_HORZ");
  d.net_state_above = d.Intern("_NET_WM_STATE_ABOVE");
  d.net_state_skip_taskbar = d.Intern("_NET_WM_STATE_SKIP_TASKBAR");
  d.net_wm_opacity = d.Intern("_NET_WM_WINDOW_OPACITY");
  d.net_wm_ping = d.Intern("_NET_WM_PING");
  d.net_wm_pid = d.Intern("_NET_WM_PID");
  d.net_workarea = d.Intern("_NET_WORKAREA");
  d.net_supporting_wm_check = d.Intern("_NET_SUPPORTING_WM_CHECK");
  d.net_wm_icon = d.Intern("_NET_WM_ICON");
  d.net_state_hidden = d.Intern("_NET_WM_STATE_HIDDEN");
  d.net_supported = d.Intern("_NET_SUPPORTED");
  d.net_active_window = d.Intern("_NET_ACTIVE_WINDOW");
  d.stamp_atom = d.Intern("_BREVALO_SERVER_TIME");
  XSetWindowAttributes stamp{};
  stamp.event_mask = PropertyChangeMask;
  stamp.override_redirect = True;
  // Never mapped here; it exists to receive the property events ServerTime waits for. An InputOnly
  // window must have depth 0 and border 0, or the server refuses it with BadMatch.
  d.stamp_window = XCreateWindow(dpy, d.root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                 CWEventMask | CWOverrideRedirect, &stamp);

  XVisualInfo info;
  if (XMatchVisualInfo(dpy, d.screen, 32, TrueColor, &info)) {
    d.argb_visual = info.visual;
    // A window whose visual differs from its parent's can't inherit the parent's colormap, so the
    // 32-bit visual gets one of its own.
    d.argb_colormap = XCreateColormap(dpy, d.root, info.visual, AllocNone);
  }
  int error_base = 0;
  if (XRRQueryExtension(dpy, &d.randr_event_base, &error_base)) {
    XRRSelectInput(dpy, d.root, RRScreenChangeNotifyMask);
  } else {
    // The value -1 marks RandR as absent; ReadMonitors tests for it before calling the extension.
    d.randr_event_base = -1;
  }
  // Watched first: a manager that starts meanwhile is not missed.
  d.WatchDisplay();
  d.FollowWindowManager();
  d.ReadDpi();
  d.ReadMonitors();
  d.WatchCompositor();
  int shm_major = 0, shm_minor = 0;
  Bool shm_pixmaps = False;
  if (XShmQueryVersion(dpy, &shm_major, &shm_minor, &shm_pixmaps)) {
    d.shm = shared_memory;
    // Extension event numbers are assigned by the server, so the completion event is known only as
    // an offset from the base.
    d.shm_completion = XShmGetEventBase(dpy) + ShmCompletion;
  }

  std::unique_ptr<SX11Backend> backend(new SX11Backend(std::move(impl)));
  // A static initializer registers the class once per process; a second backend reuses it.
  static const bool registered = [] {
    pw::WNDCLASSEXW wc;
    wc.lpfnWndProc = DrainProc;
    wc.lpszClassName = u"KitX11Events";
    return pw::RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  Impl* self = backend->impl_.get();
  self->drain_hwnd = pw::CreateWindowExW(0, u"KitX11Events", u"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, 0, nullptr);
  pw::SetWindowLongPtrW(self->drain_hwnd, pw::GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend.get()));
  self->tasks = std::make_unique<pw::UiTaskQueue>(self->drain_hwnd, kTaskMessage);
  SX11Backend* raw = backend.get();
  // The raw pointer stays valid when the unique_ptr is moved to the caller, and the destructor
  // removes the watch before the object goes.
  pw::WatchDescriptor(ConnectionNumber(dpy), [raw] { raw->Drain(); });
  g_warp_target = self;
  pw::SetCursorWarpHandler(WarpPointer);
  self->AfterRequests();
  return backend;
}

// Sources of new work are cut off first: the warp handler, the descriptor, then the signal watcher
// before the queue it posts to. The windows, colormap and stamp window go while the connection is
// still open.
SX11Backend::~SX11Backend() {
  Impl& d = *impl_;
  pw::SetCursorWarpHandler(nullptr);
  if (g_warp_target == &d) g_warp_target = nullptr;
  pw::UnwatchDescriptor(ConnectionNumber(d.dpy));
  d.filters.clear();
  d.termination.Stop();
  d.tasks->Close();
  if (d.drain_hwnd) pw::DestroyWindow(d.drain_hwnd);
  while (!d.wins.empty()) d.Destroy(d.wins.begin()->first);
  if (d.argb_colormap) XFreeColormap(d.dpy, d.argb_colormap);
  XDestroyWindow(d.dpy, d.stamp_window);
  XCloseDisplay(d.dpy);
}

void SX11Backend::Drain() {
  Impl& d = *impl_;
  ++wakes_;
  // Cleared before any event is handled, so AfterRequests, called by a handler or at the end, can
  // post the next turn.
  d.drain_posted = false;
  // A bounded turn: a client that keeps sending (or our own requests that keep bringing
  // events) must not hold the UI thread; what is left posts the next turn behind the messages
  // already queued.
  for (int i = 0; i < kDrainBatch && XPending(d.dpy) > 0; ++i) {
    XEvent e;
    XNextEvent(d.dpy, &e);
    d.Handle(e);
  }
  d.AfterRequests();
}

void* SX11Backend::XDisplay() const { return impl_->dpy; }
void SX11Backend::AddEventFilter(std::function<bool(void*)> filter) { impl_->filters.push_back(std::move(filter)); }
void SX11Backend::Flush() { impl_->AfterRequests(); }

void SX11Backend::RunOnUiThread(std::function<void()> task) { impl_->tasks->Post(std::move(task)); }

// Replaces any earlier watch. An empty function just stops watching and returns false.
bool SX11Backend::WatchTerminationSignals(std::function<void(int)> on_signal) {
  impl_->termination.Stop();
  return on_signal && impl_->termination.Start(*impl_->tasks, std::move(on_signal));
}

void SX11Backend::ExpireSizeRequests() { impl_->ExpireSizeRequests(); }

void SX11Backend::RunTasks() {
  impl_->tasks->RunPending();
  // Tasks may have sent requests or waited for replies, so the connection is serviced as after a
  // drain.
  impl_->AfterRequests();
}

void SX11Backend::Forget(HWND hwnd) {
  Impl& d = *impl_;
  auto it = d.wins.find(hwnd);
  if (it == d.wins.end()) return;
  // Read before Destroy, which removes the entry and leaves the iterator invalid.
  const bool shown = it->second.mapped;
  d.Destroy(hwnd);
  // As for a hidden window: the map drops a shown one at once, while the other hosts live.
  if (shown && !d.widget_map_path.empty()) {
    d.WriteWidgetMap();
    d.AfterRequests();
  }
}

void SX11Backend::OnHostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  impl_->Follow(hwnd, msg, wparam, lparam);
}

unsigned long SX11Backend::XWindowOf(HWND hwnd) const {
  auto it = impl_->wins.find(hwnd);
  return it == impl_->wins.end() ? 0 : it->second.xid;
}

// Gives the client area in root coordinates, or false if the window is unknown or the server can't
// tell.
bool SX11Backend::ShownRect(HWND hwnd, RECT* rect) {
  Impl& d = *impl_;
  auto it = d.wins.find(hwnd);
  if (it == d.wins.end() || !it->second.xid) return false;
  // Asked and not yet answered: the manager answers in order, so what a window it owns asks
  // from now on is answered after the window has this (TellOwnedWindows).
  if (it->second.requests.Pending()) {
    *rect = it->second.asked_rect;
    return true;
  }
  ::Window root = 0, child = 0;
  // XGetGeometry fills x and y relative to the parent, which may be the manager's frame;
  // XTranslateCoordinates then overwrites them with root coordinates. An 800 by 600 client at (0,
  // 24) in a frame at (100, 100) yields {100, 124, 900, 724}.
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  // The size inside a manager's frame, and where that lies on the root: two round trips.
  const bool known = XGetGeometry(d.dpy, it->second.xid, &root, &x, &y, &width, &height, &border, &depth) &&
                     XTranslateCoordinates(d.dpy, it->second.xid, root, 0, 0, &x, &y, &child);
  d.AfterRequests();
  if (!known) return false;
  *rect = RECT{x, y, x + static_cast<LONG>(width), y + static_cast<LONG>(height)};
  return true;
}

bool SX11Backend::HasWindowManager() const { return impl_->wm; }
bool SX11Backend::UsesSharedMemory() const { return impl_->shm; }
int SX11Backend::Dpi() const { return impl_->dpi; }

}  // namespace SOUI
