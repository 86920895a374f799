// Pure path-text operations on wide paths.
//
// Two flavours: a text that begins with '/' is a POSIX path, where only '/' separates, '\' is an
// ordinary character, separators are never rewritten and comparisons are exact. Every other
// text keeps the Windows rules: '\' and '/' both separate, normalising turns '/' into '\'
// (except for the two characters of a UNC prefix) and comparisons fold ASCII case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sarnovel {

bool IsPosixPath(std::u16string_view path);
// A separator of the path's flavour.
bool IsPathSeparator(std::u16string_view path, char16_t c);

// Windows texts: '/' becomes '\' (the first two characters of a text of three or more that
// begins with two backslashes are left alone). POSIX paths are left unchanged.
void NormalizePathSeparators(std::u16string& path);
// Windows texts: '\' becomes '/', with the same UNC exception. POSIX paths unchanged.
std::u16string ToForwardSlashes(std::u16string_view path);
// Removes one final separator in place and returns a copy of the result.
std::u16string RemoveTrailingSeparator(std::u16string& path);
// Separators normalised, ASCII letters lowered (Windows texts only), one final separator
// removed; the POSIX root "/" stays "/".
void NormalizePathForCompare(std::u16string& path);
std::u16string NormalizedPathForCompare(std::u16string_view path);
// True when both are non-empty and equal after NormalizePathForCompare.
bool IsSamePath(std::u16string_view a, std::u16string_view b);
// Appends '/' when the text is non-empty and does not end in a separator.
void AppendPathSeparator(std::u16string& path);
// AppendPathSeparator, then NormalizePathSeparators: "C:/a" -> "C:\a\", "/a" -> "/a/".
void EnsureTrailingBackslash(std::u16string& path);

// The last component the way the shell strips a path: "C:\dir\file.txt" -> "file.txt",
// "C:\dir\" -> "dir\".
std::u16string GetFileNameOfPath(std::u16string_view path);
// The text before the last separator (one final separator ignored), closed with a separator;
// a text with no separator is itself closed with one ("a.txt" -> "a.txt\").
std::u16string GetParentFolder(std::u16string_view path);
// The extension the way the shell finds it: from the last '.' of the last component, unless a
// blank follows it; empty when there is none.
std::u16string FindPathExtension(std::u16string_view path);
// Removes the file part the way the shell does ("C:\a\b.txt" -> "C:\a", "C:\a.txt" -> "C:\",
// "/a/b.txt" -> "/a", "/a.txt" -> "/"); false when nothing was removed.
bool RemoveFileSpec(std::u16string& path);
// `folder` + separator + `name`, the separator added only when `folder` does not end in one.
std::u16string JoinPathComponent(std::u16string_view folder, std::u16string_view name);

// Lexical full path of an absolute text: POSIX paths resolve ".", ".." and repeated '/';
// drive ("C:\") and UNC ("\\server\share\") paths the same with '\' as separator and the root
// kept; "\\?\" paths are returned unchanged. nullopt for texts that are not absolute.
std::optional<std::u16string> ResolveAbsoluteLexically(std::u16string_view path);

}  // namespace sarnovel
