// Whole-file reads and writes, and copy, move and delete of files and folders.
// Failures are reported by the result only (the thread's last error says why where noted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sarnovel {

// Creates or truncates the file and writes all `count` bytes. False, touching nothing, when the
// path is empty, `data` is null or `count` is 0.
bool WriteBytesToFile(std::u16string path, const void* data, uint64_t count);

// Reads a regular file of simplified-Chinese text (code page 936) into wide text; bytes that
// do not decode become U+FFFD. No process locale is touched. False (out empty) when the path
// is empty or the file cannot be read.
bool ReadTextFile(std::u16string path, std::u16string& out);

// The same text copied as UTF-16 units (no terminator) into `buffer` of `buffer_bytes` bytes.
// False when the file's size is not below `buffer_bytes` or the buffer is null; when the text
// does not fit, the buffer is zero-filled and the result is still true.
bool ReadTextFileToBuffer(std::u16string path, void* buffer, size_t buffer_bytes);

// The file's bytes as UTF-16LE units as they stand (a byte-order mark stays a character), read
// in 518-byte pieces of which each keeps its text up to its first zero unit. False (out empty)
// when the file cannot be opened or read.
bool ReadUtf16File(std::u16string path, std::u16string& out);

// The silent shell operations: no wildcard expansion, links never followed (see
// platform/sys/file_tree_ops.h). `rename_on_collision` keeps an existing target and gives
// the new entry a free name. Deleting is permanent.
bool MovePath(std::u16string from, std::u16string to, bool rename_on_collision);
bool CopyPath(std::u16string from, std::u16string to, bool rename_on_collision);
bool DeletePath(std::u16string path);

}  // namespace sarnovel
