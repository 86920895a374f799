/*
 * Offers stateless text operations, most of them on UTF-16 views with the result returned or
 * appended to the caller's vector. The narrow forms decode to wide text, call the wide function
 * and encode the result again, so there is one set of rules for both. Case mapping works on whole
 * code points through a private locale, whereas trimming, splitting and replacing work on single
 * UTF-16 units.
 */
#include "app/foundation/base/string_helpers.h"

#include <locale.h>
#include <wctype.h>

#include "app/foundation/base/text_convert.h"
#include "platform/text/ascii_case.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

// A locale object for towupper_l / towlower_l; the process locale stays as it is.
locale_t CaseLocale() {
  // Created once on first use and kept for the life of the process. A failure is kept as well, and
  // MapCase then changes ASCII letters only.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char32_t MapCase(char32_t c, bool lower) {
  const locale_t loc = CaseLocale();
  if (loc == static_cast<locale_t>(nullptr)) return lower ? platform::AsciiToLower(c) : platform::AsciiToUpper(c);
  const wint_t w = static_cast<wint_t>(c);
  return static_cast<char32_t>(lower ? towlower_l(w, loc) : towupper_l(w, loc));
}

}  // namespace

std::u16string ChangeCase(std::u16string_view text, int to_lower) {
  text = text.substr(0, text.find(u'\0'));
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins the two halves into one code point: D801 DC28 gives 0x10000 + (1 << 10) + 0x28 =
      // 0x10428.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      out.push_back(static_cast<char16_t>(cp));  // a lone surrogate has no case
      continue;
    }
    // Only the value 1 lowers; every other value, not just 0, gives upper case.
    platform::AppendUtf16(out, MapCase(cp, to_lower == 1));
  }
  return out;
}

std::string ChangeCaseA(std::string_view text, int to_lower) {
  std::u16string wide;
  std::string out;
  // Through wide text: a double-byte character's trail byte may look like an ASCII letter.
  if (!platform::DecodeCodePage(platform::kCpAcp, text.substr(0, text.find('\0')), &wide)) return {};
  platform::EncodeCodePage(platform::kCpAcp, ChangeCase(wide, to_lower), &out);
  return out;
}

std::u16string TrimChars(std::u16string_view text, std::u16string_view set) {
  if (text.empty() || set.empty()) return std::u16string(text);
  const size_t first = text.find_first_not_of(set);
  // With nothing but `set` characters there is no first position to cut from, and substr would
  // throw on npos.
  if (first == std::u16string_view::npos) return {};
  const size_t last = text.find_last_not_of(set);
  return std::u16string(text.substr(first, last - first + 1));
}

std::u16string TrimWhitespace(std::u16string_view text) {
  std::u16string s(text);
  for (const char16_t c : {u' ', u'\t', u'\r', u'\n'}) {
    s = TrimChars(s, std::u16string_view(&c, 1));
  }
  return s;
}

std::string TrimWhitespaceA(std::string_view text) { return WideToOem(TrimWhitespace(AnsiToWide(text))); }

// Trimming on wide text keeps a byte of `set` from matching one half of a double-byte character.
std::string TrimCharsA(std::string_view text, std::string_view set) {
  return WideToOem(TrimChars(AnsiToWide(text), AnsiToWide(set)));
}

// `text` and `separator` must not view a string held in `out`, since push_back may move its
// elements.
void SplitTrimmed(std::u16string_view text, std::u16string_view separator, std::vector<std::u16string>& out) {
  if (separator.empty()) {
    if (!text.empty()) out.push_back(TrimWhitespace(text));
    return;
  }
  size_t start = 0;
  size_t p = text.find_first_of(separator, start);
  while (p != std::u16string_view::npos) {
    out.push_back(TrimWhitespace(text.substr(start, p - start)));
    // The skip is the whole separator length although a single character matched. With ";;",
    // "a;;b" gives "a" and "b", but in "a;b" the skip passes over "b". The start can thus land
    // beyond the end, where no further piece is taken.
    start = p + separator.size();
    if (start >= text.size()) return;
    p = text.find_first_of(separator, start);
  }
  if (start < text.size()) out.push_back(TrimWhitespace(text.substr(start)));
}

std::u16string ReplaceFirst(std::u16string_view text, std::u16string_view pattern, std::u16string_view replacement) {
  std::u16string s(text);
  // An empty pattern would match at 0 and insert the replacement in front of the text.
  if (s.empty() || pattern.empty()) return s;
  const size_t p = s.find(pattern);
  if (p != std::u16string::npos) s.replace(p, pattern.size(), replacement);
  return s;
}

void ReplaceAll(std::u16string& text, std::u16string_view pattern, std::u16string_view replacement) {
  if (pattern.empty()) return;
  size_t p = text.find(pattern);
  while (p != std::u16string::npos) {
    text.replace(p, pattern.size(), replacement);
    // Going on behind the inserted text lets the replacement contain the pattern: "aaa" with "a"
    // to "aa" is matched at 0, 2 and 4 and ends as "aaaaaa".
    p = text.find(pattern, p + replacement.size());
  }
}

bool ReplaceAllRescan(std::u16string& text, std::u16string_view pattern, std::u16string_view replacement) {
  if (pattern.empty() || replacement.find(pattern) != std::u16string_view::npos) return false;
  size_t p = text.find(pattern);
  while (p != std::u16string::npos) {
    text.replace(p, pattern.size(), replacement);
    // Starting over finds matches that a replacement has just formed: with "ab" to "b", "aaab"
    // becomes "aab", "ab" and then "b". The result is true even when nothing matched.
    p = text.find(pattern);
  }
  return true;
}

bool ContainsWhitespace(std::u16string_view text) {
  return text.find_first_of(u"\n\r \t") != std::u16string_view::npos;
}

void SplitIntoChunks(std::u16string_view text, size_t length, std::vector<std::u16string>& out) {
  // A step of 0 would never move the loop below forward.
  if (length == 0) return;
  // This also covers the empty text, for which the loop would append nothing instead of one empty
  // piece.
  if (text.size() < length) {
    out.emplace_back(text);
    return;
  }
  for (size_t i = 0; i < text.size(); i += length) out.emplace_back(text.substr(i, length));
}

}  // namespace sarnovel
