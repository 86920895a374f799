// The stand-in for GetUserDefaultLocaleName: the user's language as a locale name "ll-CC",
// taken from the environment the way gettext picks its catalogue. The process locale is
// never touched (no setlocale).
#pragma once

#include <functional>
#include <string>

namespace sarnovel::platform {

inline constexpr int LOCALE_NAME_MAX_LENGTH = 85;

// The messages locale is the first non-empty of LC_ALL, LC_MESSAGES and LANG; when it is
// "C", "POSIX" or C with a codeset (or none is set) there is no user language. Otherwise the first non-empty
// entry of LANGUAGE (a ':' list) wins over it. The name drops the codeset (".UTF-8") and the
// modifier ("@latin") and writes '_' as '-'. Empty when there is none.
std::u16string UserLocaleNameFrom(const std::function<const char*(const char*)>& getenv);

// Writes the name of the process environment's user language with its terminator into
// `buffer` and returns its length including the terminator; 0 when there is none (last error
// 1168, not found) or it does not fit (122).
int GetUserDefaultLocaleName(char16_t* buffer, int size);

}  // namespace sarnovel::platform
