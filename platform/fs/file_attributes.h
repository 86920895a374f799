// Windows file attributes of a POSIX file, from lstat: directory = S_ISDIR; reparse point = a
// symbolic link; read-only = the owner lacks write permission; hidden = the name begins with
// '.', only where the caller asks; system and offline are never set.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

namespace sarnovel::platform {

inline constexpr uint32_t kFileAttributeReadOnly = 0x1;
inline constexpr uint32_t kFileAttributeHidden = 0x2;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeNormal = 0x80;
inline constexpr uint32_t kFileAttributeReparsePoint = 0x400;
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;

enum class HiddenRule { kNever, kDotName };

// Attributes of an lstat result; `name` is the last component (for the hidden rule).
uint32_t AttributesFromStat(const struct stat& st, std::string_view name, HiddenRule hidden = HiddenRule::kNever);

// GetFileAttributesW's stand-in for a UTF-8 path of any length. On failure gives
// kInvalidFileAttributes and sets the thread's last error from the errno table.
uint32_t GetFileAttributesOf(std::string_view path, HiddenRule hidden = HiddenRule::kNever);

}  // namespace sarnovel::platform
