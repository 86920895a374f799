// What a point is to a window (WM_NCHITTEST's answers) and the system commands that move and
// size a window with the pointer, as a caption and a window's edges ask for them.
#pragma once

#include "platform/win/win_types.h"

namespace sarnovel::platform {

// WM_SYSCOMMAND wParam: the low four bits say how it was asked.
inline constexpr WPARAM SC_SIZE = 0xF000;  // a WMSZ_* edge
inline constexpr WPARAM SC_MOVE = 0xF010;  // HTCAPTION (2) from a caption press
// WM_NCHITTEST results
inline constexpr LRESULT HTCLIENT = 1, HTCAPTION = 2, HTLEFT = 10, HTRIGHT = 11, HTTOP = 12, HTTOPLEFT = 13,
                         HTTOPRIGHT = 14, HTBOTTOM = 15, HTBOTTOMLEFT = 16, HTBOTTOMRIGHT = 17;
// SC_SIZE edges: the HT* size codes less 9
inline constexpr WPARAM WMSZ_LEFT = 1, WMSZ_RIGHT = 2, WMSZ_TOP = 3, WMSZ_TOPLEFT = 4, WMSZ_TOPRIGHT = 5,
                        WMSZ_BOTTOM = 6, WMSZ_BOTTOMLEFT = 7, WMSZ_BOTTOMRIGHT = 8;

}  // namespace sarnovel::platform
