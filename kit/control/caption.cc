#include "kit/control/caption.h"

#include "kit/window/caption_area.h"
#include "platform/win/message_queue.h"
#include "platform/win/nc_hit_test.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

bool SCaption::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == UM_ISCAPTIONAREA) {
    result = 1;
    return true;
  }
  ISwndContainer* c = GetContainer();
  const HWND host = c ? c->GetHostHwnd() : nullptr;
  if (!host) return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
  // The host moves under the cursor, so travel is measured on the screen.
  POINT screen{pw::GET_X_LPARAM(lparam), pw::GET_Y_LPARAM(lparam)};
  pw::ClientToScreen(host, &screen);
  result = 0;
  switch (msg) {
    case pw::WM_LBUTTONDOWN:
      dragging_ = !pw::IsZoomed(host);
      last_ = screen;
      // The display layer moves the window with the pointer (the window manager's own move
      // where there is one) until the release; the drag below serves a layer that does not.
      if (dragging_) pw::SendMessageW(host, pw::WM_SYSCOMMAND, pw::SC_MOVE | pw::HTCAPTION, 0);
      return true;
    case pw::WM_MOUSEMOVE:
      if (dragging_ && (screen.x != last_.x || screen.y != last_.y)) {
        RECT rc{};
        pw::GetWindowRect(host, &rc);
        const int dx = screen.x - last_.x, dy = screen.y - last_.y;
        // The client point stays under the cursor once the host has moved.
        last_ = screen;
        pw::SetWindowPos(host, nullptr, rc.left + dx, rc.top + dy, 0, 0,
                         pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
      }
      return true;
    case pw::WM_LBUTTONUP:
      dragging_ = false;
      return true;
    case pw::WM_LBUTTONDBLCLK:
      dragging_ = false;
      pw::SendMessageW(host, pw::WM_SYSCOMMAND, pw::IsZoomed(host) ? pw::SC_RESTORE : pw::SC_MAXIMIZE, 0);
      return true;
    default:
      return SWindow::ProcessSwndMessage(msg, wparam, lparam, result);
  }
}

}  // namespace SOUI
