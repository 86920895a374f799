// X11 input: events translated into window messages (buttons, keys, motion, configure, close).
#include "kit/host/host_backend.h"
#include "kit/x11/x11_backend_impl.h"

namespace SOUI {

WPARAM SX11Backend::Impl::KeyFlags(unsigned int state) {
  WPARAM mk = 0;
  if (state & Button1Mask) mk |= kMkLButton;
  if (state & Button2Mask) mk |= kMkMButton;
  if (state & Button3Mask) mk |= kMkRButton;
  if (state & ShiftMask) mk |= kMkShift;
  if (state & ControlMask) mk |= kMkControl;
  return mk;
}

HWND SX11Backend::Impl::MouseTarget(HWND hit, int root_x, int root_y, int* x, int* y) {
  HWND capture = pw::GetCapture();
  HWND target = capture && pw::IsWindow(capture) ? capture : hit;
  POINT pt{root_x, root_y};
  pw::ScreenToClient(target, &pt);
  *x = pt.x;
  *y = pt.y;
  return target;
}

HWND SX11Backend::Impl::EnabledPopup(HWND hwnd) const {
  // The newest shown window owned by `hwnd` that takes input, looked for through owned windows
  // that do not (a dialog is owned by the mask laid over its owner).
  HWND found = nullptr;
  ::Window newest = 0;
  for (const auto& [other, w] : wins) {
    if (!w.xid || !w.mapped || w.override_redirect || pw::GetWindow(other, pw::GW_OWNER) != hwnd) continue;
    HWND candidate = pw::IsWindowEnabled(other) ? other : EnabledPopup(other);
    if (candidate && w.xid > newest) {
      newest = w.xid;
      found = candidate;
    }
  }
  return found;
}

bool SX11Backend::Impl::RefuseInput(HWND hwnd, const XEvent& e) {
  if (pw::IsWindowEnabled(hwnd)) return false;
  // A disabled window takes no input; a press on it brings up the window that disabled it.
  if (e.type == ButtonPress) {
    if (HWND popup = EnabledPopup(hwnd)) {
      if (pw::GetForegroundWindow() != popup)
        pw::SetForegroundWindow(popup);
      else
        RaiseOwned(hwnd);
    }
  }
  return true;
}

void SX11Backend::Impl::OnButton(HWND hwnd, Win& w, const XButtonEvent& e, bool press) {
  pw::SetInputCursorPos({e.x_root, e.y_root});
  if (e.button == 4 || e.button == 5) {
    if (!press) return;
    const int delta = e.button == 4 ? 120 : -120;
    HWND target = pw::GetCapture() ? pw::GetCapture() : hwnd;
    pw::PostMessageW(
        target, pw::WM_MOUSEWHEEL,
        pw::MAKEWPARAM(static_cast<uint16_t>(KeyFlags(e.state)), static_cast<uint16_t>(static_cast<int16_t>(delta))),
        PackPoint(e.x_root, e.y_root));
    return;
  }
  static constexpr struct {
    UINT down, up, dbl;
    int vk;
    WPARAM mk;
  } kButtons[] = {{pw::WM_LBUTTONDOWN, pw::WM_LBUTTONUP, pw::WM_LBUTTONDBLCLK, pw::VK_LBUTTON, kMkLButton},
                  {pw::WM_MBUTTONDOWN, pw::WM_MBUTTONUP, pw::WM_MBUTTONDOWN, pw::VK_MBUTTON, kMkMButton},
                  {pw::WM_RBUTTONDOWN, pw::WM_RBUTTONUP, pw::WM_RBUTTONDBLCLK, pw::VK_RBUTTON, kMkRButton}};
  if (e.button < 1 || e.button > 3) return;
  const auto& b = kButtons[e.button - 1];
  pw::SetInputKeyDown(b.vk, press);
  WPARAM mk = KeyFlags(e.state);
  mk = press ? (mk | b.mk) : (mk & ~b.mk);
  int x = 0, y = 0;
  HWND target = MouseTarget(hwnd, e.x_root, e.y_root, &x, &y);
  if (!pw::IsWindowEnabled(target)) return;
  UINT msg = press ? b.down : b.up;
  if (press) {
    // X reports no double click: a second press soon enough and near enough is one.
    LastPress& last = last_press;
    const bool dbl = last.xid == w.xid && last.button == static_cast<int>(e.button) &&
                     e.time - last.time <= kDoubleClickMs && std::abs(e.x_root - last.x) <= kDoubleClickDistance &&
                     std::abs(e.y_root - last.y) <= kDoubleClickDistance;
    if (dbl) {
      msg = b.dbl;
      last = {};
    } else {
      last = {w.xid, e.time, static_cast<int>(e.button), e.x_root, e.y_root};
    }
    const auto ex = static_cast<DWORD>(pw::GetWindowLongPtrW(hwnd, pw::GWL_EXSTYLE));
    if ((ex & pw::WS_EX_NOACTIVATE) == 0 && pw::GetForegroundWindow() != hwnd) {
      // A running menu sees the press first and ends as a click elsewhere ends it; activating
      // now would end it as if another window had taken the foreground. The activation waits
      // behind the press.
      if (IsAnyMenuRunning()) {
        pw::PostMessageW(target, msg, mk, PackPoint(x, y));
        pw::PostMessageW(drain_hwnd, kActivateMessage, 0, reinterpret_cast<LPARAM>(hwnd));
        return;
      }
      pw::SetForegroundWindow(hwnd);
    }
  }
  pw::PostMessageW(target, msg, mk, PackPoint(x, y));
}

void SX11Backend::Impl::FollowModifiers(unsigned int state, int except_vk) {
  // The server's word with every key and button: a modifier's release the layer never saw (the
  // manager's Alt+Tab holds the keyboard until Alt goes up) would leave it down for good, and
  // every accelerator that asks for no modifier (a dialog's Escape) would be refused.
  static constexpr struct {
    unsigned int mask;
    int vk;
  } kModifiers[] = {{ShiftMask, pw::VK_SHIFT}, {ControlMask, pw::VK_CONTROL}, {Mod1Mask, pw::VK_MENU}};
  for (const auto& m : kModifiers) {
    if (m.vk != except_vk) PostKeyState(m.vk, (state & m.mask) != 0);
  }
}

void SX11Backend::Impl::PostKeyState(int vk, bool down) {
  auto [it, added] = keys_posted.try_emplace(vk, !down);
  if (!added && it->second == down) return;
  it->second = down;
  pw::PostMessageW(drain_hwnd, kKeyStateMessage, static_cast<WPARAM>(vk), down ? 1 : 0);
}

int SX11Backend::Impl::FollowKey(XKeyEvent& e, bool press, KeyText* text) {
  text->length = XLookupString(&e, text->bytes, sizeof(text->bytes), &text->keysym, nullptr);
  const int vk = x11::VirtualKeyFromKeysym(text->keysym);
  FollowModifiers(e.state, vk);
  if (vk) PostKeyState(vk, press);
  return vk;
}

void SX11Backend::Impl::OnKey(HWND hwnd, const XKeyEvent& e, int vk, const KeyText& key, bool press) {
  const LPARAM info = 1 | (static_cast<LPARAM>(e.keycode & 0xFF) << 16) | (press ? 0 : (LPARAM{3} << 30));
  if (vk) pw::PostMessageW(hwnd, press ? pw::WM_KEYDOWN : pw::WM_KEYUP, static_cast<WPARAM>(vk), info);
  if (!press) return;
  for (char16_t c : x11::CharsFromKey(key.keysym, key.bytes, key.length)) pw::PostMessageW(hwnd, pw::WM_CHAR, c, info);
}

void SX11Backend::Impl::OnConfigure(HWND hwnd, Win& w, XConfigureEvent e) {
  // The override-redirect windows are the layer's alone. Every other one may be sized behind
  // its back: by the manager, the user through the manager, or another client with none.
  if (w.override_redirect) return;
  // An interactive resize sends a stream of them, and a busy manager answers several requests
  // at once: each is weighed in the server's order, and the window takes the latest that tells
  // its size. An answer to a request the layer has made since is not one (SizeRequests): the
  // next display change would scale that stale size again.
  std::optional<RECT> taken;
  bool ask_again = false;
  bool follow_server = false;
  const uint64_t now = pw::LayerTickCountMs();
  std::optional<POINT> inside;  // where a real event's window stands now, asked once
  for (;;) {
    POINT at{e.x, e.y};
    if (!e.send_event) {
      // A real event is the server's: under a manager the window sized inside its frame, and a
      // resize that does not move comes with no synthetic one. Its size is news; its position
      // is the frame's, read as the window stands now. A window the server does not show yet
      // may stand in a frame the manager has made and not placed: its place then is not the
      // window's, and a manager that places it where it asked says nothing more. It keeps the
      // place it has until the server shows it (FollowPlace).
      if (!inside) {
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy, w.xid, &attrs)) return;
        if (attrs.map_state == IsViewable) {
          int x = 0, y = 0;
          ::Window child = 0;
          if (!XTranslateCoordinates(dpy, w.xid, root, 0, 0, &x, &y, &child)) return;
          inside = POINT{x, y};
        } else {
          RECT kept{};
          pw::GetWindowRect(hwnd, &kept);
          inside = POINT{kept.left, kept.top};
          w.place_unknown = true;
        }
      }
      at = *inside;
    }
    const RECT r{at.x, at.y, at.x + e.width, at.y + e.height};
    if (!e.send_event) w.server_rect = r;
    switch (w.requests.Configured(r, e.send_event != 0, now)) {
      case SizeRequests::Verdict::kTaken:
        taken = r;
        ask_again = false;
        follow_server = false;
        break;
      case SizeRequests::Verdict::kKept:
        break;
      case SizeRequests::Verdict::kAskAgain:
        ask_again = true;
        follow_server = false;
        break;
      case SizeRequests::Verdict::kFollowServer:
        follow_server = true;
        break;
    }
    XEvent next;
    if (!XCheckTypedWindowEvent(dpy, w.xid, ConfigureNotify, &next)) break;
    e = next.xconfigure;
  }
  if (taken) TakeRect(hwnd, *taken);
  // A late answer left the server at a size the program no longer wants.
  if (auto it = wins.find(hwnd); ask_again && it != wins.end() && it->second.xid) {
    RECT r{};
    pw::GetWindowRect(hwnd, &r);
    AskGeometry(it->second, r);
  } else if (follow_server) {
    // A repeat of the manager's, or the user's move back to a place once asked.
    FollowServersPlace(hwnd);
  }
  // Every notice, changed or not: the windows it owns lie where the window now stands, in this
  // pass, not behind the paints the change queued.
  if (pw::IsWindow(hwnd)) TellOwnedWindows(hwnd);
}

