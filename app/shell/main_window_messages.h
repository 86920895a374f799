// The main window's private messages, all posted or sent to its own handle.
#pragma once

#include "app/content/ui_task_queue.h"
#include "app/ui/dialogs/dlg_base.h"
#include "platform/win/win_messages.h"

namespace sarnovel::shell {

using platform::UINT;

inline constexpr UINT WM_CONTINUE_STARTUP = 0x482;  // caption part -> itself, through the window
inline constexpr UINT WM_TRAY_ANIMATE = 0x483;      // wParam 1 starts the tray animation
inline constexpr UINT WM_UNUSED_48C = 0x48C;        // answered 0
inline constexpr UINT WM_STARTUP_FINISHED = 0x48D;
inline constexpr UINT WM_USER_DOMODEL_PARAM = SOUI::WM_USER_DOMODEL_PARAM;  // 0x497
inline constexpr UINT WM_CONTENT_UI_TASKS = content::WM_CONTENT_UI_TASKS;   // 0x803D
inline constexpr UINT WM_SHELL_RELAYOUT = 0x803F;
inline constexpr UINT WM_SHOW_CAPTION_MENU = 0x8047;
inline constexpr UINT WM_CAPTION_MENU_COMMAND = 0x8048;
inline constexpr UINT WM_VIRUSDB_STATUS = 0x804D;
inline constexpr UINT WM_VIRUSDB_HANDOFF = 0x804E;
inline constexpr UINT WM_WRITE_UI_PROBE = 0x804F;
inline constexpr UINT WM_UNUSED_A040 = 0xA040;  // answered 0
inline constexpr UINT WM_SWITCH_LANGUAGE = 0xA041;

// WM_SHELL_RELAYOUT's wParam bits.
inline constexpr platform::WPARAM kRelayoutMaximised = 1;
inline constexpr platform::WPARAM kRelayoutSecondPass = 2;

// The tray menu's commands (WM_COMMAND, code 0).
inline constexpr UINT kTrayHideId = 41;
inline constexpr UINT kTrayToggleId = 42;
inline constexpr UINT kTrayExitId = 43;

}  // namespace sarnovel::shell
