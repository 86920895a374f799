/*
 * Turns the messages of one invisible window into listener calls. A main-thread task goes to the
 * dispatcher and ends there; for other messages the listeners run first, and the base host window
 * then handles the message and gives the result.
 */
#include "app/online/wnd2msg.h"

#include <algorithm>

#include "app/foundation/desktop/main_thread_task.h"
#include "platform/win/window.h"

namespace sarnovel {

namespace pw = platform;

SWnd2Msg::~SWnd2Msg() {
  if (GetHwnd() != nullptr && pw::IsWindow(GetHwnd())) pw::DestroyWindow(GetHwnd());
}

platform::HWND SWnd2Msg::CreateMessageWindow() {
  platform::HWND hwnd = CreateEx(pw::HWND_MESSAGE, pw::WS_POPUP, 0, 0, 0, 0, 0);
  if (hwnd != nullptr) pw::SetWindowTextW(hwnd, u"Wnd2Msg");
  return hwnd;
}

void SWnd2Msg::RemoveListener(Wnd2MsgListener* listener) {
  // Only the first match goes, so a listener added twice still gets one call per message; an
  // unknown pointer changes nothing.
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it != listeners_.end()) listeners_.erase(it);
}

bool SWnd2Msg::ProcessWindowMessage(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wparam,
                                    platform::LPARAM lparam, platform::LRESULT& result) {
  if (msg == WM_MAIN_THREAD_TASK) {
    MainThreadDispatcher::Instance().OnMessage(hwnd, msg, wparam, lparam);
    result = 0;
    return true;
  }
  // A copy: a listener may remove itself.
  const std::vector<Wnd2MsgListener*> listeners = listeners_;
  for (Wnd2MsgListener* l : listeners) {
    if (msg == pw::WM_COMMAND) {
      // The high word is the notify code and the low word the control id: 0x00010064 gives 1 and
      // 100.
      l->OnCommand(static_cast<platform::UINT>((wparam >> 16) & 0xFFFF), static_cast<platform::UINT>(wparam & 0xFFFF),
                   lparam);
    } else if (msg == pw::WM_COPYDATA) {
      l->OnCopyData(wparam, lparam);
    } else if (msg == pw::WM_TIMER) {
      l->OnTimer(wparam);
    } else if (msg >= pw::WM_USER) {
      l->OnUserMessage(msg, wparam, lparam);
    }
  }
  return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

}  // namespace sarnovel
