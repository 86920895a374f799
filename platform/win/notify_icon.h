// The notification-area record and Shell_NotifyIconW.
//
// The record keeps the 976-byte layout the program fills and checks (its size marks an icon as
// set up). Shell_NotifyIconW hands the record to the desktop services' tray (see
// desktop_services.h); with no tray host an add fails. A host that appears broadcasts
// "TaskbarCreated" so windows add their icons again; a click on an icon posts the record's
// callback message to its window with wParam = the icon's id and lParam = the mouse message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/win/icon.h"
#include "platform/win/win_types.h"

namespace sarnovel::platform {

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
};

inline constexpr int kNotifyTipUnits = 128;  // with the terminator

struct NOTIFYICONDATAW {
  DWORD cbSize = 0;
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  char16_t szTip[kNotifyTipUnits] = {};
  DWORD dwState = 0;
  DWORD dwStateMask = 0;
  char16_t szInfo[256] = {};
  UINT uTimeout = 0;  // also uVersion
  char16_t szInfoTitle[64] = {};
  DWORD dwInfoFlags = 0;
  GUID guidItem;
  HICON hBalloonIcon = nullptr;
};
static_assert(sizeof(NOTIFYICONDATAW) == 976);
static_assert(offsetof(NOTIFYICONDATAW, hWnd) == 8);
static_assert(offsetof(NOTIFYICONDATAW, uID) == 16);
static_assert(offsetof(NOTIFYICONDATAW, uFlags) == 20);
static_assert(offsetof(NOTIFYICONDATAW, uCallbackMessage) == 24);
static_assert(offsetof(NOTIFYICONDATAW, hIcon) == 32);
static_assert(offsetof(NOTIFYICONDATAW, szTip) == 40);
static_assert(offsetof(NOTIFYICONDATAW, dwState) == 296);
static_assert(offsetof(NOTIFYICONDATAW, szInfo) == 304);
static_assert(offsetof(NOTIFYICONDATAW, uTimeout) == 816);
static_assert(offsetof(NOTIFYICONDATAW, szInfoTitle) == 820);
static_assert(offsetof(NOTIFYICONDATAW, dwInfoFlags) == 948);
static_assert(offsetof(NOTIFYICONDATAW, guidItem) == 952);
static_assert(offsetof(NOTIFYICONDATAW, hBalloonIcon) == 968);

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 0x1;
inline constexpr UINT NIF_ICON = 0x2;
inline constexpr UINT NIF_TIP = 0x4;
inline constexpr UINT NIF_INFO = 0x10;

// Copies `tip` into the record's tip field: at most 127 units, never ending inside a surrogate
// pair, always terminated.
void SetNotifyIconTip(NOTIFYICONDATAW* data, std::u16string_view tip);

// NIM_ADD, NIM_MODIFY or NIM_DELETE. FALSE for a null record, a size other than 976
// (kErrorInvalidParameter), an unknown operation, no tray host, an add of an icon that exists
// or a change to one that does not. The tip reaches the tray cut as SetNotifyIconTip cuts it.
BOOL Shell_NotifyIconW(DWORD message, const NOTIFYICONDATAW* data);

}  // namespace sarnovel::platform
