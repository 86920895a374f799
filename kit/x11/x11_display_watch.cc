// Display changes after start-up: a new "Xft.dpi" in the root's RESOURCE_MANAGER, a screen
// change from XRandR and a window manager that starts or ends. The backend reads each once when
// it opens; these events update what it reported and tell the host windows of the first two, as
// Windows does with WM_DPICHANGED and WM_DISPLAYCHANGE.
#include "kit/x11/dpi_suggestion.h"
#include "kit/x11/x11_backend_impl.h"
#include "platform/win/win_messages.h"

namespace SOUI {
namespace {

// Xft.dpi of the root's RESOURCE_MANAGER as it is now (XResourceManagerString keeps the text the
// connection saw when it opened); 96 without one.
int ReadRootDpi(Display* dpy, ::Window root, Atom resource_manager) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  int dpi = 96;
  if (XGetWindowProperty(dpy, root, resource_manager, 0, 1 << 20, False, XA_STRING, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 8) {
    XrmDatabase db = XrmGetStringDatabase(reinterpret_cast<const char*>(data));
    char* value_type = nullptr;
    XrmValue value;
    if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &value_type, &value) && value.addr) {
      const double d = std::atof(value.addr);
      if (d >= 24 && d <= 960) dpi = static_cast<int>(d + 0.5);
    }
    if (db) XrmDestroyDatabase(db);
  }
  if (data) XFree(data);
  return dpi;
}

}  // namespace

void SX11Backend::Impl::WatchDisplay() {
  resource_manager = Intern("RESOURCE_MANAGER");
  XWindowAttributes attrs;
  long mask = PropertyChangeMask;
  if (XGetWindowAttributes(dpy, root, &attrs)) mask |= attrs.your_event_mask;
  XSelectInput(dpy, root, mask);
  filters.push_back([this](void* event) { return OnDisplayEvent(*static_cast<XEvent*>(event)); });
}

bool SX11Backend::Impl::OnDisplayEvent(XEvent& e) {
  if (randr_event_base >= 0 && e.type == randr_event_base + RRScreenChangeNotify) {
    XRRUpdateConfiguration(&e);
    ReadMonitors();
    const LPARAM size = pw::MAKELPARAM(static_cast<uint16_t>(DisplayWidth(dpy, screen)),
                                       static_cast<uint16_t>(DisplayHeight(dpy, screen)));
    const WPARAM depth = static_cast<WPARAM>(DefaultDepth(dpy, screen));
    for (HWND hwnd : TopLevelHosts()) pw::SendMessageW(hwnd, pw::WM_DISPLAYCHANGE, depth, size);
    return true;
  }
  if ((e.type == PropertyNotify && e.xproperty.window == root && e.xproperty.atom == net_supporting_wm_check) ||
      (e.type == DestroyNotify && wm_check != 0 && e.xdestroywindow.window == wm_check)) {
    FollowWindowManager();
    return true;
  }
  if (e.type != PropertyNotify || e.xproperty.window != root || e.xproperty.atom != resource_manager) return false;
  const int old_dpi = dpi;
  const int new_dpi = ReadRootDpi(dpy, root, resource_manager);
  if (new_dpi == old_dpi) return true;
  dpi = new_dpi;
  pw::SetDisplayDpiForTesting(dpi);
  // Every shown window, popups too: each host decides (a running menu keeps its scale). A
  // minimised one too, and those the manager hid with it, so that what they ask for meanwhile,
  // and what the manager restores, lies within the work area. The others hear of it when they
  // are shown again (Map).
  std::vector<HWND> shown;
  for (const auto& [hwnd, w] : wins) {
    if (w.mapped || (w.xid && pw::IsWindowVisible(hwnd))) shown.push_back(hwnd);
  }
  for (HWND hwnd : shown) TellDpi(hwnd);
  return true;
}

