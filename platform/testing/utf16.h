// Test support: the UTF-16 text of UTF-8 bytes and back, lossless for any bytes (a test's paths
// and literals handed to interfaces that take UTF-16). U16 takes a std::string, so a
// std::filesystem::path converts to it as well.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/utf.h"

namespace sarnovel::platform::testing {

inline std::u16string U16(const std::string& utf8) { return Utf8ToUtf16Lossless(utf8); }
inline std::string U8(std::u16string_view text) { return Utf16ToUtf8Lossless(text); }

}  // namespace sarnovel::platform::testing
