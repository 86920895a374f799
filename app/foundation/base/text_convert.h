// Conversions between wide (UTF-16) text and narrow text in UTF-8, the ANSI code page and the
// OEM code page (both process settings, see platform/text/codepage.h).
//
// Like the system conversions with flags 0, bad input is replaced (U+FFFD, '?'), never
// rejected; no byte-order mark is added, expected or stripped. The Try forms return false and
// leave their output untouched only when a code page cannot be opened; the value forms then
// return an empty text. None keeps state or throws for bad text.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace sarnovel {

// Every unit, embedded NULs included.
std::string WideToUtf8(std::u16string_view text);
// Up to the first NUL.
std::string WideZToUtf8(std::u16string_view text);
// Up to the first NUL.
std::u16string Utf8ZToWide(std::string_view text);
std::u16string AnsiToWide(std::string_view text);
std::string WideToOem(std::u16string_view text);
std::string Utf8ToOem(std::string_view text);
std::string AnsiToUtf8(std::string_view text);
std::u16string WideToWide(std::u16string_view text);

// Narrow inputs and wide inputs stop at their first NUL.
bool TryUtf8ToWide(std::string_view in, std::u16string& out);
bool TryAnsiToWide(std::string_view in, std::u16string& out);
bool TryWideToUtf8(std::u16string_view in, std::string& out);
bool TryWideToOem(std::u16string_view in, std::string& out);
bool TryUtf8ToOem(std::string_view in, std::string& out);
bool TryAnsiToUtf8(std::string_view in, std::string& out);

// True when the text holds a byte >= 0x80 and every multi-byte sequence is complete by the
// lead-byte lengths of the original UTF-8 (up to six bytes; 0xFE and 0xFF count as four).
bool IsUtf8(std::string_view text);

// The exception's message read as ANSI text / as UTF-8 text.
std::u16string ExceptionTextToWide(const std::exception& e);
std::u16string ExceptionTextUtf8ToWide(const std::exception& e);

}  // namespace sarnovel
