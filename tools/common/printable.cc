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

// Bytes of the valid UTF-8 sequence that starts at bytes[i], 0 when none does.
size_t SequenceLength(std::string_view bytes, size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > bytes.size()) return 0;
  return platform::IsValidUtf8(bytes.substr(i, length)) ? length : 0;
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
    const size_t length = SequenceLength(bytes, i);
    // U+0080..U+009F is 0xC2 0x80..0x9F: a C1 control, which an 8-bit terminal obeys too.
    const bool control = length == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0;
    if (length == 0) {
      AppendEscaped(out, c);
      ++i;
    } else if (control) {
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
