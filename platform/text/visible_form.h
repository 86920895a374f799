// A name or a path as the window draws it: every character that changes how the text around it
// reads without being seen becomes a visible mark, so the text reads in its stored order.
#pragma once

#include <string>
#include <string_view>

namespace sarnovel::platform {

// A character that acts on the text around it unseen: a C0 control, DEL, a C1 control (U+0080 to
// U+009F, which an 8-bit terminal obeys too), a bidi control, which can show "a<U+202E>txt.exe" as
// "aexe.txt" (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), or the line or paragraph
// separator, which breaks a line. Right-to-left letters and the joiners are not among them.
constexpr bool ActsOnTheText(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

// The mark drawn for a line or paragraph break (LF, CR, CR LF as one, U+2028, U+2029).
inline constexpr char16_t kBreakMark = u'\u21B5';  // ↵
// The mark drawn for every other character that acts on the text.
inline constexpr char16_t kControlMark = u'\u2B1A';  // ⬚

// `text` (a file's name or path) with each character that acts on the text replaced by its mark,
// none of them a control: the text layout reorders the text around a bidi control even when it
// draws the control itself. Every other unit, a lone surrogate included, stays as it is. Only for
// display: never a text used to reach a file.
std::u16string VisibleForm(std::u16string_view text);

}  // namespace sarnovel::platform
