/*
 * Pumps the thread's message queue for a running menu until the client asks to stop, the
 * foreground window changes or a message ends the menu. Messages are peeked first, so that the
 * ending branches can choose whether the message stays queued for the code that pumps next. The
 * loop's own state is just the last window the mouse moved over; levels are asked from the client
 * each time, because dispatching a message can open or close them.
 */
#include "kit/popup/menu_loop.h"

#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

void RunMenuLoop(IMenuLoopClient& client, HWND foreground) {
  HWND last_mouse_window = nullptr;
  MSG msg;
  while (!client.ExitRequested() && pw::GetForegroundWindow() == foreground) {
    if (!pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_NOREMOVE)) {
      pw::WaitMessage();
      continue;
    }
    if (pw::CallMsgFilterW(&msg, pw::MSGF_MENU)) {
      if (msg.message != pw::WM_MOUSEWHEEL) pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE);
      continue;
    }
    const UINT m = msg.message;
    if (m == pw::WM_QUIT) {
      pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE);
      // Removing WM_QUIT uses it up, so it is posted again with the same exit code for the outer
      // loop to end on.
      pw::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if ((m == pw::WM_KEYDOWN || m == pw::WM_KEYUP || m == pw::WM_SYSKEYDOWN || m == pw::WM_SYSKEYUP) &&
        msg.wParam == static_cast<WPARAM>(pw::VK_MENU)) {
      client.EndWith(0);
      return;
    }
    if (m == pw::WM_LBUTTONDOWN || m == pw::WM_RBUTTONDOWN || m == pw::WM_NCLBUTTONDOWN || m == pw::WM_NCRBUTTONDOWN ||
        m == pw::WM_LBUTTONDBLCLK) {
      if (m == pw::WM_LBUTTONDOWN || m == pw::WM_RBUTTONDOWN) {
        RECT client_rect{};
        pw::GetClientRect(msg.hwnd, &client_rect);
        // These presses carry coordinates relative to msg.hwnd. In a client area 100 px wide, x =
        // -1 and x = 100 both count as outside, since PtInRect leaves out the right and bottom
        // edges.
        if (!pw::PtInRect(client_rect, {pw::GET_X_LPARAM(msg.lParam), pw::GET_Y_LPARAM(msg.lParam)})) {
          client.EndWith(0);
          pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE);
          return;
        }
      }
      if (!client.IsLevel(msg.hwnd)) {
        client.EndWith(0);
        return;
      }
      client.CloseSubMenuOf(msg.hwnd);
    }
    if (m == pw::WM_MOUSEWHEEL) {
      pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE);
      pw::SendMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
      continue;
    }
    pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE);
    if (m == pw::WM_MOUSEMOVE) {
      // The window left behind may have stopped being a level since the last move, hence the
      // IsLevel check before sending to it.
      if (last_mouse_window && last_mouse_window != msg.hwnd && client.IsLevel(last_mouse_window)) {
        pw::SendMessageW(last_mouse_window, pw::WM_MOUSELEAVE, 0, 0);
      }
      last_mouse_window = msg.hwnd;
    }
    pw::TranslateMessage(&msg);
    pw::DispatchMessageW(&msg);
    if (m == pw::WM_KEYDOWN || m == pw::WM_KEYUP || m == pw::WM_CHAR) {
      // Asked after the dispatch, because handling the key may have changed which level is
      // innermost.
      const HWND inner = client.InnermostLevel();
      if (inner && inner != msg.hwnd) pw::SendMessageW(inner, m, msg.wParam, msg.lParam);
    }
  }
}

}  // namespace SOUI
