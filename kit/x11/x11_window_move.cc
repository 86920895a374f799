// Moving a window with the pointer on WM_SYSCOMMAND SC_MOVE, as a caption drag does.
#include "kit/x11/x11_backend_impl.h"

namespace SOUI {

namespace {
constexpr long kNetMoveResizeMove = 8;  // _NET_WM_MOVERESIZE_MOVE
constexpr long kSourceApplication = 1;
}  // namespace

void SX11Backend::Impl::StartMove(HWND hwnd) {
  auto it = wins.find(hwnd);
  if (it == wins.end() || !it->second.xid || !it->second.mapped || moving) return;
  Win& w = it->second;
  ::Window root_return = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  // The press that asked for the move may be over already: then there is nothing to follow.
  if (!XQueryPointer(dpy, w.xid, &root_return, &child, &root_x, &root_y, &x, &y, &mask) || !(mask & Button1Mask))
    return;
  if (wm && !w.override_redirect) {
    // The manager moves it and takes the release; the press's own grab must end first.
    XUngrabPointer(dpy, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w.xid;
    e.xclient.message_type = Intern("_NET_WM_MOVERESIZE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = root_x;
    e.xclient.data.l[1] = root_y;
    e.xclient.data.l[2] = kNetMoveResizeMove;
    e.xclient.data.l[3] = Button1;
    e.xclient.data.l[4] = kSourceApplication;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    // The window never hears the release: it hears it now, as the move has taken the button.
    pw::SetInputKeyDown(pw::VK_LBUTTON, false);
    pw::PostMessageW(hwnd, pw::WM_LBUTTONUP, 0, PackPoint(x, y));
    return;
  }
  Moving m;
  m.hwnd = hwnd;
  m.pointer_x = root_x;
  m.pointer_y = root_y;
  pw::GetWindowRect(hwnd, &m.start);
  moving = m;
}

bool SX11Backend::Impl::OnMoveEvent(XEvent& e) {
  const Moving m = *moving;
  auto it = wins.find(m.hwnd);
  if (it == wins.end() || !pw::IsWindow(m.hwnd)) {
    moving.reset();
    return false;
  }
  if (e.xany.window != it->second.xid) return false;
  if (e.type == MotionNotify) {
    while (XCheckTypedWindowEvent(dpy, e.xany.window, MotionNotify, &e)) {
    }
    pw::SetInputCursorPos({e.xmotion.x_root, e.xmotion.y_root});
    pw::SetWindowPos(m.hwnd, nullptr, m.start.left + e.xmotion.x_root - m.pointer_x,
                     m.start.top + e.xmotion.y_root - m.pointer_y, 0, 0,
                     pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    return true;
  }
  if (e.type == ButtonRelease && e.xbutton.button == Button1) {
    // The move ends; the window hears the release its press was waiting for.
    moving.reset();
    OnButton(m.hwnd, it->second, e.xbutton, false);
    return true;
  }
  return false;
}

}  // namespace SOUI
