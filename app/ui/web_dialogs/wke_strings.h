// The engine's wide (UTF-32 wchar_t) texts to and from the program's UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace sarnovel::ui {

// Null gives an empty string, and a value above 0x10FFFF becomes U+FFFD.
inline std::u16string FromWkeWide(const wchar_t* text) {
  std::u16string out;
  for (; text && *text; ++text) {
    const auto c = static_cast<char32_t>(*text);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // U+1F600 less 0x10000 is 0xF600: its top bits, 0x3D, give 0xD83D and its low ten, 0x200,
      // give 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(c > 0x10FFFF ? u'\uFFFD' : static_cast<char16_t>(c));
    }
  }
  return out;
}

inline std::wstring ToWkeWide(std::u16string_view text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The bounds check comes before text[i + 1] is read; a surrogate without its partner passes
    // through as it is.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

}  // namespace sarnovel::ui
