#include "kit/render/path_ellipsis.h"

namespace SOUI {

std::u16string PathEllipsis(std::u16string_view path, int width,
                            const std::function<int(std::u16string_view)>& measure) {
  if (measure(path) <= width) return std::u16string(path);
  const bool posix = !path.empty() && path[0] == u'/';
  auto is_sep = [posix](char16_t c) { return c == u'/' || (!posix && c == u'\\'); };
  size_t name_sep = std::u16string_view::npos;
  for (size_t i = path.size(); i-- > 0;) {
    if (is_sep(path[i])) {
      name_sep = i;
      break;
    }
  }
  if (name_sep == std::u16string_view::npos) return std::u16string(path);
  const std::u16string_view tail = path.substr(name_sep);  // the separator and the name
  // Separators are ASCII, so a cut just after one never splits a surrogate pair.
  for (size_t k = name_sep; k-- > 0;) {
    if (!is_sep(path[k])) continue;
    std::u16string candidate(path.substr(0, k + 1));
    candidate.append(u"\u2026").append(tail);
    if (measure(candidate) <= width) return candidate;
  }
  std::u16string bare(u"\u2026");
  bare.append(tail);
  return bare;
}

}  // namespace SOUI
