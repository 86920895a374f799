/*
 * Memory blocks here are plain heap allocations with a small header, and the clipboard is one
 * shared record of which thread has it open and which block it owns. The text itself is kept by
 * the desktop services: setting copies it out of a block, getting copies it into a fresh one. A
 * caller opens the clipboard, empties, sets or gets, then closes it, and each of these steps
 * checks the opening thread under the same mutex.
 */
#include "platform/win/clipboard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/os/mutex.h"
#include "platform/os/win_error.h"
#include "platform/win/desktop_services.h"
#include "platform/win/window.h"

namespace sarnovel::platform {
namespace {

constexpr uint32_t kBlockMagic = 0x47424C4B;

struct Block {
  uint32_t magic;
  int locks;
  size_t size;
  // Aligned for any ordinary type. The array is only the start of the memory; GlobalAlloc adds the
  // requested length behind the header.
  alignas(std::max_align_t) unsigned char data[1];
};

Block* AsBlock(HGLOBAL handle) {
  auto* block = static_cast<Block*>(handle);
  return block != nullptr && block->magic == kBlockMagic ? block : nullptr;
}

struct ClipboardState {
  platform::Mutex mu;
  DWORD open_by GUARDED_BY(mu) = 0;        // thread id, 0 when closed
  HGLOBAL owned GUARDED_BY(mu) = nullptr;  // the block handed out by GetClipboardData or taken by SetClipboardData
};

ClipboardState& TheClipboard() {
  // Allocated once and never destroyed, so calls made during static destruction still find it.
  static auto* state = new ClipboardState;
  return *state;
}

// Frees the block owned so far, unless the same one is handed in again, which would leave the
// clipboard owning freed memory.
void ReplaceOwned(ClipboardState& s, HGLOBAL block) REQUIRES(s.mu) {
  if (s.owned != nullptr && s.owned != block) GlobalFree(s.owned);
  s.owned = block;
}

bool OpenedByCaller(ClipboardState& s) REQUIRES(s.mu) { return s.open_by != 0 && s.open_by == GetCurrentThreadId(); }

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  // A request for 0 bytes still gets one byte of storage, while GlobalSize goes on reporting 0.
  auto* block = static_cast<Block*>(std::malloc(offsetof(Block, data) + std::max<size_t>(bytes, 1)));
  if (block == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  block->magic = kBlockMagic;
  block->locks = 0;
  block->size = bytes;
  if ((flags & GMEM_ZEROINIT) != 0) std::memset(block->data, 0, std::max<size_t>(bytes, 1));
  return block;
}

void* GlobalLock(HGLOBAL handle) {
  Block* block = AsBlock(handle);
  if (block == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  ++block->locks;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  Block* block = AsBlock(handle);
  if (block == nullptr || block->locks == 0) return FALSE;
  // After two locks the first unlock returns TRUE and the second FALSE; one more also returns
  // FALSE and leaves the count at 0.
  return --block->locks > 0 ? TRUE : FALSE;
}

size_t GlobalSize(HGLOBAL handle) {
  Block* block = AsBlock(handle);
  return block == nullptr ? 0 : block->size;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  Block* block = AsBlock(handle);
  if (block == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return handle;
  }
  block->magic = 0;
  std::free(block);
  return nullptr;
}

BOOL OpenClipboard(HWND) {
  ClipboardState& s = TheClipboard();
  platform::MutexLock lock(s.mu);
  // The thread that has it open may open it again. Opens are not counted, so a single close ends
  // them all.
  if (s.open_by != 0 && s.open_by != GetCurrentThreadId()) {
    SetLastError(kErrorAccessDenied);
    return FALSE;
  }
  s.open_by = GetCurrentThreadId();
  return TRUE;
}

BOOL CloseClipboard() {
  ClipboardState& s = TheClipboard();
  platform::MutexLock lock(s.mu);
  if (!OpenedByCaller(s)) return FALSE;
  s.open_by = 0;
  // Frees the block, so pointers from GetClipboardData end here; the text stays with the services.
  ReplaceOwned(s, nullptr);
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& s = TheClipboard();
  platform::MutexLock lock(s.mu);
  if (!OpenedByCaller(s)) {
    SetLastError(kErrorAccessDenied);
    return FALSE;
  }
  ReplaceOwned(s, nullptr);
  CurrentDesktopServices().SetClipboardText(std::nullopt);
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE handle) {
  ClipboardState& s = TheClipboard();
  platform::MutexLock lock(s.mu);
  Block* block = AsBlock(handle);
  if (!OpenedByCaller(s) || format != CF_UNICODETEXT || block == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  const auto* units = reinterpret_cast<const char16_t*>(block->data);
  // Rounds down to whole units: a block of 5 bytes is read as at most 2, never past its end.
  const size_t max_units = block->size / sizeof(char16_t);
  size_t n = 0;
  while (n < max_units && units[n] != 0) ++n;
  CurrentDesktopServices().SetClipboardText(std::u16string(units, n));
  ReplaceOwned(s, handle);
  return handle;
}

HANDLE GetClipboardData(UINT format) {
  ClipboardState& s = TheClipboard();
  platform::MutexLock lock(s.mu);
  if (!OpenedByCaller(s) || format != CF_UNICODETEXT) return nullptr;
  std::optional<std::u16string> text = CurrentDesktopServices().ClipboardText();
  if (!text) return nullptr;
  // One unit more than the text, zeroed, is the terminator: "ab" takes 6 bytes, of which the copy
  // fills 4.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (text->size() + 1) * sizeof(char16_t));
  if (block == nullptr) return nullptr;
  std::memcpy(AsBlock(block)->data, text->data(), text->size() * sizeof(char16_t));
  // Each successful call frees the block that the previous one returned.
  ReplaceOwned(s, block);
  return block;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  // Works without opening the clipboard.
  return format == CF_UNICODETEXT && CurrentDesktopServices().ClipboardText().has_value() ? TRUE : FALSE;
}

}  // namespace sarnovel::platform
