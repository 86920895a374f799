// Stand-in for MessageBoxW. Until a desktop layer installs its handler, a message box writes
// one line to standard error and answers IDOK at once, so code without a window (and every
// test) never blocks on a question nobody sees.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/win/win_types.h"

namespace sarnovel::platform {

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

using MessageBoxHandler =
    std::function<int(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type)>;

// Null texts count as empty.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// What MessageBoxW does without a handler: one line to standard error, answer IDOK.
int WriteMessageBoxLine(std::u16string_view text, std::u16string_view caption, UINT type);

// Installs `handler` for every later call (an empty function restores the standard-error
// line) and returns the one it replaces. Safe to call from any thread.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace sarnovel::platform
