// Basic types of the window kit: results, colours, text and the window-system types it shares
// with platform/win.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/win_types.h"

namespace SOUI {

using sarnovel::platform::BOOL;
using sarnovel::platform::BYTE;
using sarnovel::platform::DWORD;
using sarnovel::platform::FALSE;
using sarnovel::platform::HMONITOR;
using sarnovel::platform::HWND;
using sarnovel::platform::LONG;
using sarnovel::platform::LONG_PTR;
using sarnovel::platform::LPARAM;
using sarnovel::platform::LRESULT;
using sarnovel::platform::MSG;
using sarnovel::platform::POINT;
using sarnovel::platform::RECT;
using sarnovel::platform::SIZE;
using sarnovel::platform::TRUE;
using sarnovel::platform::UINT;
using sarnovel::platform::UINT_PTR;
using sarnovel::platform::WPARAM;

using SStringW = std::u16string;
using SStringA = std::string;

// Attribute and operation results. S_FALSE: accepted, nothing to redraw.
using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A colour with alpha: red in the low byte, then green, blue, alpha (opaque = 0xFF).
using COLORREF = uint32_t;
inline constexpr COLORREF RGBA(BYTE r, BYTE g, BYTE b, BYTE a) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16) |
         (static_cast<COLORREF>(a) << 24);
}
inline constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
inline constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
inline constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
inline constexpr BYTE GetAValue(COLORREF c) { return static_cast<BYTE>((c >> 24) & 0xFF); }
// "No colour set" for attributes that fall back to a default.
inline constexpr COLORREF CR_INVALID = 0x00FFFFFF;

// A module whose resource bundle a provider reads: a dlopen handle (null = the program).
using HINSTANCE = void*;

}  // namespace SOUI
