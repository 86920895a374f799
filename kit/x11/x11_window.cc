// X11 windows: creation, mapping and the window-manager hints (title, icon, size, state, opacity).
#include "kit/x11/x11_backend_impl.h"

namespace SOUI {

void SX11Backend::Impl::SetTitle(const Win& w, HWND hwnd) {
  SetWindowNames(dpy, w.xid, net_wm_name, utf8_string, U8(pw::GetWindowTitle(hwnd)));
}

void SX11Backend::Impl::SetIcon(const Win& w) {
  CAutoRefPtr<IBitmap> image = w.icon ? BitmapFromIcon(w.icon) : CAutoRefPtr<IBitmap>();
  if (!image || !image->GetPixelBits()) return;
  const int iw = image->Width(), ih = image->Height();
  std::vector<long> data{iw, ih};
  data.reserve(2 + static_cast<size_t>(iw) * ih);
  const uint32_t* bits = image->GetPixelBits();
  for (int i = 0; i < iw * ih; ++i) {
    const uint32_t p = bits[i], a = p >> 24;
    uint32_t straight = 0;
    if (a == 255) {
      straight = p;
    } else if (a > 0) {
      auto un = [&](int shift) { return ((((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift; };
      straight = (a << 24) | un(16) | un(8) | un(0);
    }
    data.push_back(static_cast<long>(straight));
  }
  XChangeProperty(dpy, w.xid, net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

SIZE SX11Backend::Impl::MinTrackSize(HWND hwnd) {
  pw::MINMAXINFO info{};
  pw::SendMessageW(hwnd, pw::WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  return SIZE{std::max<LONG>(0, info.ptMinTrackSize.x), std::max<LONG>(0, info.ptMinTrackSize.y)};
}

void SX11Backend::Impl::SetMinSize(const Win& w, HWND hwnd, SIZE min) {
  XSizeHints* hints = XAllocSizeHints();
  RECT r{};
  pw::GetWindowRect(hwnd, &r);
  hints->flags = PPosition | PSize;
  hints->x = r.left;
  hints->y = r.top;
  hints->width = r.right - r.left;
  hints->height = r.bottom - r.top;
  if (min.cx > 0 || min.cy > 0) {
    hints->flags |= PMinSize;
    hints->min_width = std::max<int>(1, min.cx);
    hints->min_height = std::max<int>(1, min.cy);
  }
  XSetWMNormalHints(dpy, w.xid, hints);
  XFree(hints);
}

SX11Backend::Impl::Win* SX11Backend::Impl::Create(HWND hwnd) {
  auto it = wins.find(hwnd);
  if (it != wins.end() && it->second.xid) return &it->second;
  const auto style = static_cast<DWORD>(pw::GetWindowLongPtrW(hwnd, pw::GWL_STYLE));
  if ((style & pw::WS_CHILD) != 0) return nullptr;
  const auto ex = static_cast<DWORD>(pw::GetWindowLongPtrW(hwnd, pw::GWL_EXSTYLE));
  Win& w = wins[hwnd];
  w.argb = (ex & pw::WS_EX_LAYERED) != 0 && argb_visual != nullptr;
  // Popups, menus, tool tips and toasts never activate: the window manager leaves them be.
  w.override_redirect = (ex & pw::WS_EX_NOACTIVATE) != 0;
  RECT r{};
  pw::GetWindowRect(hwnd, &r);
  const int width = std::max<int>(1, r.right - r.left), height = std::max<int>(1, r.bottom - r.top);
  XSetWindowAttributes attrs{};
  unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask | CWOverrideRedirect;
  attrs.background_pixmap = 0;
  attrs.border_pixel = 0;
  attrs.override_redirect = w.override_redirect ? True : False;
  attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                     KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask | PropertyChangeMask;
  int depth = DefaultDepth(dpy, screen);
  Visual* visual = DefaultVisual(dpy, screen);
  if (w.argb) {
    mask |= CWColormap;
    attrs.colormap = argb_colormap;
    depth = 32;
    visual = argb_visual;
  }
  w.xid = XCreateWindow(dpy, root, r.left, r.top, width, height, 0, depth, InputOutput, visual, mask, &attrs);
  w.server_rect = RECT{r.left, r.top, r.left + width, r.top + height};
  by_xid[w.xid] = hwnd;
  w.gc = XCreateGC(dpy, w.xid, 0, nullptr);

  Atom protocols[] = {wm_delete, net_wm_ping, wm_take_focus};
  XSetWMProtocols(dpy, w.xid, protocols, 3);
  SetInputHint(w, pw::IsWindowEnabled(hwnd) != 0);
  MotifHints motif{2, 0, 0, 0, 0};  // decorations given, none: every host draws its caption
  XChangeProperty(dpy, w.xid, motif_hints, motif_hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&motif),
                  5);
  std::string cls = U8(pw::GetWindowClass(hwnd));
  std::string class_hint = "brevalo";
  class_hint.push_back('\0');
  class_hint += cls.empty() ? std::string("Brevalo") : cls;
  XChangeProperty(dpy, w.xid, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(class_hint.data()), static_cast<int>(class_hint.size()) + 1);
  long pid = static_cast<long>(getpid());
  XChangeProperty(dpy, w.xid, net_wm_pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  std::vector<Atom> states;
  if ((ex & pw::WS_EX_TOPMOST) != 0) states.push_back(net_state_above);
  if ((ex & pw::WS_EX_TOOLWINDOW) != 0) states.push_back(net_state_skip_taskbar);
  if (!states.empty()) {
    XChangeProperty(dpy, w.xid, net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
  }
  if (HWND owner_hwnd = pw::GetWindow(hwnd, pw::GW_OWNER)) {
    auto o = wins.find(owner_hwnd);
    if (o != wins.end() && o->second.xid) XSetTransientForHint(dpy, w.xid, o->second.xid);
  }
  SetTitle(w, hwnd);
  SetIcon(w);
  SetMinSize(w, hwnd, MinTrackSize(hwnd));
  SetOpacity(w);
  return &w;
}

void SX11Backend::Impl::SetInputHint(const Win& w, bool input) {
  // A disabled window is not given the keyboard by the manager; it asks us (WM_TAKE_FOCUS),
  // and the keyboard goes to its modal dialog.
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = input ? True : False;
  XSetWMHints(dpy, w.xid, &hints);
}

void SX11Backend::Impl::RaiseOwned(HWND hwnd) {
  std::vector<std::pair<::Window, HWND>> owned;
  for (const auto& [other, w] : wins) {
    if (w.xid && w.mapped && !w.override_redirect && pw::GetWindow(other, pw::GW_OWNER) == hwnd)
      owned.emplace_back(w.xid, other);
  }
  std::sort(owned.begin(), owned.end());  // ids grow: the oldest first, the newest on top
  for (const auto& [xid, other] : owned) {
    XRaiseWindow(dpy, xid);
    RaiseOwned(other);
  }
}

void SX11Backend::Impl::TakeFocus(HWND hwnd, unsigned long time) {
  HWND to = hwnd;
  if (!pw::IsWindowEnabled(hwnd)) {
    to = EnabledPopup(hwnd);
    if (!to) return;
  }
  auto it = wins.find(to);
  if (it == wins.end() || !it->second.xid || !it->second.mapped) return;
  XSetInputFocus(dpy, it->second.xid, RevertToParent, time);
  if (time == CurrentTime) return;
  // Asked with its time, the focus is refused when another client took it after that time:
  // then no FocusOut comes to say the layer's foreground lost it, and a later activation of the
  // same window would change nothing. A window not viewable yet (BadMatch) asks again at its
  // MapNotify.
  g_x11_last_error = 0;
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  if (g_x11_last_error == BadMatch || by_xid.count(focus) != 0) return;
  // Not now: this runs inside the activation being followed.
  tasks->Post([this, hwnd] {
    if (pw::GetForegroundWindow() != hwnd) return;
    ::Window now = 0;
    int now_revert = 0;
    XGetInputFocus(dpy, &now, &now_revert);
    if (by_xid.count(now) == 0) pw::SetActiveWindow(nullptr);
  });
}

void SX11Backend::Impl::FocusMappedDialog(HWND hwnd, const Win& w) {
  // Our window has the keyboard (the dialog opened from it), so this one may take it at once;
  // the manager is asked as well, so that it treats the dialog as the active window.
  TakeFocus(hwnd, w.activated_at ? w.activated_at : CurrentTime);
  HWND owner = pw::GetWindow(hwnd, pw::GW_OWNER);
  if (!wm_activates || !owner || pw::IsWindowEnabled(owner)) return;
  // The requester's active window: the nearest shown one up the owner chain (the mask or the
  // main window the dialog was opened from).
  ::Window active = 0;
  for (HWND o = owner; o && !active; o = pw::GetWindow(o, pw::GW_OWNER)) {
    auto it = wins.find(o);
    if (it != wins.end() && it->second.xid && it->second.mapped) active = it->second.xid;
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w.xid;
  e.xclient.message_type = net_active_window;
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // an application's request
  e.xclient.data.l[1] = static_cast<long>(user_time);
  e.xclient.data.l[2] = static_cast<long>(active);
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void SX11Backend::Impl::SetOpacity(const Win& w) {
  if (w.alpha == 0xFF) {
    XDeleteProperty(dpy, w.xid, net_wm_opacity);
    return;
  }
  unsigned long value = static_cast<unsigned long>(w.alpha) * 0x01010101UL;
  XChangeProperty(dpy, w.xid, net_wm_opacity, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
}

void SX11Backend::Impl::Map(HWND hwnd, Win& w) {
  if (w.mapped) return;
  if (w.dpi != 0 && w.dpi != dpi) {
    // Hidden through a scale change: it takes the scale in force before it shows. The host's
    // resize may map it already, or end it.
    TellDpi(hwnd);
    auto it = wins.find(hwnd);
    if (it == wins.end() || it->second.mapped || !it->second.xid) return;
  }
  RECT r{};
  pw::GetWindowRect(hwnd, &r);
  AskGeometry(w, r);
  XMapRaised(dpy, w.xid);
  w.mapped = true;
}

void SX11Backend::Impl::AskGeometry(Win& w, RECT r, bool users) {
  r.right = std::max<LONG>(r.right, r.left + 1);
  r.bottom = std::max<LONG>(r.bottom, r.top + 1);
  // The windows it owns (a question's mask) are asked around it: what they lose first, before
  // the manager gives the window less, and what they gain after it has given the window more.
  const HWND hwnd = w.override_redirect ? nullptr : HwndOf(w);
  if (hwnd) TellOwnedWindows(hwnd);
  XMoveResizeWindow(dpy, w.xid, r.left, r.top, static_cast<unsigned int>(r.right - r.left),
                    static_cast<unsigned int>(r.bottom - r.top));
  // Remembered with or without a manager: the server's notices of the layer's own requests,
  // read late, are told from another client's resize by it. Override-redirect windows no one
  // else sizes.
  if (w.override_redirect) return;
  const bool changes = wm || w.server_rect != r;
  w.server_rect = r;
  if (changes) {
    w.asked_rect = r;
    w.requests.Asked(r, pw::LayerTickCountMs(), users);
    if (!size_timer && pw::SetTimer(drain_hwnd, kSizeRequestTimer, kSizeRequestTickMs, nullptr) != 0) size_timer = true;
  }
  if (hwnd) TellOwnedWindows(hwnd);
}

void SX11Backend::Impl::Unmap(Win& w) {
  if (!w.mapped) return;
  XUnmapWindow(dpy, w.xid);
  w.mapped = false;
}

void SX11Backend::Impl::SendNetState(const Win& w, bool add, Atom a, Atom b) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w.xid;
  e.xclient.message_type = net_wm_state;
  e.xclient.format = 32;
  e.xclient.data.l[0] = add ? 1 : 0;
  e.xclient.data.l[1] = static_cast<long>(a);
  e.xclient.data.l[2] = static_cast<long>(b);
  e.xclient.data.l[3] = 1;
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void SX11Backend::Impl::Iconify(Win& w) {
  if (!wm) {
    Unmap(w);  // no window manager to keep an icon: the layer just hides it
    return;
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w.xid;
  e.xclient.message_type = wm_change_state;
  e.xclient.format = 32;
  e.xclient.data.l[0] = IconicState;
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

namespace {

// Runs `change` on the layer with the window marked as following the server, so that the
// messages it sends are not asked of the server again. The window may go away meanwhile.
template <class Change>
void Following(std::map<HWND, SX11Backend::Impl::Win>& wins, HWND hwnd, Change change) {
  wins[hwnd].following = true;
  change();
  if (auto it = wins.find(hwnd); it != wins.end()) it->second.following = false;
}

}  // namespace

void SX11Backend::Impl::FollowGeometry(HWND hwnd, Win& w) {
  ::Window root_return = 0, child = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (pw::IsIconic(hwnd) || !XGetGeometry(dpy, w.xid, &root_return, &x, &y, &width, &height, &border, &depth) ||
      !XTranslateCoordinates(dpy, w.xid, root, 0, 0, &x, &y, &child)) {
    return;
  }
  RECT r{};
  pw::GetWindowRect(hwnd, &r);
  if (r.left == x && r.top == y && r.right - r.left == static_cast<int>(width) &&
      r.bottom - r.top == static_cast<int>(height)) {
    return;
  }
  Following(wins, hwnd, [&] {
    pw::SetWindowPos(hwnd, nullptr, x, y, static_cast<int>(width), static_cast<int>(height),
                     pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  });
}

void SX11Backend::Impl::FollowNetState(HWND hwnd, Win& w) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  bool max_v = false, max_h = false, hidden = false;
  if (XGetWindowProperty(dpy, w.xid, net_wm_state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      max_v |= atoms[i] == net_state_max_v;
      max_h |= atoms[i] == net_state_max_h;
      hidden |= atoms[i] == net_state_hidden;
    }
  }
  if (data) XFree(data);
  const bool max = max_v && max_h;
  // Maximised or restored by the manager itself (its button, a pager, a drag off the maximised
  // state): the user's resize, which may give back a rectangle the program once asked.
  if (max != static_cast<bool>(pw::IsZoomed(hwnd))) w.requests.UserSized();
  // A restore that asks the manager for the rescaled size (Follow) takes what it gives then.
  const bool asks_rescaled = w.restore_rescaled && !max;
  bool changed = false;
  Following(wins, hwnd, [&] {
    if (hidden != static_cast<bool>(pw::IsIconic(hwnd))) {
      pw::ShowWindow(hwnd, hidden ? pw::SW_MINIMIZE : pw::SW_RESTORE);
      changed = true;
    }
    if (hidden || !pw::IsWindow(hwnd) || max == static_cast<bool>(pw::IsZoomed(hwnd))) return;
    RECT before{}, now{};
    pw::GetWindowRect(hwnd, &before);
    pw::ShowWindow(hwnd, max ? pw::SW_SHOWMAXIMIZED : pw::SW_RESTORE);
    pw::GetWindowRect(hwnd, &now);
    // Maximized at the size it had: the host still hears of the new state.
    if (max && before == now) {
      pw::SendMessageW(
          hwnd, pw::WM_SIZE, pw::SIZE_MAXIMIZED,
          pw::MAKELPARAM(static_cast<uint16_t>(now.right - now.left), static_cast<uint16_t>(now.bottom - now.top)));
    }
    changed = true;
  });
  // The layer's idea of the new state's rectangle gives way to the manager's.
  if (auto it = wins.find(hwnd); changed && !asks_rescaled && it != wins.end() && it->second.xid)
    FollowGeometry(hwnd, it->second);
}

void SX11Backend::Impl::Follow(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case pw::WM_CREATE: {
      // The scale the host starts at; a later change reaches it shown, or when it shows.
      const auto* cs = reinterpret_cast<const pw::CREATESTRUCTW*>(lparam);
      if (cs && (cs->style & pw::WS_CHILD) == 0 && cs->hwndParent != pw::HWND_MESSAGE) wins[hwnd].dpi = dpi;
      break;
    }
    case pw::WM_SHOWWINDOW: {
      if (wparam) {
        Win* w = Create(hwnd);
        if (w && !pw::IsIconic(hwnd)) Map(hwnd, *w);
      } else if (auto it = wins.find(hwnd); it != wins.end()) {
        Unmap(it->second);
        // No present follows for a window that is gone: the map must drop it now.
        if (!widget_map_path.empty()) WriteWidgetMap();
      }
      break;
    }
    case pw::WM_SIZE:
    case pw::WM_MOVE: {
      auto it = wins.find(hwnd);
      if (it == wins.end() || !it->second.xid) break;
      Win& w = it->second;
      if (msg == pw::WM_SIZE && wparam == pw::SIZE_MINIMIZED) {
        if (!w.following) Iconify(w);
        break;
      }
      const bool max = msg == pw::WM_SIZE ? wparam == pw::SIZE_MAXIMIZED : w.maximized;
      const bool state_changed = max != w.maximized;
      w.maximized = max;
      const bool ask_rescaled = wm && state_changed && !max && w.restore_rescaled;
      if (state_changed) w.restore_rescaled = false;
      auto put_rect = [&] {
        RECT r{};
        pw::GetWindowRect(hwnd, &r);
        AskGeometry(w, r, moving && moving->hwnd == hwnd);
      };
      if (ask_rescaled) {
        // Restored after a scale change made while maximised: the manager restores the size it
        // kept (asked here unless it restored the window itself), then is asked for the
        // rescaled one.
        if (!w.following) SendNetState(w, false, net_state_max_v, net_state_max_h);
        put_rect();
      } else if (w.following || w.rescaling) {
        // The server holds this geometry already, or is asked once the rescale ends.
      } else if (wm && state_changed) {
        // The manager maximizes into its work area and restores the size it kept; what it
        // gives comes back as ConfigureNotify. A size asked for as well would fight it.
        SendNetState(w, max, net_state_max_v, net_state_max_h);
      } else {
        put_rect();
      }
      if (!w.rescaling && pw::IsWindowVisible(hwnd) && !pw::IsIconic(hwnd)) Map(hwnd, w);
      // Mapping may take a new scale first, which may end the window.
      if (auto moved = wins.find(hwnd); moved != wins.end()) ComposeMoved(hwnd, moved->second);
      break;
    }
    case pw::WM_SETICON: {
      Win& w = wins[hwnd];
      const bool big = wparam == 1;
      if (big || !w.big_icon) {  // the big icon wins: the window manager scales it
        w.icon = reinterpret_cast<sarnovel::platform::HICON>(lparam);
        w.big_icon = big;
        if (w.xid) SetIcon(w);
      }
      break;
    }
    case pw::WM_SETTEXT:
      if (auto it = wins.find(hwnd); it != wins.end() && it->second.xid) SetTitle(it->second, hwnd);
      break;
    case pw::WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == pw::SC_MOVE) StartMove(hwnd, 0);
      if ((wparam & 0xFFF0) == pw::SC_SIZE && (wparam & 0xF) >= pw::WMSZ_LEFT && (wparam & 0xF) <= pw::WMSZ_BOTTOMRIGHT)
        StartMove(hwnd, static_cast<int>(wparam & 0xF));
      break;
    case pw::WM_ACTIVATE:
      if (pw::LOWORD(static_cast<uintptr_t>(wparam)) != pw::WA_INACTIVE) {
        const unsigned long now = ServerTime();
        wins[hwnd].activated_at = now;
        auto it = wins.find(hwnd);
        if (it != wins.end() && it->second.mapped) {
          // Owned windows stay above their owner: a window brought up while its modal dialog
          // runs (a second start) does not cover the dialog, which keeps the keyboard.
          XRaiseWindow(dpy, it->second.xid);
          RaiseOwned(hwnd);
          TakeFocus(hwnd, now);
          if (!pw::IsWindowEnabled(hwnd)) {
            if (HWND popup = EnabledPopup(hwnd))
              pw::PostMessageW(drain_hwnd, kActivateMessage, 0, reinterpret_cast<LPARAM>(popup));
          }
        }
      }
      break;
    case pw::WM_ENABLE:
      if (auto it = wins.find(hwnd); it != wins.end() && it->second.xid) SetInputHint(it->second, wparam != 0);
      // The map names the widgets of a disabled window as disabled; no present may follow.
      if (!widget_map_path.empty()) WriteWidgetMap();
      break;
    default:
      return;
  }
  AfterRequests();
}

void SX11Backend::Impl::Destroy(HWND hwnd) {
  auto it = wins.find(hwnd);
  if (it == wins.end()) return;
  Win& w = it->second;
  DropShm(w);
  if (w.image) w.image->Release();
  if (w.gc) XFreeGC(dpy, w.gc);
  if (w.xid) {
    by_xid.erase(w.xid);
    XDestroyWindow(dpy, w.xid);
  }
  wins.erase(it);
  AfterRequests();
}

}  // namespace SOUI
