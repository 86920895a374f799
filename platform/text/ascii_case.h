// ASCII letter case: 'A'..'Z' against 'a'..'z' only, every other unit as it is. What Windows'
// path and name comparisons fold, and what protocol keywords fold; never a locale's case.
#pragma once

#include <string>
#include <string_view>

namespace sarnovel::platform {

template <typename C>
constexpr C AsciiToLower(C c) {
  return c >= C('A') && c <= C('Z') ? static_cast<C>(c + (C('a') - C('A'))) : c;
}

template <typename C>
constexpr C AsciiToUpper(C c) {
  return c >= C('a') && c <= C('z') ? static_cast<C>(c - (C('a') - C('A'))) : c;
}

template <typename C>
std::basic_string<C> AsciiLowered(std::basic_string_view<C> text) {
  std::basic_string<C> out(text);
  for (C& c : out) c = AsciiToLower(c);
  return out;
}

template <typename C>
std::basic_string<C> AsciiUppered(std::basic_string_view<C> text) {
  std::basic_string<C> out(text);
  for (C& c : out) c = AsciiToUpper(c);
  return out;
}

// Equal when ASCII letters are folded.
template <typename C>
constexpr bool EqualsIgnoringAsciiCase(std::basic_string_view<C> a, std::basic_string_view<C> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
  }
  return true;
}

// Whether `text` begins with `lower_prefix` (given in lower case), A-Z folded in `text`.
inline bool StartsWithAsciiFolded(std::u16string_view text, std::u16string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    if (AsciiToLower(text[i]) != lower_prefix[i]) return false;
  }
  return true;
}

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase<char>(a, b);
}
inline bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return EqualsIgnoringAsciiCase<char16_t>(a, b);
}

}  // namespace sarnovel::platform
