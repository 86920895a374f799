/*
 * Turns a colour text into a COLORREF or nullopt. ParseColor trims the text and picks the form by
 * its first characters, then passes the rest to ParseHex or ParseRgba, which accept it whole or
 * not at all.
 */
#include "kit/values/color.h"

#include "kit/core/kit_string.h"

namespace SOUI {
namespace {

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::optional<COLORREF> ParseHex(std::u16string_view s) {
  if (s.size() != 6 && s.size() != 8) return std::nullopt;
  // Alpha starts opaque, and six digits fill only the first three parts: 1a2B3c gives 0x1A, 0x2B,
  // 0x3C and 0xFF.
  BYTE parts[4] = {0, 0, 0, 0xFF};
  for (size_t i = 0; i < s.size() / 2; ++i) {
    const int hi = HexDigit(s[2 * i]);
    const int lo = HexDigit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    parts[i] = static_cast<BYTE>(hi * 16 + lo);
  }
  return RGBA(parts[0], parts[1], parts[2], parts[3]);
}

std::optional<COLORREF> ParseRgba(std::u16string_view s) {
  // The length check comes first because front and back need a non-empty view.
  if (s.size() < 2 || s.front() != u'(' || s.back() != u')') return std::nullopt;
  const auto parts = Split(s.substr(1, s.size() - 2), u',');
  if (parts.size() != 4) return std::nullopt;
  BYTE v[4];
  for (size_t i = 0; i < 4; ++i) {
    auto n = ParseInt(parts[i]);
    if (!n || *n < 0 || *n > 255) return std::nullopt;
    v[i] = static_cast<BYTE>(*n);
  }
  return RGBA(v[0], v[1], v[2], v[3]);
}

}  // namespace

std::optional<COLORREF> ParseColor(std::u16string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == u'#') return ParseHex(text.substr(1));
  if (text.size() > 4 && EqualsNoCase(text.substr(0, 4), u"rgba")) return ParseRgba(TrimBlanks(text.substr(4)));
  return std::nullopt;
}

}  // namespace SOUI