void SX11Backend::Impl::FollowPlace(HWND hwnd, Win& w) {
  // Shown now: the manager has put the frame where it places the window. Its size stays the
  // layer's, which the requests answer.
  w.place_unknown = false;
  int x = 0, y = 0;
  ::Window child = 0;
  if (!XTranslateCoordinates(dpy, w.xid, root, 0, 0, &x, &y, &child)) return;
  RECT r{};
  pw::GetWindowRect(hwnd, &r);
  if (r.left == x && r.top == y) return;
  TakeRect(hwnd, RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)});
  if (pw::IsWindow(hwnd)) TellOwnedWindows(hwnd);
}

bool SX11Backend::Impl::FollowServersPlace(HWND hwnd) {
  // Where the server shows the window is its place. A size the server holds other than the
  // layer's is told by its own real notice, which the requests weigh; a window not shown has no
  // place to tell.
  auto it = wins.find(hwnd);
  if (it == wins.end() || !it->second.xid || pw::IsIconic(hwnd)) return false;
  XWindowAttributes attrs{};
  int x = 0, y = 0;
  ::Window child = 0;
  if (!XGetWindowAttributes(dpy, it->second.xid, &attrs) || attrs.map_state != IsViewable ||
      !XTranslateCoordinates(dpy, it->second.xid, root, 0, 0, &x, &y, &child)) {
    return false;
  }
  RECT r{};
  pw::GetWindowRect(hwnd, &r);
  if (attrs.width != r.right - r.left || attrs.height != r.bottom - r.top || (r.left == x && r.top == y)) return false;
  it->second.server_rect = RECT{x, y, x + attrs.width, y + attrs.height};
  TakeRect(hwnd, it->second.server_rect);
  return true;
}

