// ASCII-only case folding of UTF-16 text, for protocol words, schemes and verbs that compare
// without regard to case; letters outside A-Z are left as they are.
#pragma once

#include <string_view>

namespace sarnovel::platform {

inline char16_t FoldAsciiUnit(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Whether `text` begins with `lower_prefix` (given in lower case), A-Z folded.
inline bool StartsWithAsciiFolded(std::u16string_view text, std::u16string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    if (FoldAsciiUnit(text[i]) != lower_prefix[i]) return false;
  }
  return true;
}

// Whether `a` and `b` are the same text with A-Z folded on both sides.
inline bool EqualsAsciiFolded(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAsciiUnit(a[i]) != FoldAsciiUnit(b[i])) return false;
  }
  return true;
}

}  // namespace sarnovel::platform
