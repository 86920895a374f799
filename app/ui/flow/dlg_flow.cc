/*
 * Slides a floating window in and out at the desktop's outer edges and serves its right-click
 * menu. WM_INITDIALOG takes the bounds from the work areas of all monitors, places the window and
 * starts a timer. Each tick then works out one move afresh from the window's rectangle and the
 * pointer, so nothing but the two bounds is remembered between ticks. Menu choices arrive as
 * WM_COMMAND and act only while the shell services supply a main window.
 */
#include "app/ui/flow/dlg_flow.h"

#include <algorithm>
#include <string>

#include "app/foundation/desktop/window_helpers.h"
#include "app/ui/dialogs/dlg_base_wnd.h"
#include "app/ui/dialogs/shell_services.h"
#include "kit/popup/smenuex.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/monitor.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace SOUI {
namespace pw = sarnovel::platform;
namespace {

constexpr int kLeftZone = 20, kRightZone = 10, kVisible = 10, kStep = 5;

}  // namespace

void SDlgFlow::RemoveTaskbarButton(HWND hwnd) {
  if (!pw::IsWindow(hwnd)) return;
  const LONG_PTR ex = pw::GetWindowLongPtrW(hwnd, pw::GWL_EXSTYLE);
  // The bit is added to the styles already set, so the window's other extended styles stay.
  pw::SetWindowLongPtrW(hwnd, pw::GWL_EXSTYLE, ex | pw::WS_EX_TOOLWINDOW);
}

bool SDlgFlow::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case pw::WM_INITDIALOG:
      OnInitDialog();
      result = TRUE;
      return true;
    case pw::WM_RBUTTONUP:
      ShowMenu();
      result = 0;
      return true;
    case pw::WM_COMMAND:
      // Only menu commands (notification code 0) act; none reaches the kit.
      if (pw::HIWORD(static_cast<uintptr_t>(wparam)) == 0)
        OnMenuCommand(static_cast<int>(pw::LOWORD(static_cast<uintptr_t>(wparam))));
      result = 0;
      return true;
    case pw::WM_SYSCOMMAND:
      // The system uses the low four bits of the command code itself, so they are masked off
      // before comparing. Closing only hides the window, and it can be shown again.
      if ((wparam & 0xFFF0) != pw::SC_CLOSE) break;
      pw::ShowWindow(hwnd, pw::SW_HIDE);
      result = 0;
      return true;
    case pw::WM_LBUTTONDBLCLK:
      result = 0;
      return true;
    case pw::WM_TIMER:
      if (wparam == kDockTimer) DockStep();
      break;
    default:
      break;
  }
  return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

void SDlgFlow::OnInitDialog() {
  const std::vector<pw::MonitorLayout> monitors = pw::GetMonitors();
  RECT rc{};
  pw::GetWindowRect(m_hWnd, &rc);
  if (!monitors.empty()) {
    // Both bounds start at 0 and only widen: work areas 0 to 1920 and 1920 to 3840 give 0 and
    // 3840, so the seam between two monitors is not an edge.
    for (const pw::MonitorLayout& m : monitors) {
      left_ = std::min(left_, static_cast<int>(m.work.left));
      right_ = std::max(right_, static_cast<int>(m.work.right));
    }
    const RECT& work = monitors.front().work;
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    pw::MoveWindow(m_hWnd, work.right - width - 10, work.top + 60, width, height, TRUE);
  }
  pw::SetTimer(m_hWnd, kDockTimer, kDockElapse, nullptr);
}

void SDlgFlow::DockStep() {
  if (pw::GetAsyncKeyState(pw::VK_LBUTTON) < 0) return;  // the user is dragging it
  RECT rc{};
  if (!pw::GetWindowRect(m_hWnd, &rc)) return;
  POINT cursor{};
  pw::GetCursorPos(&cursor);
  const bool over = pw::PtInRect(rc, cursor);
  const int width = rc.right - rc.left;
  int left = rc.left;
  // A window past the bound also passes this test, so one that is tucked away stays in this branch
  // and can come back.
  if (rc.left < left_ + kLeftZone) {
    if (over) {
      left = rc.left >= left_ ? left_ : std::min(rc.left + kStep, left_);
    } else {
      const int target = left_ + kVisible - width;
      // With bound 0 and width 178 the target is -168: from -165 a step overshoots to -170, and
      // the next tick sets -168.
      left = rc.left <= target ? target : rc.left - kStep;
    }
  } else if (right_ - rc.right < kRightZone) {
    if (over) {
      left = rc.left <= right_ - width ? right_ - width : std::max(rc.left - kStep, right_ - width);
    } else {
      const int target = right_ - kVisible;
      left = rc.left >= target ? target : rc.left + kStep;
    }
  }
  // A window at rest, or away from both edges, keeps its left and is not moved at all.
  if (left != rc.left) pw::MoveWindow(m_hWnd, left, rc.top, width, rc.bottom - rc.top, TRUE);
}

void SDlgFlow::ShowMenu() {
  SMenuEx menu;
  if (!menu.LoadMenu(std::u16string_view(kFlowMenu))) return;
  const struct {
    int id;
    const char16_t* text;
    const char16_t* icon;
  } items[] = {{kCmdHide, u"隐藏悬浮球", u"0"}, {kCmdShowMain, u"打开主界面", u"1"}, {kCmdExit, u"退出程序", u"2"}};
  // The items translate themselves in the menu's context ("flow_menu").
  for (const auto& item : items) {
    menu.AppendMenu(MF_STRING, item.id, item.text);
    if (SMenuExItem* added = menu.GetMenuItem(item.id)) added->SetAttribute(u"icon", item.icon);
  }
  POINT pt{};
  pw::GetCursorPos(&pt);
  menu.TrackPopupMenu(0, pt.x, pt.y, m_hWnd, 100);
}

void SDlgFlow::OnMenuCommand(int id) {
  sarnovel::ui::IShellServices* services = sarnovel::ui::ShellServices();
  SDlgBaseWnd* main = services != nullptr ? services->GetMainDlg() : nullptr;
  // This holds for hiding too, although that command does not touch the main window.
  if (main == nullptr) return;
  switch (id) {
    case kCmdHide:
      pw::ShowWindow(m_hWnd, pw::SW_HIDE);
      break;
    case kCmdShowMain:
      sarnovel::ActivateWindow(main->m_hWnd, pw::HWND_TOP);
      break;
    case kCmdExit:
      // Posted, so the main window closes from the message queue and not inside this handler.
      pw::PostMessageW(main->m_hWnd, pw::WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

}  // namespace SOUI
