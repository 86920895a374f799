// The interface languages: the table of 20 the main window, the caption menus and the web
// dialogs use, the older table of 9 (and 6 extra names) behind the setting [App] lang, and the
// process-wide current language name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sarnovel::shell {

struct UiLanguageEntry {
  int32_t id;                           // also the command id of the language menu
  std::u16string_view code;             // stored as the user's choice; empty for System Default
  std::u16string_view translationCode;  // the program's translation; empty where none loads
  std::u16string_view nativeName;
  std::u16string_view englishName;
  std::u16string_view fontFaces;  // '|'-separated, in order of preference
  std::u16string_view label;      // English label of the menu entry
};

struct LegacyLanguageEntry {
  int32_t id;
  std::u16string englishName;
  std::u16string code;
  std::u16string nativeName;
  bool loadTranslation;
};

inline constexpr int32_t kSystemDefaultLanguageId = 49;
inline constexpr int32_t kEnglishLanguageId = 55;

// The 20 rows in menu order, System Default first.
std::span<const UiLanguageEntry> UiLanguageTable();

// The language of a locale name ("zh-Hant-TW", "pt-BR", "tw" ...), English when none matches.
const UiLanguageEntry& MapLocaleToLanguage(std::u16string_view locale);

// Null when no row has the id.
const UiLanguageEntry* FindUiLanguageById(int32_t id);
// Empty text: System Default; else the row after it whose code equals the text ignoring
// ASCII case; null when none does.
const UiLanguageEntry* FindUiLanguageByCode(std::u16string_view code);

// The older table of 9 rows, built on first use and kept until the process ends.
const std::vector<LegacyLanguageEntry>& GetLanguageTable();
// The first row of the older table, then of the 6 extra names, whose English name equals
// `name` exactly (case-sensitive); null when none does.
const LegacyLanguageEntry* FindLanguage(std::u16string_view name);

// The current language name (empty until set); any thread.
std::u16string GetCurrentLanguageName();
// Stores the English name of FindLanguage's row, or "English" when there is none.
void SetCurrentLanguageName(std::u16string_view name);

}  // namespace sarnovel::shell