void SX11Backend::Impl::TakeRect(HWND hwnd, const RECT& r) {
  if (pw::IsIconic(hwnd)) return;  // taken from the server when the window is restored
  RECT now{};
  pw::GetWindowRect(hwnd, &now);
  if (now == r) return;
  wins[hwnd].following = true;
  pw::SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  if (auto it = wins.find(hwnd); it != wins.end()) it->second.following = false;
}

void SX11Backend::Impl::ExpireSizeRequests() {
  // The bound runs to the moment every event the server sent has been read: an answer still
  // queued behind a busy UI thread is weighed first.
  if (XPending(dpy) > 0) owner->Drain();
  const uint64_t now = pw::LayerTickCountMs();
  std::vector<std::pair<HWND, SizeRequests::Expiry>> expired;
  bool pending = false;
  for (auto& [hwnd, w] : wins) {
    if (auto expiry = w.requests.Expire(now)) expired.emplace_back(hwnd, *expiry);
    pending |= w.requests.Pending();
  }
  if (!pending) {
    pw::KillTimer(drain_hwnd, kSizeRequestTimer);
    size_timer = false;
  }
  for (const auto& [hwnd, expiry] : expired) {
    if (wins.count(hwnd) == 0) continue;
    if (expiry.verdict == SizeRequests::Verdict::kTaken) {
      TakeRect(hwnd, expiry.rect);
    } else if (FollowServersPlace(hwnd) && pw::IsWindow(hwnd)) {
      TellOwnedWindows(hwnd);
    }
  }
  AfterRequests();
}

