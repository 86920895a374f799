// Path helpers for files dragged out of and dropped onto the program's windows. They throw
// std::runtime_error with fixed texts on failure. Paths are POSIX paths in UTF-16 (file-name
// bytes that are not UTF-8 travel as U+DC80..U+DCFF and reach the same file); there is no
// length limit. Nothing here follows a symbolic link of a file or folder it copies, and no copy
// ever replaces a file that exists.
#pragma once

#include <string>
#include <string_view>

namespace sarnovel::ui {

// UTF-8 bytes of the path (lossless).
std::string Utf8FromWide(std::u16string_view text);

// Creates the folder and its missing parents; a folder that exists is left alone. Throws
// "Path is empty." and "Failed to create directory: <errno>".
void MakeDirectories(std::u16string_view path);

// The process's current folder. Throws "Failed to get current directory.".
std::u16string GetWorkingDirectory();

// The absolute form with "." and ".." resolved as text and repeated '/' merged. Throws
// "Failed to normalize path. Error code: <errno>" for an empty path or one holding a NUL.
std::u16string GetNormalizedPath(std::u16string_view path);

// Copies one regular file to a new file (never over an existing one, never through a link);
// `restartable` changes nothing here. False on any failure, leaving no partial destination.
bool CopySingleFile(std::u16string_view source, std::u16string_view destination, bool restartable);

// Copies the tree of a folder into `destination` (created when missing). Links and special files
// in the source are not followed and not copied. Throws "Source directory does not exist.",
// "Failed to create destination directory.", "Failed to find files in source directory." and
// "Failed to copy file: <UTF-8 source path>".
void CopyDirectoryContents(std::u16string_view source, std::u16string_view destination, bool restartable);

// The part after the last '/'; the path without its last part ("/" for a file at the root,
// empty without a '/'); the file name's extension with its dot (empty without one).
std::u16string GetPathFileName(std::u16string_view path);
std::u16string GetPathFolder(std::u16string_view path);
std::u16string GetPathExtension(std::u16string_view path);

}  // namespace sarnovel::ui
