// Private-profile (ini) files: the stand-ins for GetPrivateProfileStringW,
// GetPrivateProfileIntW and WritePrivateProfileStringW.
//
// Files are read in the encoding their byte-order mark names (UTF-16LE, UTF-16BE, UTF-8) or,
// without one, in the ANSI code page; a write keeps that encoding, and a missing or empty file
// is written as UTF-16LE with a byte-order mark. A write edits the one line it changes (see
// ProfileText), then replaces the file by a temporary file in the same folder, flushed and
// renamed, while holding an exclusive flock on the folder, so concurrent writers of any
// process never lose each other's keys and readers see the old or the new file, never a mix.
// A file is read once and again only when it changed (device, inode, size or times); time and
// memory grow linearly with its size, and files above 4 MiB (far beyond what the program writes) are
// not read. A write refuses a file that is a symbolic link or that its
// owner made read-only (access denied). Failures set the thread's last error
// (platform/os/win_error.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sarnovel::platform {

// Copies the value of `key` in `section` (or `default_value`, trailing blanks removed, when
// either is missing or the file cannot be read; null reads as "") into `buffer`, cut to
// `size` - 1 units and terminated. Returns the number of units copied, which is `size` - 1
// when the value was cut. Returns 0 with nothing written when `size` is 0, and 0 with an empty
// buffer when `section` or `key` is null (listing names is not supported).
uint32_t GetPrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* default_value,
                                  char16_t* buffer, uint32_t size, const char16_t* file);

// The key's value parsed as an integer the way the system does: blanks skipped, an optional
// sign, an optional 0x / 0o / 0b prefix, digits up to the first other character; the value
// wraps at 32 bits. `default_value` when the value is missing or empty.
uint32_t GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int default_value, const char16_t* file);

// Sets `key` in `section` to `value`; a null value removes the key, a null key removes the
// section. Returns 1 on success, 0 on failure: a null section or file, a name or value that
// would not read back as written (line breaks, '=' in a key, ']' in a section), or an I/O
// error.
int WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                               const char16_t* file);

// Value form for callers that need no buffer: nullopt when the file, section or key is
// missing or the file cannot be read.
std::optional<std::u16string> ReadProfileValue(const std::u16string& file, const std::u16string& section,
                                               const std::u16string& key);

}  // namespace sarnovel::platform
