// The hook pipe's record, the same 36 bytes in both directions, and the pipe's name.
//
// Wire layout, little-endian, no gaps (Python struct "<IiQIQq"):
//   0 command u32 (0 add, 1 window message, 2 remove)   4 result i32 (add reply: 0 hooked)
//   8 window u64    16 message u32    20 wParam u64    28 lParam i64
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/win_types.h"

namespace sarnovel {

inline constexpr size_t kHookRecordSize = 36;

enum HookCommand : uint32_t { kHookAdd = 0, kHookMessage = 1, kHookRemove = 2 };

struct HookPipeRecord {
  uint32_t command = 0;
  int32_t result = 0;
  uint64_t window = 0;
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  friend bool operator==(const HookPipeRecord&, const HookPipeRecord&) = default;
};

// The record's window field and the window it names.
inline uint64_t HookWindowValue(platform::HWND w) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w)); }
inline platform::HWND HookWindowOf(uint64_t v) { return reinterpret_cast<platform::HWND>(static_cast<uintptr_t>(v)); }

void EncodeHookRecord(const HookPipeRecord& record, uint8_t out[kHookRecordSize]);
// nullopt unless `bytes` is exactly 36 bytes long.
std::optional<HookPipeRecord> DecodeHookRecord(std::string_view bytes);

// "\\.\pipe\<pid>_hookpipe": the name a serving process is reached by.
std::u16string HookPipeName(uint32_t pid);
// The socket for a pipe name in the per-user runtime folder, and the process id the name
// carries; false for a name of another form or when no private runtime folder exists.
bool HookPipeSocket(std::u16string_view name, std::string* path, uint32_t* pid);

}  // namespace sarnovel
