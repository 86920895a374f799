// Text helpers of the kit: ASCII case folding, UTF-8/UTF-16 at the pugixml boundary, numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/kit_types.h"
#include "platform/text/ascii_case.h"

namespace SOUI {

// Lower-cases ASCII letters only (class, attribute and resource names ignore ASCII case).
SStringW AsciiLower(std::u16string_view s);
std::string AsciiLower(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

// <0, 0, >0 ordering with ASCII letters folded. Inline: attribute and class lookups compare
// names this way many times per object.
inline int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = sarnovel::platform::AsciiToLower(a[i]);
    const char16_t y = sarnovel::platform::AsciiToLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

// pugixml holds UTF-8; the kit's text is UTF-16.
SStringW U16(std::string_view utf8);
std::string U8(std::u16string_view utf16);
// U16 into a buffer the caller reuses, so texts that fit its capacity cost no allocation.
void AssignU16(std::string_view utf8, SStringW* out);
// U16 of a short-lived text: ASCII texts that fit are widened on the stack (names and values
// of markup attributes, mostly), others go through U16. Neither copied nor moved.
class U16Text {
 public:
  explicit U16Text(std::string_view utf8);
  U16Text(const U16Text&) = delete;
  U16Text& operator=(const U16Text&) = delete;
  std::u16string_view view() const { return view_; }

 private:
  static constexpr size_t kInline = 120;
  char16_t inline_[kInline];
  SStringW spill_;
  std::u16string_view view_;
};
// EqualsNoCase(U16(utf8), text), without building the UTF-16 text for ASCII names.
bool EqualsNoCase(std::string_view utf8, std::u16string_view text);

// Whole-text decimal integer with optional sign and surrounding blanks; nullopt otherwise.
std::optional<int> ParseInt(std::u16string_view s);
// Whole-text decimal number (digits, optional fraction).
std::optional<double> ParseDouble(std::u16string_view s);

// Splits at every `sep`; pieces keep their blanks.
std::vector<std::u16string_view> Split(std::u16string_view s, char16_t sep);
std::u16string_view TrimBlanks(std::u16string_view s);

}  // namespace SOUI
