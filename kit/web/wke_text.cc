/*
 * Converts text between UTF-8, UTF-16, UTF-32 and wide strings, with UTF-32 as the form in the
 * middle. Bad input is replaced by U+FFFD in the UTF-8 decoder and in the UTF-16 overload of
 * ToUtf8; the other conversions check nothing and rely on valid code points. No state is kept
 * between calls, so a sequence split over two AppendUtf8 calls is not joined.
 */
#include "kit/web/wke_text.h"

namespace kit_web {

void AppendUtf8(std::string_view text, std::u32string* out) {
  // The decoder of the Encoding standard: each maximal ill-formed part (an overlong form, a
  // surrogate, a code point past U+10FFFF, a cut sequence) becomes one U+FFFD.
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out->push_back(c);
      ++i;
      continue;
    }
    int needed = 0;
    char32_t cp = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    // C0 and C1 could only start overlong forms, so two-byte sequences begin at C2.
    if (c >= 0xC2 && c <= 0xDF) {
      needed = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      needed = 2;
      cp = c & 0x0F;
      // The first continuation byte has a narrower range after four lead bytes: E0 from A0 and F0
      // from 90 keep out overlong forms, ED up to 9F keeps out surrogates, and F4 up to 8F ends at
      // U+10FFFF.
      if (c == 0xE0) lower = 0xA0;
      if (c == 0xED) upper = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      needed = 3;
      cp = c & 0x07;
      if (c == 0xF0) lower = 0x90;
      if (c == 0xF4) upper = 0x8F;
    } else {
      out->push_back(0xFFFD);
      ++i;
      continue;
    }
    ++i;
    bool ok = true;
    for (int k = 0; k < needed; ++k) {
      if (i >= n) {
        ok = false;
        break;
      }
      const unsigned char cc = static_cast<unsigned char>(text[i]);
      // The index stays on the bad byte, so E2 82 41 gives one U+FFFD and then "A".
      if (cc < lower || cc > upper) {
        ok = false;  // this byte starts over: it is not part of the bad sequence
        break;
      }
      // The narrowed range holds for the first continuation byte alone.
      lower = 0x80;
      upper = 0xBF;
      cp = (cp << 6) | (cc & 0x3F);
      ++i;
    }
    out->push_back(ok ? cp : 0xFFFD);
  }
}

std::u32string FromUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  AppendUtf8(text, &out);
  return out;
}

std::string ToUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // U+20AC becomes E2 82 AC: the top four bits, then six, then six.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::u32string wide;
  wide.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      wide.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      wide.push_back(c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
    }
  }
  return ToUtf8(wide);
}

void AppendUtf16(char32_t c, std::u16string* out) {
  if (c < 0x10000) {
    out->push_back(static_cast<char16_t>(c));
  } else {
    // The reverse of the joining in ToUtf8: U+1F600 leaves 0xF600, which splits into D83D and
    // DE00.
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

std::u32string FromWide(const wchar_t* text) {
  std::u32string out;
  if (text == nullptr) return out;
  for (; *text != 0; ++text) out.push_back(static_cast<char32_t>(*text));
  return out;
}

std::wstring ToWide(std::u32string_view text) {
  std::wstring out;
  // One wide unit holds one code point, which needs a 32-bit wchar_t.
  for (char32_t c : text) out.push_back(static_cast<wchar_t>(c));
  return out;
}

std::u16string ToUtf16(std::u32string_view text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

}  // namespace kit_web
