// Text conversions of the engine: UTF-8 inside, wide (UTF-32 wchar_t) at the interface.
#pragma once

#include <string>
#include <string_view>

namespace kit_web {

// Bad sequences become U+FFFD, one for each maximal ill-formed part, as HTML decodes UTF-8.
std::u32string FromUtf8(std::string_view text);
void AppendUtf8(std::string_view text, std::u32string* out);
std::string ToUtf8(std::u32string_view text);
std::string ToUtf8(std::u16string_view text);  // a lone surrogate becomes U+FFFD
void AppendUtf16(char32_t c, std::u16string* out);
std::u32string FromWide(const wchar_t* text);  // null reads as empty
std::wstring ToWide(std::u32string_view text);
std::u16string ToUtf16(std::u32string_view text);

}  // namespace kit_web
