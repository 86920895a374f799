#include "tools/common/printable.h"

#include <algorithm>

#include "platform/text/utf.h"

namespace sarnovel::tools {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// A character that changes how the text around it reads without being seen: a C1 control (U+0080
// to U+009F, which an 8-bit terminal obeys too), a bidi control, which can show "a<U+202E>txt.exe"
// as "aexe.txt", or the line or paragraph separator, which breaks a line in some terminals.
bool ActsOnTheText(char32_t cp) {
  return cp < 0xA0 || cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::string Printable(std::string_view bytes) {
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return IsPrintedAsIs(static_cast<unsigned char>(c)); }))
    return std::string(bytes);  // nothing to escape: the usual line
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (IsPrintedAsIs(c)) {
        out += static_cast<char>(c);
      } else if (c == '\\') {
        out += "\\\\";
      } else {
        AppendEscaped(out, c);
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t length = platform::ValidSequenceLength(bytes, i, &cp);
    if (length == 0) {
      AppendEscaped(out, c);
      ++i;
    } else if (ActsOnTheText(cp)) {
      for (size_t k = 0; k < length; ++k) AppendEscaped(out, static_cast<unsigned char>(bytes[i + k]));
      i += length;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string Printable(std::u16string_view text) { return Printable(platform::Utf16ToUtf8Lossless(text)); }

}  // namespace sarnovel::tools
