/*
 * Converts and compares text across pugixml's UTF-8 and the kit's UTF-16, and parses attribute
 * values. AssignU16, U16Text and the mixed EqualsNoCase share one idea: ASCII bytes are handled
 * directly, and a non-ASCII byte sends the whole text through U16. ParseInt and ParseDouble trim
 * blanks, then accept the entire rest or return nullopt.
 */
#include "kit/core/kit_string.h"

#include <algorithm>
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

bool EqualsNoCase(std::string_view a, std::string_view b) { return sarnovel::platform::EqualsIgnoringAsciiCase(a, b); }

SStringW U16(std::string_view utf8) { return sarnovel::platform::Utf8ToUtf16Lossless(utf8); }
std::string U8(std::u16string_view utf16) { return sarnovel::platform::Utf16ToUtf8Lossless(utf16); }

void AssignU16(std::string_view utf8, SStringW* out) {
  // One unit per byte is exact for ASCII; a non-ASCII byte discards this partial result and
  // converts the text from its start.
  out->resize(utf8.size());
  char16_t* to = out->data();
  for (char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      *out = U16(utf8);
      return;
    }
    *to++ = static_cast<char16_t>(c);  // ASCII bytes are their own code units
  }
}

U16Text::U16Text(std::string_view utf8) {
  const size_t n = utf8.size();
  unsigned char high = 0;  // or-ed bytes: any non-ASCII byte sets the top bit
  for (size_t i = 0; i < n && n <= kInline; ++i) high |= static_cast<unsigned char>(utf8[i]);
  if (n > kInline || (high & 0x80)) {
    spill_ = U16(utf8);
    // view_ points into this same object, at spill_ or inline_, so it is valid only as long as the
    // object.
    view_ = spill_;
    return;
  }
  // ASCII bytes are their own code units.
  for (size_t i = 0; i < n; ++i) inline_[i] = static_cast<unsigned char>(utf8[i]);
  view_ = std::u16string_view(inline_, n);
}

bool EqualsNoCase(std::string_view utf8, std::u16string_view text) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80) return EqualsNoCase(U16(utf8), text);
    // An ASCII prefix decodes unit for unit, so a difference in it stands whatever follows.
    if (i >= text.size() || AsciiToLower(static_cast<char16_t>(c)) != AsciiToLower(text[i])) return false;
  }
  // Only ASCII gets here, so bytes equal units; this refuses a longer text, such as "minimum"
  // against "min".
  return utf8.size() == text.size();
}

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
  // Ten digits hold any int and can't overflow long long. Leading zeros count, so the eleven
  // digits of "00000000001" are refused.
  if (s.empty() || s.size() > 10) return std::nullopt;
  long long v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c - u'0');
  }
  if (negative) v = -v;
  // Checked after negating, so "-2147483648" passes while "2147483648" doesn't.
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
    // scale is 0 until the point, then shrinks tenfold per digit: "12.5" gives 12, then adds 5 *
    // 0.1. A second point falls through to the digit check and fails.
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
  // Refuses "." alone, though "5." and ".5" pass.
  if (!digits) return std::nullopt;
  return negative ? -v : v;
}

std::vector<std::u16string_view> Split(std::u16string_view s, char16_t sep) {
  std::vector<std::u16string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    if (at == std::u16string_view::npos) {
      // The last piece is added even when empty, so there is at least one: "a,,b" split at commas
      // gives "a", "" and "b". Pieces are views into the caller's text, which must outlive them.
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace SOUI
