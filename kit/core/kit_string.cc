#include "kit/core/kit_string.h"

#include <cmath>

#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"

namespace SOUI {

using sarnovel::platform::AsciiToLower;

SStringW AsciiLower(std::u16string_view s) {
  SStringW out(s);
  for (auto& c : out) c = AsciiToLower(c);
  return out;
}

std::string AsciiLower(std::string_view s) { return sarnovel::platform::AsciiLowered(s); }

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = AsciiToLower(a[i]);
    const char16_t y = AsciiToLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return sarnovel::platform::EqualsIgnoringAsciiCase(a, b); }

SStringW U16(std::string_view utf8) { return sarnovel::platform::Utf8ToUtf16Lossless(utf8); }
std::string U8(std::u16string_view utf16) { return sarnovel::platform::Utf16ToUtf8Lossless(utf16); }

std::u16string_view TrimBlanks(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  return s;
}

std::optional<int> ParseInt(std::u16string_view s) {
  s = TrimBlanks(s);
  bool negative = false;
  if (!s.empty() && (s.front() == u'-' || s.front() == u'+')) {
    negative = s.front() == u'-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 10) return std::nullopt;
  long long v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c - u'0');
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<double> ParseDouble(std::u16string_view s) {
  s = TrimBlanks(s);
  bool negative = false;
  if (!s.empty() && (s.front() == u'-' || s.front() == u'+')) {
    negative = s.front() == u'-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 32) return std::nullopt;
  double v = 0;
  double scale = 0;
  bool digits = false;
  for (char16_t c : s) {
    if (c == u'.' && scale == 0) {
      scale = 1;
      continue;
    }
    if (c < u'0' || c > u'9') return std::nullopt;
    digits = true;
    if (scale == 0) {
      v = v * 10 + (c - u'0');
    } else {
      scale /= 10;
      v += (c - u'0') * scale;
    }
  }
  if (!digits) return std::nullopt;
  return negative ? -v : v;
}

std::vector<std::u16string_view> Split(std::u16string_view s, char16_t sep) {
  std::vector<std::u16string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    if (at == std::u16string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace SOUI
