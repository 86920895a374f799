/*
 * Splits, joins and normalizes path texts purely by looking at separators, without asking a file
 * system. The UTF-16 LastPathComponent and JoinPath take the flavour from the first unit of the
 * text, while NormalizePathComponents is told it and expects the root already split off. The byte
 * JoinPath knows only '/'.
 */
#include "platform/text/path_text.h"

#include <vector>

namespace sarnovel::platform {

std::u16string_view LastPathComponent(std::u16string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path, path[i - 1])) return path.substr(i);
  }
  return path;
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string out(folder);
  // The folder alone decides the flavour, so a relative "a" is joined with '\'.
  if (!out.empty() && !IsPathSeparator(out, out.back())) out.push_back(IsPosixPath(out) ? u'/' : u'\\');
  out.append(name);
  return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::u16string NormalizePathComponents(std::u16string root, std::u16string_view rest, bool posix) {
  const auto is_separator = [posix](char16_t c) { return posix ? c == u'/' : IsWindowsSeparator(c); };
  std::vector<std::u16string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    const size_t start = i;
    while (i < rest.size() && !is_separator(rest[i])) ++i;
    const std::u16string_view part = rest.substr(start, i - start);
    if (i < rest.size()) ++i;
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      // With no component left, ".." is simply dropped: "../../a" under "/" gives "/a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  const char16_t separator = posix ? u'/' : u'\\';
  const bool trailing = !rest.empty() && is_separator(rest.back());
  std::u16string out = std::move(root);
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back(separator);
    out.append(parts[k]);
  }
  // Without parts the result is the root, which already ends with its separator.
  if (trailing && !parts.empty()) out.push_back(separator);
  return out;
}

}  // namespace sarnovel::platform