void SX11Backend::Impl::OnFocusIn(HWND hwnd, const Win& w, const XFocusChangeEvent& e) {
  if (w.override_redirect || e.mode != NotifyNormal || pw::GetForegroundWindow() == hwnd ||
      !pw::IsWindowVisible(hwnd)) {
    return;
  }
  // Focus events are read after the focus changes the layer itself asked for. One that is no
  // longer true (two windows activated together, the first one's FocusIn read after the second
  // took the focus) would take the foreground back, whose XSetInputFocus makes the other's
  // FocusIn stale in turn, for ever. Only the window holding the focus now becomes the
  // foreground; a pointer-root focus merely passing through the window does not either.
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  if (focus == w.xid) pw::SetForegroundWindow(hwnd);
}

void SX11Backend::Impl::OnFocusOut(HWND hwnd, const Win& w, const XFocusChangeEvent& e) {
  if (w.override_redirect || e.mode != NotifyNormal || e.detail == NotifyInferior || e.detail == NotifyPointer ||
      pw::GetForegroundWindow() != hwnd) {
    return;
  }
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  if (by_xid.count(focus) != 0) return;  // one of ours: its FocusIn makes it the foreground
  // Another program's window (or none) has the keyboard: the layer has no active window, so
  // what waits on the foreground (menus, drop-downs) ends.
  pw::SetActiveWindow(nullptr);
}

