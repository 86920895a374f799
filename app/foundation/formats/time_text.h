// Random numbers and texts, local date and time texts and duration texts.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace sarnovel {

// A value in 0..n-1 from the kernel's generator (getrandom); 0 when the draw fails. n >= 1.
// `reseed` only seeds the C library's own generator, which nothing here uses.
uint32_t RandomBelow(uint32_t n, bool reseed);
// `count` characters of A-Z, a-z, 0-9; each class is equally likely.
std::u16string RandomAlnumString(size_t count);
// 32 such characters.
std::string RandomAlnumStringA();

// Now, local: "%Y%m%d#%H-%M-%S", or "Error,GetDateTime".
std::u16string GetDateTime();
// `format` filled with year, month, day, hour, minute, second and milliseconds of local now;
// empty when the text would pass 259 characters or the format is rejected.
std::u16string FormatLocalTime(std::u16string_view format);
// The time value of a local time (month 0 counts as January, standard time); -1 when it cannot
// be represented.
int64_t MakeTime(int year, int month, int day, int hour, int minute, int second);
// "%Y-%m-%d#%H-%M-%S".
std::u16string FormatDateTime(const std::tm& time);
// The same for the local time of a value; empty when it cannot be converted.
std::u16string FormatTimeValue(int64_t value);
bool LocalTimeOf(int64_t value, std::tm* out);
// Stores now and answers whether it converts to local time; on failure with `report` a
// system-modal message box "GetLocalTimeValue" says "ErrorCode:<errno>".
bool GetLocalTimeValue(int64_t* out, bool report);

// "HH-MM-SS.mmm"; hours are not limited to two digits.
std::u16string DurationText(uint32_t milliseconds);
std::u16string ElapsedText(uint32_t a, uint32_t b);
std::string DurationTextA(uint32_t milliseconds);
std::string ElapsedTextA(uint32_t a, uint32_t b);

}  // namespace sarnovel
