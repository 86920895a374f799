/*
 * Compares pattern and name unit by unit, going back to the latest star on a mismatch.
 */
#include "engine/src/fs/wildcard.h"

#include "engine/src/fs/path_text.h"

namespace sarnovel::engine {

bool MatchesPattern(std::u16string_view pattern, std::u16string_view name) {
  // Without this, *.* would refuse names that have no dot.
  if (pattern == u"*" || pattern == u"*.*") return true;
  // Greedy match with one backtrack point: linear in practice, never exponential.
  size_t p = 0, n = 0;
  size_t star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || AsciiToLower(pattern[p]) == AsciiToLower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      // The star takes one unit more: *.log on a.b.log fails at b, then fits from the second dot.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace sarnovel::engine
