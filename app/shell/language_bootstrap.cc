#include "app/shell/language_bootstrap.h"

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
  char16_t buffer[platform::LOCALE_NAME_MAX_LENGTH];
  std::u16string_view locale = u"en-US";
  if (const int length = platform::GetUserDefaultLocaleName(buffer, platform::LOCALE_NAME_MAX_LENGTH); length > 0) {
    locale = std::u16string_view(buffer, static_cast<size_t>(length - 1));
  }
  const UiLanguageEntry* row = ResolveUiLanguage(env, locale);
  if (row == nullptr) row = FindUiLanguageById(kEnglishLanguageId);

  if (!row->englishName.empty()) {
    SetCurrentLanguageName(row->englishName);
    const std::u16string name = GetCurrentLanguageName();
    CFileIni ini;
    if (OpenSettingsFile(env, ini).empty()) return false;
    ini.SetSection(u"App");
    if (ini.GetString(u"lang", u"") != name && !ini.SetString(u"lang", name)) return false;
  }
  if (!row->translationCode.empty()) {
    const std::u16string_view shared = IsTraditionalChinese(row->translationCode) ? u"zhTW" : row->translationCode;
    SOUI::LoadLanguagePackage(row->translationCode, u"lang", shared, u"LANGGLOBAL");
  }
  return true;
}

}  // namespace sarnovel::shell
