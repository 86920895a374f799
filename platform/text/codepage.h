// Code-page conversions: the stand-in for MultiByteToWideChar / WideCharToMultiByte.
//
// The ANSI and OEM code pages are process settings (both CP936 unless changed); conversions go
// through iconv with a descriptor of their own per call, so nothing touches the process locale
// and any thread may convert. Like the system calls with flags 0, bad input is replaced rather
// than rejected: an undecodable byte becomes U+FFFD, an unmappable character becomes '?'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sarnovel::platform {

inline constexpr uint32_t kCpAcp = 0;    // the ANSI code page setting
inline constexpr uint32_t kCpOemcp = 1;  // the OEM code page setting
inline constexpr uint32_t kCpUtf8 = 65001;

// Sets the iconv name of the ANSI / OEM code page ("CP936", "CP1251" ...). False, and the
// setting unchanged, when iconv does not know the name.
bool SetAnsiCodePage(const std::string& iconv_name);
bool SetOemCodePage(const std::string& iconv_name);
std::string AnsiCodePage();
std::string OemCodePage();

// Decodes `bytes` of a code page (kCpAcp, kCpOemcp, kCpUtf8 or a number n meaning "CPn") into
// UTF-16. False only when the code page cannot be opened; *out is then untouched.
bool DecodeCodePage(uint32_t code_page, std::string_view bytes, std::u16string* out);

// Encodes UTF-16 into a code page; lone surrogates and unmappable characters become '?' (for
// UTF-8, U+FFFD). False only when the code page cannot be opened; *out is then untouched.
bool EncodeCodePage(uint32_t code_page, std::u16string_view text, std::string* out);

}  // namespace sarnovel::platform