void SX11Backend::Impl::Handle(XEvent& e) {
  for (auto& filter : filters) {
    if (filter(&e)) return;
  }
  if (moving && OnMoveEvent(e)) return;
  if (pending_move && OnPendingMoveEvent(e)) return;
  if (OnCompositorEvent(e)) return;
  if (randr_event_base >= 0 && e.type == randr_event_base + RRScreenChangeNotify) {
    XRRUpdateConfiguration(&e);
    ReadMonitors();
    return;
  }
  auto found = by_xid.find(e.xany.window);
  if (found == by_xid.end()) return;
  HWND hwnd = found->second;
  Win& w = wins[hwnd];
  if (e.type == shm_completion) {
    w.shm_pending = false;
    return;
  }
  switch (e.type) {
    case Expose:
      if (w.place_unknown) {
        FollowPlace(hwnd, w);
        auto it = wins.find(hwnd);
        if (it == wins.end()) break;
      }
      Put(w, RECT{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height});
      // Shown again with nothing of ours changed: a manager started late took the window into
      // its frame (unmapped and mapped it there) and showed the frame only after our MapNotify.
      if (!widget_map_path.empty() && e.xexpose.count == 0) WriteWidgetMap();
      break;
    case ButtonPress:
    case ButtonRelease:
      user_time = e.xbutton.time;
      FollowModifiers(e.xbutton.state, 0);
      if (pw::GetCapture() == nullptr && RefuseInput(hwnd, e)) break;
      OnButton(hwnd, w, e.xbutton, e.type == ButtonPress);
      break;
    case MotionNotify: {
      while (XCheckTypedWindowEvent(dpy, e.xany.window, MotionNotify, &e)) {
      }
      pw::SetInputCursorPos({e.xmotion.x_root, e.xmotion.y_root});
      int x = 0, y = 0;
      HWND target = MouseTarget(hwnd, e.xmotion.x_root, e.xmotion.y_root, &x, &y);
      if (pw::IsWindowEnabled(target))
        pw::PostMessageW(target, pw::WM_MOUSEMOVE, KeyFlags(e.xmotion.state), PackPoint(x, y));
      break;
    }
    case LeaveNotify:
      // Where the pointer went: no motion reaches this program once it is over another window.
      if (e.xcrossing.mode == NotifyNormal) pw::SetInputCursorPos({e.xcrossing.x_root, e.xcrossing.y_root});
      if (e.xcrossing.mode == NotifyNormal) pw::PostMessageW(hwnd, pw::WM_MOUSELEAVE, 0, 0);
      break;
    case KeyPress:
    case KeyRelease: {
      user_time = e.xkey.time;
      // The keys' state follows also what a disabled window refuses: a release lost there would
      // leave its key down.
      KeyText key;
      const int vk = FollowKey(e.xkey, e.type == KeyPress, &key);
      if (RefuseInput(hwnd, e)) break;
      OnKey(hwnd, e.xkey, vk, key, e.type == KeyPress);
      break;
    }
    case FocusIn:
      OnFocusIn(hwnd, w, e.xfocus);
      break;
    case FocusOut:
      OnFocusOut(hwnd, w, e.xfocus);
      break;
    case ConfigureNotify:
      OnConfigure(hwnd, w, e.xconfigure);
      break;
    case PropertyNotify:
      if (wm && !w.override_redirect && e.xproperty.atom == net_wm_state) FollowNetState(hwnd, w);
      break;
    case UnmapNotify:
      w.mapped = false;
      break;
    case MapNotify:
      w.mapped = true;
      // Activated before it could take the keyboard (a dialog is activated as it is shown).
      if (!w.override_redirect && pw::GetForegroundWindow() == hwnd) FocusMappedDialog(hwnd, w);
      // The map leaves out a window until the server shows it; a present may have come first.
      if (!widget_map_path.empty()) WriteWidgetMap();
      break;
    case ClientMessage:
      if (e.xclient.message_type == wm_protocols) {
        const auto what = static_cast<Atom>(e.xclient.data.l[0]);
        if (what == wm_delete) {
          // A window disabled by its modal dialog is not closed behind the dialog's back.
          if (pw::IsWindowEnabled(hwnd)) pw::PostMessageW(hwnd, pw::WM_CLOSE, 0, 0);
        } else if (what == wm_take_focus) {
          TakeFocus(hwnd, static_cast<Time>(e.xclient.data.l[1]));
        } else if (what == net_wm_ping) {
          e.xclient.window = root;
          XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace SOUI
