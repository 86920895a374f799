/*
 * Encodes and decodes percent escapes and joins parameters into query strings. Decoding leaves the
 * escapes of letters, digits and some punctuation as they stand, and encoding with `keep` passes
 * valid escapes through. NormalizeUrlEncoding relies on both to bring text to one form without
 * escaping it twice.
 */
#include "app/foundation/formats/url_text.h"

#include <cstring>

#include "app/foundation/base/text_convert.h"

namespace sarnovel {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAsciiAlnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Bytes whose escapes decoding leaves as they stand.
bool KeptEscaped(unsigned char v) {
  // strchr also finds the terminator of its list, so a zero byte has to be excluded first.
  return IsAsciiAlnum(v) || (v != 0 && std::strchr("!$&'()*,-./:;=?_@", v) != nullptr);
}

// A '%' at `i` followed by two hexadecimal digits.
bool ValidEscapeAt(std::string_view t, size_t i) {
  // An escape cut off by the end of the text, such as "%4", is not valid. The caller has already
  // checked the '%'.
  return i + 2 < t.size() && HexValue(t[i + 1]) >= 0 && HexValue(t[i + 2]) >= 0;
}

// Bytes that are not valid UTF-8 are taken as ANSI text and converted.
std::string RepairToUtf8(std::string decoded) {
  if (IsUtf8(decoded)) return decoded;
  return AnsiToUtf8(decoded);
}

}  // namespace

std::string UrlEncode(std::string_view text, bool keep) {
  std::string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that c >> 4 stays in 0..15 as an index into kHex for bytes above 0x7F.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ') {
      out += "%20";
    } else if (c == '+') {
      out += "%2B";
    } else if (keep && c == '%' && ValidEscapeAt(text, i)) {
      out.append(text.substr(i, 3));
      // Together with the loop's own step this passes all three characters of the escape.
      i += 2;
    } else if (IsAsciiAlnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (keep && (c == '&' || c == '/' || c == ':' || c == '=' || c == '?')) {
      out += static_cast<char>(c);
    } else {
      // A UTF-8 ü, bytes C3 BC, becomes "%C3%BC".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && ValidEscapeAt(text, i)) {
      const auto v = static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      if (KeptEscaped(v)) {
        // "%41" thus stays "%41", while "%20" becomes a space.
        out += '%';  // the digits follow as ordinary bytes
      } else {
        out += v == '+' ? ' ' : static_cast<char>(v);
        i += 2;
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::string NormalizeUrlEncoding(std::string_view text) {
  const std::string repaired = RepairToUtf8(UrlDecode(text));
  if (repaired.empty()) return {};
  // "a b%2Fc" becomes "a%20b%2Fc"; without `keep` the escape that decoding left would turn into
  // "%252F".
  return UrlEncode(repaired, true);
}

std::string UrlDecodeToUtf8(std::string_view text) { return RepairToUtf8(UrlDecode(text)); }

std::string BuildQueryString(const std::map<std::string, std::string>& params, bool encode) {
  std::string out;
  for (const auto& [key, value] : params) {
    // Each pair adds at least its '=', so `out` is empty only before the first pair.
    if (!out.empty()) out += '&';
    out += encode ? UrlEncode(key, false) : key;
    out += '=';
    // A '&' or '=' inside a value must be escaped here, or it would read as a separator: "a&b"
    // gives "a%26b".
    out += encode ? UrlEncode(value, false) : value;
  }
  return out;
}

std::string BuildUrlWithQuery(std::string_view base, const std::map<std::string, std::string>& params, bool encode) {
  std::string out(base);
  // Added even when there are no parameters; `base` is not searched for an existing '?'.
  out += '?';
  out += BuildQueryString(params, encode);
  return out;
}

}  // namespace sarnovel
