// Text helpers of the kit: ASCII case folding, UTF-8/UTF-16 at the pugixml boundary, numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/kit_types.h"

namespace SOUI {

// Lower-cases ASCII letters only (class, attribute and resource names ignore ASCII case).
SStringW AsciiLower(std::u16string_view s);
std::string AsciiLower(std::string_view s);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
// <0, 0, >0 ordering with ASCII letters folded.
int CompareNoCase(std::u16string_view a, std::u16string_view b);

// pugixml holds UTF-8; the kit's text is UTF-16.
SStringW U16(std::string_view utf8);
std::string U8(std::u16string_view utf16);

// Whole-text decimal integer with optional sign and surrounding blanks; nullopt otherwise.
std::optional<int> ParseInt(std::u16string_view s);
// Whole-text decimal number (digits, optional fraction).
std::optional<double> ParseDouble(std::u16string_view s);

// Splits at every `sep`; pieces keep their blanks.
std::vector<std::u16string_view> Split(std::u16string_view s, char16_t sep);
std::u16string_view TrimBlanks(std::u16string_view s);

}  // namespace SOUI
