// UTF-8 / UTF-16 conversions for file names and wire text.
//
// File names on Linux are bytes. The lossless pair maps every byte that is not part of valid
// UTF-8 to a lone surrogate U+DC80..U+DCFF and back, so any name survives a round trip through
// UTF-16 and still reaches the same file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sarnovel::platform {

// The byte order mark a UTF-8 text may begin with.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Decodes bytes as UTF-8; each byte outside a valid sequence becomes U+DC00 + byte.
std::u16string Utf8ToUtf16Lossless(std::string_view bytes);
// The same into *out, which keeps its storage: a caller converting name after name into one
// string allocates only when a name outgrows it.
void Utf8ToUtf16Lossless(std::string_view bytes, std::u16string* out);

// Inverse of Utf8ToUtf16Lossless: U+DC80..U+DCFF become single bytes again. Other unpaired
// surrogates are written in their three-byte form so nothing is dropped.
std::string Utf16ToUtf8Lossless(std::u16string_view text);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence that starts at bytes[i] (i < size), its code point in
// *cp; 0 when none starts there.
std::size_t ValidSequenceLength(std::string_view bytes, std::size_t i, char32_t* cp);

// Display form for strict UTF-8 channels: each byte outside a valid sequence becomes U+FFFD.
std::string Utf8DisplayForm(std::string_view bytes);

// Strict UTF-16 to UTF-8: unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8Display(std::u16string_view text);

// Appends one code point (at most U+10FFFF) as one or two UTF-16 units.
void AppendUtf16(std::u16string& out, char32_t cp);

}  // namespace sarnovel::platform
