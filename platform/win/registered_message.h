// Registered messages and broadcasts to top-level windows.
//
// RegisterWindowMessageW gives one id in 0xC000..0xFFFF per name, names compared without ASCII
// case, the same id for every caller in the process ("TaskbarCreated" is how a tray host tells
// the program's windows that it has (re)appeared). PostMessageW and SendMessageW with
// HWND_BROADCAST reach every top-level window, front to back, visible or not, enabled or not;
// child windows and message-only windows never receive a broadcast.
#pragma once

#include <vector>

#include "platform/win/win_types.h"

namespace sarnovel::platform {

// 0 with kErrorInvalidParameter for a null or empty name, kErrorNotEnoughMemory once the
// 16,384 ids are taken. Thread-safe.
UINT RegisterWindowMessageW(LPCWSTR name);

namespace internal {

// The windows a broadcast reaches now.
std::vector<HWND> BroadcastTargets();
// HWND_BROADCAST for PostMessageW: TRUE when every target took the post (a full or ended queue
// is skipped and sets its error); for SendMessageW: each target is sent in turn, result 0.
BOOL BroadcastPost(UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT BroadcastSend(UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace internal
}  // namespace sarnovel::platform
