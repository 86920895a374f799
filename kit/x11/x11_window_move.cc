// Moving and resizing a window with the pointer on WM_SYSCOMMAND SC_MOVE and SC_SIZE, as a
// caption drag and a drag at a window's edge ask.
#include "kit/x11/x11_backend_impl.h"

namespace SOUI {

namespace {
constexpr long kNetMoveResizeMove = 8;  // _NET_WM_MOVERESIZE_MOVE
constexpr long kSourceApplication = 1;

// _NET_WM_MOVERESIZE's direction for a WMSZ_* edge (1 left … 8 bottom right).
long NetDirection(int edge) {
  static constexpr long kDirections[] = {kNetMoveResizeMove, 7, 3, 1, 0, 2, 5, 6, 4};
  return edge >= 1 && edge <= 8 ? kDirections[edge] : kNetMoveResizeMove;
}

bool Drags(int edge, bool left_side, bool top_side) {
  if (left_side) return edge == pw::WMSZ_LEFT || edge == pw::WMSZ_TOPLEFT || edge == pw::WMSZ_BOTTOMLEFT;
  if (top_side) return edge == pw::WMSZ_TOP || edge == pw::WMSZ_TOPLEFT || edge == pw::WMSZ_TOPRIGHT;
  return false;
}

}  // namespace

void SX11Backend::Impl::StartMove(HWND hwnd, int edge) {
  auto it = wins.find(hwnd);
  if (it == wins.end() || !it->second.xid || !it->second.mapped || moving) return;
  Win& w = it->second;
  ::Window root_return = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  // The press that asked for the move may be over already: then there is nothing to follow.
  if (!XQueryPointer(dpy, w.xid, &root_return, &child, &root_x, &root_y, &x, &y, &mask) || !(mask & Button1Mask))
    return;
  // The drag counts from the press: the pointer may have travelled on while the press was
  // being handled.
  Moving m;
  m.hwnd = hwnd;
  m.edge = edge;
  m.pointer_x = root_x;
  m.pointer_y = root_y;
  if (last_press.xid == w.xid && last_press.button == Button1) {
    m.pointer_x = last_press.x;
    m.pointer_y = last_press.y;
  }
  if (wm && !w.override_redirect) {
    if (std::abs(root_x - m.pointer_x) > kDragDistance || std::abs(root_y - m.pointer_y) > kDragDistance) {
      AskManagerToMove(hwnd, w, m);
    } else {
      pending_move = m;
    }
    return;
  }
  pw::GetWindowRect(hwnd, &m.start);
  if (edge != 0) {
    const SIZE min = MinTrackSize(hwnd);
    m.min = {std::max<LONG>(1, min.cx), std::max<LONG>(1, min.cy)};
  }
  moving = m;
}

void SX11Backend::Impl::AskManagerToMove(HWND hwnd, const Win& w, const Moving& m) {
  // The manager moves or sizes it and takes the release; the press's own grab must end first.
  XUngrabPointer(dpy, CurrentTime);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w.xid;
  e.xclient.message_type = Intern("_NET_WM_MOVERESIZE");
  e.xclient.format = 32;
  e.xclient.data.l[0] = m.pointer_x;
  e.xclient.data.l[1] = m.pointer_y;
  e.xclient.data.l[2] = NetDirection(m.edge);
  e.xclient.data.l[3] = Button1;
  e.xclient.data.l[4] = kSourceApplication;
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  // The window never hears the release: it hears it now, as the move has taken the button.
  POINT at{m.pointer_x, m.pointer_y};
  pw::ScreenToClient(hwnd, &at);
  pw::SetInputKeyDown(pw::VK_LBUTTON, false);
  pw::PostMessageW(hwnd, pw::WM_LBUTTONUP, 0, PackPoint(at.x, at.y));
}

bool SX11Backend::Impl::OnPendingMoveEvent(const XEvent& e) {
  const Moving m = *pending_move;
  auto it = wins.find(m.hwnd);
  if (it == wins.end() || !pw::IsWindow(m.hwnd)) {
    pending_move.reset();
    return false;
  }
  if (e.xany.window != it->second.xid) return false;
  // Released where it was pressed: a click, which the window hears as one.
  if (e.type == ButtonRelease && e.xbutton.button == Button1) pending_move.reset();
  if (e.type != MotionNotify) return false;
  if ((e.xmotion.state & Button1Mask) == 0) {
    pending_move.reset();
    return false;
  }
  if (std::abs(e.xmotion.x_root - m.pointer_x) <= kDragDistance &&
      std::abs(e.xmotion.y_root - m.pointer_y) <= kDragDistance) {
    return false;
  }
  pending_move.reset();
  AskManagerToMove(m.hwnd, it->second, m);
  return true;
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
    const int dx = e.xmotion.x_root - m.pointer_x, dy = e.xmotion.y_root - m.pointer_y;
    if (m.edge == 0) {
      pw::SetWindowPos(m.hwnd, nullptr, m.start.left + dx, m.start.top + dy, 0, 0,
                       pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
      return true;
    }
    // The dragged edges follow the pointer; the opposite ones stay, and the size stops at the
    // minimum.
    RECT r = m.start;
    const bool right = m.edge == pw::WMSZ_RIGHT || m.edge == pw::WMSZ_TOPRIGHT || m.edge == pw::WMSZ_BOTTOMRIGHT;
    const bool bottom = m.edge == pw::WMSZ_BOTTOM || m.edge == pw::WMSZ_BOTTOMLEFT || m.edge == pw::WMSZ_BOTTOMRIGHT;
    if (Drags(m.edge, true, false)) r.left = std::min<LONG>(m.start.left + dx, r.right - m.min.cx);
    if (right) r.right = std::max<LONG>(m.start.right + dx, r.left + m.min.cx);
    if (Drags(m.edge, false, true)) r.top = std::min<LONG>(m.start.top + dy, r.bottom - m.min.cy);
    if (bottom) r.bottom = std::max<LONG>(m.start.bottom + dy, r.top + m.min.cy);
    pw::SetWindowPos(m.hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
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
