// System cursors: LoadCursorW answers a handle for each standard IDC_* cursor, SetCursor makes
// one current. There is no cursor image here: the display backend that installs a sink shows
// the matching cursor of its own on the host's window; without one the choice is only
// recorded (headless runs and tests read it back).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win/win_types.h"

namespace sarnovel::platform {

using HCURSOR = struct CursorTag*;

// Standard cursor ids, as integer resource names.
inline constexpr uintptr_t kIdcArrow = 32512, kIdcIbeam = 32513, kIdcWait = 32514, kIdcCross = 32515,
                           kIdcSizeNwse = 32642, kIdcSizeNesw = 32643, kIdcSizeWe = 32644, kIdcSizeNs = 32645,
                           kIdcSizeAll = 32646, kIdcHand = 32649, kIdcHelp = 32651;
inline LPCWSTR MakeCursorName(uintptr_t id) { return reinterpret_cast<LPCWSTR>(id); }
inline const LPCWSTR IDC_ARROW = MakeCursorName(kIdcArrow), IDC_IBEAM = MakeCursorName(kIdcIbeam),
                     IDC_WAIT = MakeCursorName(kIdcWait), IDC_CROSS = MakeCursorName(kIdcCross),
                     IDC_SIZENWSE = MakeCursorName(kIdcSizeNwse), IDC_SIZENESW = MakeCursorName(kIdcSizeNesw),
                     IDC_SIZEWE = MakeCursorName(kIdcSizeWe), IDC_SIZENS = MakeCursorName(kIdcSizeNs),
                     IDC_SIZEALL = MakeCursorName(kIdcSizeAll), IDC_HAND = MakeCursorName(kIdcHand),
                     IDC_HELP = MakeCursorName(kIdcHelp);

// A handle for a standard cursor id (the module is ignored: there are no cursor resources);
// null for any other name.
HCURSOR LoadCursorW(void* module, LPCWSTR name);
// Makes `cursor` current (null: none) and returns the previous one. UI thread.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The standard id of a handle from LoadCursorW, 0 for null.
uintptr_t CursorId(HCURSOR cursor);
// The backend's way to show a cursor: called with each id SetCursor makes current (0 for none).
// Returns the previous sink.
using CursorSink = std::function<void(uintptr_t id)>;
CursorSink SetCursorSink(CursorSink sink);

}  // namespace sarnovel::platform
