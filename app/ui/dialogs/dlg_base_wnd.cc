/*
 * Passes a top-level window's messages down a fixed chain: reflection to a native child, the
 * window's own cases, the part windows, the kit's host window and last the DPI mixin. A stage that
 * takes a message ends the chain, so the order decides who gets to see it.
 */
#include "app/ui/dialogs/dlg_base_wnd.h"

#include "app/foundation/desktop/main_thread_task.h"

namespace SOUI {

namespace pw = sarnovel::platform;

SDlgBaseWnd::SDlgBaseWnd(std::u16string_view layout) : SHostWnd(layout) {}
SDlgBaseWnd::~SDlgBaseWnd() = default;

bool SDlgBaseWnd::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  // Does not consume the message: WM_INITDIALOG still goes down the chain afterwards.
  if (msg == pw::WM_INITDIALOG) sarnovel::MainThreadDispatcher::Instance().Flush();
  if (ReflectNotification(hwnd, msg, wparam, lparam, result)) return true;
  switch (msg) {
    case pw::WM_CREATE:
      SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
      if (own_tooltip_) InstallToolTipManager(*this);
      return true;
    case pw::WM_DESTROY:
      if (own_tooltip_) RemoveToolTipManager(*this);
      SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
      result = 0;
      return true;
    case pw::WM_DISPLAYCHANGE:
      CorrectMinSizeOnDisplayChange(*this, lparam);
      return true;
    case pw::WM_COPYDATA:
    case pw::WM_COMMAND:
    case pw::WM_TIMER:
      if (parts_.FanOut(msg, wparam, lparam)) return true;
      break;
    case sarnovel::WM_MAIN_THREAD_TASK:
      // Consumed whatever the dispatcher does with it, so neither parts nor kit see a task
      // message.
      sarnovel::MainThreadDispatcher::Instance().OnMessage(hwnd, msg, wparam, lparam);
      return true;
    default:
      if (msg >= pw::WM_USER && parts_.FanOut(msg, wparam, lparam)) return true;
      break;
  }
  if (SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) return true;
  return ProcessDpiMessage(hwnd, msg, wparam, lparam, /*only_in_dp=*/true);
}

}  // namespace SOUI
