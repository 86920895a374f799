// A text as the tools print it inside a line of output.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/visible_form.h"

namespace sarnovel::tools {

// `bytes` (UTF-8, or a name's own bytes) with everything a terminal may act on written as \xNN of
// its bytes: a C0 control, DEL, a C1 control (U+009B as \xC2\x9B), a bidi control (U+061C,
// U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), the line and paragraph separators (U+2028,
// U+2029) and each byte outside valid UTF-8 (a raw 0x9B as \x9B), so a record stays one line with
// its fields apart, no name can move the cursor or set a title, and a name reads as its bytes are
// ("a<U+202E>txt.exe" never shows as "aexe.txt"). Every other character stays as it is. A backslash is written \\, so a
// name holding a newline and one holding the four characters \x0A print apart.
std::string Printable(std::string_view bytes);
// The same for a name in UTF-16, its lone surrogates U+DC80..U+DCFF being the bytes of a name
// that is not UTF-8.
std::string Printable(std::u16string_view text);

// True when `c` is printed as it is by Printable: ASCII that acts on nothing, other than the backslash.
constexpr bool IsPrintedAsIs(char32_t c) { return c < 0x80 && c != '\\' && !platform::ActsOnTheText(c); }

}  // namespace sarnovel::tools
