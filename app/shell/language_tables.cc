/*
 * Holds the fixed language tables and the lookups over them, by id, code, locale or English name,
 * and keeps the process's current language name. A locale is mapped to an id and from there to a
 * row of the main table, while the current name is checked against two older lists that know fewer
 * languages. The tables never change after they are built, so pointers and references into them
 * stay valid while the program runs; the current name does change and is guarded by a mutex.
 */
#include "app/shell/language_tables.h"

#include <array>

#include "platform/os/mutex.h"

namespace sarnovel::shell {
namespace {

constexpr std::u16string_view kWesternFaces = u"Segoe UI|Tahoma|Arial";

// The first row must stay System Default, because FindUiLanguageByCode returns it for an empty
// code and starts its search after it. The other rows are found by their values, so their order
// does not affect the lookups. An empty third field, as for 53, means that there are no
// translations to install.
constexpr std::array<UiLanguageEntry, 20> kUiLanguages{{
    {49, u"", u"", u"System Default", u"", kWesternFaces, u"System Default"},
    {53, u"CN", u"", u"简体中文", u"Simplified", u"Microsoft YaHei UI|Microsoft YaHei|微软雅黑|DengXian|SimSun",
     u"Chinese (Simplified)"},
    {54, u"TW", u"tw", u"繁體中文", u"Traditional",
     u"Microsoft JhengHei UI|Microsoft JhengHei|MingLiU|PMingLiU|Microsoft YaHei UI", u"Chinese (Traditional)"},
    {55, u"EN", u"en", u"English", u"English", kWesternFaces, u"English"},
    {60, u"DE", u"de", u"Deutsch", u"German", kWesternFaces, u"German"},
    {56, u"ES", u"es", u"Español", u"Spanish", kWesternFaces, u"Spanish"},
    {57, u"FR", u"fr", u"Français", u"French", kWesternFaces, u"French"},
    {58, u"IT", u"it", u"Italiano", u"Italian", kWesternFaces, u"Italian"},
    {51, u"JA", u"ja", u"日本語", u"Japanese",
     u"Yu Gothic UI|Yu Gothic|Meiryo UI|Meiryo|MS UI Gothic|MS Gothic|Microsoft YaHei UI", u"Japanese"},
    {52, u"KO", u"ko", u"한국어", u"Korean", u"Malgun Gothic|Gulim|Dotum|Microsoft YaHei UI", u"Korean"},
    {61, u"NL", u"nl", u"Nederlands", u"Dutch", kWesternFaces, u"Dutch"},
    {59, u"PT", u"pt", u"Português", u"Portuguese", kWesternFaces, u"Portuguese"},
    {68, u"PL", u"pl", u"Polski", u"Polish", kWesternFaces, u"Polish"},
    {62, u"RU", u"ru", u"Русский", u"Russian", kWesternFaces, u"Russian"},
    {67, u"TR", u"tr", u"Türkçe", u"Turkish", kWesternFaces, u"Turkish"},
    {63, u"TH", u"th", u"ไทย", u"Thai", u"Leelawadee UI|Leelawadee|Tahoma|Nirmala UI", u"Thai"},
    {64, u"VI", u"vi", u"Tiếng Việt", u"Vietnamese", kWesternFaces, u"Vietnamese"},
    {65, u"ID", u"id", u"Bahasa Indonesia", u"Indonesian", kWesternFaces, u"Indonesian"},
    {66, u"MS", u"ms", u"Bahasa Melayu", u"Malay", kWesternFaces, u"Malay"},
    {69, u"HI", u"hi", u"हिन्दी", u"Hindi", u"Nirmala UI|Mangal|Aparajita|Kokila|Arial Unicode MS", u"Hindi"},
}};

// Changes A to Z and nothing else, so the result does not depend on the process's locale.
char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Searched by name only, never listed.
const std::vector<LegacyLanguageEntry>& ExtraLanguages() {
  static const std::vector<LegacyLanguageEntry> extras{
      {0, u"Russian", u"ru", u"", false},    {0, u"German", u"de", u"", false}, {0, u"Turkish", u"tr", u"", false},
      {0, u"Vietnamese", u"vi", u"", false}, {0, u"Polish", u"pl", u"", false}, {0, u"Hindi", u"hi", u"", false},
  };
  return extras;
}

platform::Mutex current_name_mutex;
// Empty until the first SetCurrentLanguageName.
std::u16string current_name GUARDED_BY(current_name_mutex);

}  // namespace

std::span<const UiLanguageEntry> UiLanguageTable() { return kUiLanguages; }

const UiLanguageEntry& MapLocaleToLanguage(std::u16string_view locale) {
  std::u16string lower(locale);
  for (char16_t& c : lower) c = AsciiLower(c);
  const std::u16string_view text = lower;
  int32_t id = kEnglishLanguageId;
  // The Traditional forms must be tested before the general zh below, which would take them too:
  // zh-HK gives 54, while zh-CN and a bare zh give 53. A plain "tw" counts only as the whole text.
  if (text.starts_with(u"zh-hant") || text.starts_with(u"zh-tw") || text.starts_with(u"zh-hk") ||
      text.starts_with(u"zh-mo") || text == u"tw") {
    id = 54;
  } else if (text.starts_with(u"zh") || text.starts_with(u"cn")) {
    id = 53;
  } else {
    // The first match decides, and the region after the prefix plays no part: de-AT gives 60 just
    // as de-DE does. Both id and the older code in lead to Indonesian. Whatever matches nothing
    // keeps the English id set above.
    static constexpr std::pair<std::u16string_view, int32_t> kPrefixes[] = {
        {u"de", 60}, {u"es", 56}, {u"fr", 57}, {u"it", 58}, {u"ja", 51}, {u"ko", 52},
        {u"nl", 61}, {u"pt", 59}, {u"pl", 68}, {u"ru", 62}, {u"tr", 67}, {u"th", 63},
        {u"vi", 64}, {u"id", 65}, {u"in", 65}, {u"ms", 66}, {u"hi", 69},
    };
    for (const auto& [prefix, prefix_id] : kPrefixes) {
      if (text.starts_with(prefix)) {
        id = prefix_id;
        break;
      }
    }
  }
  // Dereferenced without a check, so every id assigned above must have a row in kUiLanguages. Add
  // the row before adding a prefix for it.
  return *FindUiLanguageById(id);
}

const UiLanguageEntry* FindUiLanguageById(int32_t id) {
  for (const UiLanguageEntry& row : kUiLanguages) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// Null means an unknown code, which is different from an empty one: "" gives the System Default
// row, "XX" gives null.
const UiLanguageEntry* FindUiLanguageByCode(std::u16string_view code) {
  if (code.empty()) return &kUiLanguages[0];
  for (size_t i = 1; i < kUiLanguages.size(); ++i) {
    if (EqualsIgnoringCase(kUiLanguages[i].code, code)) return &kUiLanguages[i];
  }
  return nullptr;
}

// These codes are not those of the main table: Traditional is zhTW here and tw there.
const std::vector<LegacyLanguageEntry>& GetLanguageTable() {
  static const std::vector<LegacyLanguageEntry> table{
      {53, u"Simplified", u"zhCN", u"简体中文", false}, {54, u"Traditional", u"zhTW", u"繁體中文", true},
      {55, u"English", u"en", u"English", true},        {56, u"Spanish", u"es", u"Español", true},
      {57, u"French", u"fr", u"Français", true},        {58, u"Italian", u"it", u"Italiano", true},
      {51, u"Japanese", u"ja", u"日本語", true},        {52, u"Korean", u"ko", u"한국어", true},
      {59, u"Portuguese", u"pt", u"Português", true},
  };
  return table;
}

// Compares case-sensitively, the listed languages first and then the extra ones. Null when neither
// list has the name, as for "Dutch" or "Thai".
const LegacyLanguageEntry* FindLanguage(std::u16string_view name) {
  for (const auto* rows : {&GetLanguageTable(), &ExtraLanguages()}) {
    for (const LegacyLanguageEntry& row : *rows) {
      if (row.englishName == name) return &row;
    }
  }
  return nullptr;
}

// Returns a copy made under the lock, so the caller's string is not affected by a later change.
std::u16string GetCurrentLanguageName() {
  platform::MutexLock lock(current_name_mutex);
  return current_name;
}

// A name that FindLanguage does not know is stored as "English", so callers that need the name
// actually in force must read it back, as BootstrapUiLanguage does. The lookup needs no lock
// because the lists do not change.
void SetCurrentLanguageName(std::u16string_view name) {
  const LegacyLanguageEntry* row = FindLanguage(name);
  platform::MutexLock lock(current_name_mutex);
  current_name = row != nullptr ? row->englishName : u"English";
}

}  // namespace sarnovel::shell
