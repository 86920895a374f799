// Questions about one file-system entry. Links are never followed: a link is an entry of its
// own, neither a folder nor a plain file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sarnovel {

// The bytes that reach the file system for a wide path (lone surrogates U+DC80..U+DCFF are the
// bytes of a name that is not UTF-8).
std::string ToFileSystemPath(std::u16string_view path);

bool PathExists(std::u16string_view path);
bool IsDirectory(std::u16string_view path);
// A regular file.
bool IsPlainFile(std::u16string_view path);
// The owner lacks write permission.
bool IsReadOnlyFile(std::u16string_view path);
// Whether the regular file can be opened for reading and writing (or reading only) and no
// other open description holds an flock on it. Linux has no sharing modes, so a plain open by
// another program does not make this false.
bool CanOpenExclusive(std::u16string_view path);
bool CanOpenExclusiveForRead(std::u16string_view path);
// Size in bytes of a regular file; -1 when the path is null, missing, not a regular file or
// cannot be opened for reading.
int64_t GetFileSizeByPath(const char16_t* path);

}  // namespace sarnovel
