// Path texts in two flavours, as pure string functions. A text that begins with '/' is a POSIX
// path: only '/' separates, '\' is an ordinary character, the root is "/". Every other text is
// in Windows form: '\' and '/' both separate, with drive ("C:\"), UNC ("\\server\share\") and
// long-path ("\\?\") roots. Callers wrap these in the names their own interfaces carry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sarnovel::platform {

inline bool IsPosixPath(std::u16string_view path) { return !path.empty() && path[0] == u'/'; }

inline bool IsWindowsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A separator of the path's flavour.
inline bool IsPathSeparator(std::u16string_view path, char16_t c) {
  return c == u'/' || (c == u'\\' && !IsPosixPath(path));
}

// The units after the last separator of the path's flavour; the whole text when there is none.
std::u16string_view LastPathComponent(std::u16string_view path);

// `folder` and `name` joined by one separator ('/' for a POSIX folder, '\' otherwise), added only
// when `folder` is not empty and does not already end with a separator of its flavour.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

// Bytes, POSIX only: `folder` + '/' + `name`, the '/' added only when `folder` does not end in one.
std::string JoinPath(std::string_view folder, std::string_view name);

// Bytes, POSIX only: `path` without the '/'s that end it; "/" stays "/".
inline std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// `root` (ending with its separator) followed by the components of `rest` with "." dropped, ".."
// taking off the component before it (never the root) and repeated separators merged; a
// separator that ends `rest` is kept when a component remains. `posix`: only '/' separates and
// joins, otherwise '\' and '/' separate and '\' joins.
std::u16string NormalizePathComponents(std::u16string root, std::u16string_view rest, bool posix);

}  // namespace sarnovel::platform
