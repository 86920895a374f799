/*
 * Ties a C++ object to one native window. Create hands the object to the system as the creation
 * parameter, WndProc stores it in the window's user data at WM_NCCREATE and from then on routes
 * messages to the virtual handler, until WM_NCDESTROY cuts the link. The small wrappers return
 * zero or FALSE while the object has no window.
 */
#include "kit/popup/simple_wnd.h"

#include "platform/win/message_queue.h"
#include "platform/win/timer.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {
constexpr char16_t kSimpleWndClass[] = u"SOUI_SimpleWnd";
}

CSimpleWnd::~CSimpleWnd() {
  if (m_hWnd != nullptr && pw::IsWindow(m_hWnd)) pw::DestroyWindow(m_hWnd);
}

HWND CSimpleWnd::Create(const char16_t* title, DWORD style, DWORD ex_style, int x, int y, int cx, int cy, HWND parent,
                        void* param) {
  if (m_hWnd != nullptr) return nullptr;
  pw::WNDCLASSEXW wc;
  wc.lpfnWndProc = &CSimpleWnd::WndProc;
  wc.lpszClassName = kSimpleWndClass;
  pw::RegisterClassExW(&wc);  // already registered by an earlier window is fine
  // Set before the window is made, so that handlers running during creation can already call
  // GetCreateParam. The system's own creation parameter is taken by `this`.
  create_param_ = param;
  return pw::CreateWindowExW(ex_style, kSimpleWndClass, title, style, x, y, cx, cy, parent, 0, this);
}

BOOL CSimpleWnd::DestroyWindow() { return m_hWnd != nullptr ? pw::DestroyWindow(m_hWnd) : FALSE; }
BOOL CSimpleWnd::IsWindow() const { return m_hWnd != nullptr && pw::IsWindow(m_hWnd); }

BOOL CSimpleWnd::PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) const {
  return m_hWnd != nullptr ? pw::PostMessageW(m_hWnd, msg, wparam, lparam) : FALSE;
}
LRESULT CSimpleWnd::SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) const {
  return m_hWnd != nullptr ? pw::SendMessageW(m_hWnd, msg, wparam, lparam) : 0;
}
UINT_PTR CSimpleWnd::SetTimer(UINT_PTR id, UINT elapse_ms) const {
  return m_hWnd != nullptr ? pw::SetTimer(m_hWnd, id, elapse_ms, nullptr) : 0;
}
BOOL CSimpleWnd::KillTimer(UINT_PTR id) const { return m_hWnd != nullptr ? pw::KillTimer(m_hWnd, id) : FALSE; }

bool CSimpleWnd::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return false; }
void CSimpleWnd::OnFinalMessage(HWND) {}

LRESULT CSimpleWnd::WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == pw::WM_NCCREATE) {
    auto* cs = reinterpret_cast<pw::CREATESTRUCTW*>(lparam);
    auto* self = static_cast<CSimpleWnd*>(cs->lpCreateParams);
    pw::SetWindowLongPtrW(hwnd, pw::GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Set here and not from CreateWindowExW's return value, so that the wrappers work in handlers
    // that run before that call returns.
    self->m_hWnd = hwnd;
  }
  auto* self = reinterpret_cast<CSimpleWnd*>(pw::GetWindowLongPtrW(hwnd, pw::GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE find no object yet and get the default handling.
  if (self == nullptr) return pw::DefWindowProcW(hwnd, msg, wparam, lparam);
  LRESULT result = 0;
  if (!self->ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) {
    result = pw::DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  if (msg == pw::WM_NCDESTROY) {
    // The link is cut before OnFinalMessage, which may delete the object; after that call only the
    // local `result` is used.
    pw::SetWindowLongPtrW(hwnd, pw::GWLP_USERDATA, 0);
    self->m_hWnd = nullptr;
    self->OnFinalMessage(hwnd);
  }
  return result;
}

}  // namespace SOUI
