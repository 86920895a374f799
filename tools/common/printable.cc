#include "tools/common/printable.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/utf.h"

namespace sarnovel::tools {

std::string Printable(std::u16string_view text) {
  std::string bytes = platform::Utf16ToUtf8Lossless(text);
  if (std::none_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return bytes;  // nothing to escape: the usual line
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x20) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace sarnovel::tools
