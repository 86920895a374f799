/*
 * Picks the user's language from environment variables and rewrites it as a locale name.
 * UserLocaleNameFrom does the choosing through a lookup function passed in, so it can run on any
 * set of variables; GetUserDefaultLocaleName gives it std::getenv and copies the result out. An
 * empty name stands for no language throughout.
 */
#include "platform/sys/locale_name.h"

#include <cstdlib>
#include <string_view>

#include "platform/os/win_error.h"

namespace sarnovel::platform {
namespace {

constexpr uint32_t kErrorNotFound = 1168;

// "C.UTF-8" is the C locale with another codeset: no language either.
bool IsCLocale(std::string_view name) {
  name = name.substr(0, name.find('.'));
  return name == "C" || name == "POSIX";
}

// "ca_ES.UTF-8@valencia" is cut at the first '.' or '@' to "ca_ES" and becomes "ca-ES".
std::u16string WriteAsLocaleName(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  std::u16string out;
  for (char c : name) {
    // Locale names are ASCII; anything else is no name a table could match.
    if (static_cast<unsigned char>(c) >= 0x80) return {};
    out.push_back(c == '_' ? u'-' : static_cast<char16_t>(c));
  }
  return out;
}

}  // namespace

std::u16string UserLocaleNameFrom(const std::function<const char*(const char*)>& getenv) {
  const char* messages = nullptr;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    // A variable set to nothing counts as unset, so the next one is tried.
    if (value != nullptr && value[0] != '\0') {
      messages = value;
      break;
    }
  }
  // gettext shows untranslated texts under the C locale whatever LANGUAGE says.
  if (messages == nullptr || IsCLocale(messages)) return {};
  if (const char* language = getenv("LANGUAGE"); language != nullptr) {
    std::string_view list = language;
    while (!list.empty()) {
      const size_t cut = list.find(':');
      const std::string_view entry = list.substr(0, cut);
      if (!entry.empty() && !IsCLocale(entry)) {
        std::u16string name = WriteAsLocaleName(entry);
        // An entry that is not ASCII, or has nothing before its codeset, yields an empty name and
        // the next entry gets its turn.
        if (!name.empty()) return name;
      }
      if (cut == std::string_view::npos) break;
      list.remove_prefix(cut + 1);
    }
  }
  return WriteAsLocaleName(messages);
}

int GetUserDefaultLocaleName(char16_t* buffer, int size) {
  const std::u16string name = UserLocaleNameFrom([](const char* variable) { return std::getenv(variable); });
  if (name.empty()) {
    SetLastError(kErrorNotFound);
    return 0;
  }
  // The terminator counts: "pt-BR" has 5 units and needs a size of 6.
  if (buffer == nullptr || size <= 0 || name.size() + 1 > static_cast<size_t>(size)) {
    SetLastError(kErrorInsufficientBuffer);
    return 0;
  }
  name.copy(buffer, name.size());
  // u16string::copy writes no terminator of its own.
  buffer[name.size()] = u'\0';
  return static_cast<int>(name.size() + 1);
}

}  // namespace sarnovel::platform