void SX11Backend::Impl::TellDpi(HWND hwnd) {
  auto it = wins.find(hwnd);
  if (it == wins.end() || it->second.dpi == 0 || it->second.dpi == dpi) return;
  const int old_dpi = it->second.dpi, new_dpi = dpi;
  it->second.dpi = new_dpi;  // first: the host's answer may show the window, which asks again
  RECT now{};
  if (!pw::GetWindowRect(hwnd, &now)) return;
  auto work_area = [&](const RECT& r) {
    pw::MONITORINFO monitor{};
    if (!pw::GetMonitorInfoW(pw::MonitorFromRect(&r, pw::MONITOR_DEFAULTTONEAREST), &monitor))
      monitor.rcWork = RECT{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
    return monitor.rcWork;
  };
  const bool maximized = pw::IsZoomed(hwnd) != 0;
  // Sized for what the window will take: its minimum carried from the scale it has now.
  RECT suggested = SuggestDpiRect(now, old_dpi, new_dpi, work_area(now), maximized,
                                  MinSizeAtDpi(MinTrackSize(hwnd), old_dpi, new_dpi));
  // A manager keeps the window to the minimum it was told: none while the window rescales, then
  // the one at its new scale.
  if (it->second.xid) SetMinSize(it->second, hwnd, SIZE{});
  // The host sizes and then moves the window: each step asked of the server would be a request
  // for a rectangle the rule did not give (past the work area's edge), and one made while a
  // restore is being followed would not be asked at all. The server is asked for where it ends.
  it->second.rescaling = true;
  pw::SendMessageW(hwnd, pw::WM_DPICHANGED,
                   pw::MAKEWPARAM(static_cast<uint16_t>(new_dpi), static_cast<uint16_t>(new_dpi)),
                   reinterpret_cast<LPARAM>(&suggested));
  it = wins.find(hwnd);
  if (it == wins.end() || !pw::IsWindow(hwnd)) return;
  it->second.rescaling = false;
  RECT rescaled{};
  // A window being shown (Map) asks for its rectangle as it maps.
  if (it->second.xid && (it->second.mapped || pw::IsWindowVisible(hwnd)) && pw::GetWindowRect(hwnd, &rescaled) &&
      rescaled != now) {
    AskGeometry(it->second, rescaled);
  }
  if (it->second.xid) SetMinSize(it->second, hwnd, MinTrackSize(hwnd));
  // A maximised window stays the work area, and where it returns to follows the change as the
  // window itself would have (the system's part on Windows), with its minimum now at the new
  // scale. A manager restores the size it kept: the layer asks for this one after it (Follow).
  RECT normal{};
  if (!maximized || !pw::IsZoomed(hwnd) || !pw::GetNormalRect(hwnd, &normal)) return;
  pw::SetNormalRect(hwnd, SuggestDpiRect(normal, old_dpi, new_dpi, work_area(normal), false, MinTrackSize(hwnd)));
  it->second.restore_rescaled = true;
}

void SX11Backend::Impl::FollowWindowManager() {
  const bool had = wm;
  const ::Window had_check = wm_check;
  wm_check = ManagerCheckWindow();
  wm = wm_check != 0;
  wm_activates = wm && ManagerSupports(net_active_window);
  // What the program asked stays asked: a manager started again answers from its own records,
  // for the bound after its start. What waits on the one that went, none answers.
  if (had_check != wm_check) {
    const uint64_t now = pw::LayerTickCountMs();
    for (auto& [hwnd, w] : wins) w.requests.ManagerChanged(now);
  }
  // The work area is the manager's (its panels), the whole monitor without one.
  if (had != wm) ReadMonitors();
}

std::vector<HWND> SX11Backend::Impl::TopLevelHosts() const {
  // Popups (menus, tips, toasts) are override-redirect and short-lived: they are left alone.
  std::vector<HWND> out;
  for (const auto& [hwnd, w] : wins) {
    if (!w.override_redirect) out.push_back(hwnd);
  }
  return out;
}

}  // namespace SOUI
