// The clipboard (Unicode text) and the movable memory blocks it is filled with.
//
// One thread at a time has the clipboard open. SetClipboardData takes the block: the caller
// must not use or free it afterwards. What the clipboard holds lives in the desktop services
// (in memory for a headless run). Thread-safe.
#pragma once

#include <cstddef>

#include "platform/win/win_types.h"

namespace sarnovel::platform {

using HGLOBAL = void*;
using HANDLE = void*;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_UNICODETEXT = 13;

// A block of `bytes` (zeroed with GMEM_ZEROINIT); null with kErrorNotEnoughMemory.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// The block's memory; null for a null or unknown block. Locks nest.
void* GlobalLock(HGLOBAL block);
// FALSE once the last lock is released.
BOOL GlobalUnlock(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
// Null on success, the block back when it is not a block.
HGLOBAL GlobalFree(HGLOBAL block);

// FALSE with kErrorAccessDenied while another thread has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Needs the clipboard open; clears it.
BOOL EmptyClipboard();
// CF_UNICODETEXT only: the text up to the first terminator (or the block's end) becomes the
// clipboard's text and the block is the clipboard's. Null (block untouched, still the
// caller's) when the clipboard is not open by this thread, for another format or a null block.
HANDLE SetClipboardData(UINT format, HANDLE block);
// CF_UNICODETEXT with the clipboard open: a terminated block the clipboard owns (valid until
// the clipboard changes or closes), null when it holds no text.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

}  // namespace sarnovel::platform
