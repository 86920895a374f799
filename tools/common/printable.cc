/*
 * Escapes whatever could act on a terminal, in a single pass over the bytes; UTF-16 text is
 * converted to bytes first, so both forms follow the same rules.
 */
#include "tools/common/printable.h"

#include <algorithm>

#include "platform/text/utf.h"
#include "platform/text/visible_form.h"

namespace sarnovel::tools {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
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
    // An invalid sequence uses up one byte only, so decoding starts afresh at the next and a valid
    // character after a stray byte survives.
    if (length == 0) {
      AppendEscaped(out, c);
      ++i;
    } else if (platform::ActsOnTheText(cp)) {
      // Escapes the whole character: U+202E is the bytes E2 80 AE and becomes \xE2\x80\xAE.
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
