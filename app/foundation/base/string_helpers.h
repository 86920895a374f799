// Small wide-text operations of the foundation: case changes, trims, splits and replaces.
// None keeps state, locks or throws for bad text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sarnovel {

// Upper- or lower-case copy (lower when `to_lower` is 1) by Unicode simple case mapping, cut at
// its first NUL. No locale of the process is consulted or changed.
std::u16string ChangeCase(std::u16string_view text, int to_lower);
// The same for ANSI text, returned in the ANSI code page.
std::string ChangeCaseA(std::string_view text, int to_lower);

// The text without the characters of `set` at either end; unchanged when either is empty.
std::u16string TrimChars(std::u16string_view text, std::u16string_view set);
// Four TrimChars passes: blank, tab, CR, LF, in that order. Each pass only sees the edges left
// by the passes before it, so " \n x" keeps its first blank.
std::u16string TrimWhitespace(std::u16string_view text);
// Narrow forms: read as ANSI, returned in the OEM code page.
std::string TrimWhitespaceA(std::string_view text);
std::string TrimCharsA(std::string_view text, std::string_view set);

// Appends the trimmed pieces between separators to `out`. A piece ends at any character of
// `separator` and the next piece starts separator.size() characters later; no piece follows a
// final separator. An empty separator appends the whole text as one trimmed piece.
void SplitTrimmed(std::u16string_view text, std::u16string_view separator, std::vector<std::u16string>& out);

// The text with the first occurrence of `pattern` replaced.
std::u16string ReplaceFirst(std::u16string_view text, std::u16string_view pattern, std::u16string_view replacement);
// Replaces every occurrence, searching on after each inserted replacement.
void ReplaceAll(std::u16string& text, std::u16string_view pattern, std::u16string_view replacement);
// Replaces one occurrence at a time, searching again from the start after each. A replacement
// that contains the pattern would never end: it is refused (text unchanged, false).
bool ReplaceAllRescan(std::u16string& text, std::u16string_view pattern, std::u16string_view replacement);

// True when the text holds a LF, CR, blank or tab.
bool ContainsWhitespace(std::u16string_view text);

// Appends consecutive pieces of `length` units (the last may be shorter; a text shorter than
// `length`, even the empty text, gives one piece). A length of 0 appends nothing.
void SplitIntoChunks(std::u16string_view text, size_t length, std::vector<std::u16string>& out);

}  // namespace sarnovel
