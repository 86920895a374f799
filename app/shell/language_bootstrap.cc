#include "app/shell/language_bootstrap.h"

#include <string>

#include "app/foundation/base/file_ini.h"
#include "app/online/config_root.h"
#include "app/ui/theme/language_packages.h"
#include "platform/sys/locale_name.h"

namespace sarnovel::shell {
namespace {

// The settings file, created empty in UTF-16LE when missing; empty when there is no root.
std::u16string OpenSettingsFile(const Environment& env, CFileIni& ini) {
  const std::u16string path = GetConfigIniPath(env);
  if (!path.empty()) ini.SetFile(path);
  return path;
}

bool IsTraditionalChinese(std::u16string_view code) {
  return code.size() == 2 && (code[0] == u't' || code[0] == u'T') && (code[1] == u'w' || code[1] == u'W');
}

// The desktop's locale as GetUserDefaultLocaleName gives it; "en-US" without one.
std::u16string DesktopLocale() {
  char16_t buffer[platform::LOCALE_NAME_MAX_LENGTH];
  const int length = platform::GetUserDefaultLocaleName(buffer, platform::LOCALE_NAME_MAX_LENGTH);
  return length > 0 ? std::u16string(buffer, static_cast<size_t>(length - 1)) : std::u16string(u"en-US");
}

// The row's packages into the kit's translator; Chinese, the source language, has none.
void InstallTranslations(const UiLanguageEntry& row) {
  if (row.translationCode.empty()) return;
  const std::u16string_view shared = IsTraditionalChinese(row.translationCode) ? u"zhTW" : row.translationCode;
  SOUI::LoadLanguagePackage(row.translationCode, u"lang", shared, u"LANGGLOBAL");
}

}  // namespace

const UiLanguageEntry* ResolveUiLanguage(const Environment& env, std::u16string_view locale) {
  CFileIni ini;
  std::u16string chosen;
  if (!OpenSettingsFile(env, ini).empty()) {
    ini.SetSection(u"LangConfig");
    chosen = ini.GetString(u"UserSelectLang", u"");
  }
  // "System Default" (empty) and an unknown code both follow the locale.
  if (!chosen.empty()) {
    const UiLanguageEntry* row = FindUiLanguageByCode(chosen);
    if (row != nullptr && row->id != kSystemDefaultLanguageId) return row;
  }
  return &MapLocaleToLanguage(locale);
}

bool BootstrapUiLanguage(const Environment& env) {
  const UiLanguageEntry* row = ResolveUiLanguage(env, DesktopLocale());
  if (row == nullptr) row = FindUiLanguageById(kEnglishLanguageId);

  if (!row->englishName.empty()) {
    SetCurrentLanguageName(row->englishName);
    const std::u16string name = GetCurrentLanguageName();
    CFileIni ini;
    if (OpenSettingsFile(env, ini).empty()) return false;
    ini.SetSection(u"App");
    if (ini.GetString(u"lang", u"") != name && !ini.SetString(u"lang", name)) return false;
  }
  InstallTranslations(*row);
  return true;
}

void InstallLocaleUiLanguage() { InstallTranslations(MapLocaleToLanguage(DesktopLocale())); }

}  // namespace sarnovel::shell
