#include "kit/render/path_ellipsis.h"

#include <vector>

namespace SOUI {

std::u16string PathEllipsis(std::u16string_view path, int width,
                            const std::function<int(std::u16string_view)>& measure) {
  if (measure(path) <= width) return std::u16string(path);
  const bool posix = !path.empty() && path[0] == u'/';
  auto is_sep = [posix](char16_t c) { return c == u'/' || (!posix && c == u'\\'); };
  // Separators are ASCII, so a cut at one never splits a surrogate pair.
  std::vector<size_t> seps;
  for (size_t i = 0; i < path.size(); ++i)
    if (is_sep(path[i])) seps.push_back(i);
  if (seps.empty()) return std::u16string(path);
  // The head: up to the separator after the first folder ("/home/", "C:\").
  size_t head_end = std::u16string_view::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    if (is_sep(path[i]) && i > 0 && !is_sep(path[i - 1])) {
      head_end = i;
      break;
    }
  }
  auto joined = [&](std::u16string_view head, size_t tail_from) {
    std::u16string s(head);
    s.append(u"\u2026").append(path.substr(tail_from));
    return s;
  };
  // The most folders nearest the name that fit behind "…".
  size_t tail = seps.back();
  for (size_t k = seps.size() - 1; k-- > 0;) {
    if (seps[k] == 0 || measure(joined({}, seps[k])) > width) break;
    tail = seps[k];
  }
  std::u16string shortened = joined({}, tail);
  if (head_end != std::u16string_view::npos && head_end < tail) {
    std::u16string with_head = joined(path.substr(0, head_end + 1), tail);
    if (measure(with_head) <= width) return with_head;
  }
  return shortened;
}

}  // namespace SOUI
