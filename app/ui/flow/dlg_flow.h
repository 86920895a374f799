// The floating ball: a small translucent tool window (178 by 80) that can be dragged anywhere,
// docks at the left or right edge of the whole desktop and slides there until 10 pixels show,
// sliding back out while the pointer is over it. Its right-click menu hides it, brings up the
// main window or closes the program. Its owner creates it from "LAYOUT:XML_FLOW" with kStyle and
// kExStyle, sends it WM_INITDIALOG once and shows it. UI thread only.
#pragma once

#include "kit/host/shostwnd.h"
#include "platform/win/window.h"

namespace SOUI {

inline constexpr char16_t kFlowLayout[] = u"LAYOUT:XML_FLOW";
inline constexpr char16_t kFlowMenu[] = u"SMENUEX:XML_MENU_PAGE";

class SDlgFlow : public SHostWnd {
 public:
  static constexpr UINT_PTR kDockTimer = 3;
  static constexpr UINT kDockElapse = 10;
  static constexpr int kCmdHide = 45, kCmdShowMain = 46, kCmdExit = 47;
  // A tool window (no taskbar entry) that is never activated: the window manager leaves it
  // alone, so it may slide past the edge of the screen, which managers refuse their windows.
  static constexpr DWORD kStyle = sarnovel::platform::WS_POPUP;
  static constexpr DWORD kExStyle = sarnovel::platform::WS_EX_TOOLWINDOW | sarnovel::platform::WS_EX_NOACTIVATE;

  SDlgFlow() : SHostWnd(kFlowLayout) {}

  // The desktop's outer edges, found at WM_INITDIALOG.
  int left_bound() const { return left_; }
  int right_bound() const { return right_; }

  // Takes the window off the taskbar: on this desktop through the tool window's skip-taskbar
  // state.
  static void RemoveTaskbarButton(HWND hwnd);

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  void OnInitDialog();
  void DockStep();
  void ShowMenu();
  void OnMenuCommand(int id);

  int left_ = 0, right_ = 0;
};

}  // namespace SOUI
