/*
 * Reads and stores the user's language as a short code in the settings file, translating between
 * codes and ids through the language table. Both directions go through one helper that opens the
 * file and selects the section, so a write can follow on the same object. A separate check decides
 * from environment variables whether a probe holds a download.
 */
#include "app/shell/language_choice.h"

#include <cstdlib>
#include <cstring>

#include "app/foundation/base/environment.h"
#include "app/foundation/base/file_ini.h"
#include "app/online/config_root.h"
#include "app/shell/language_tables.h"

namespace sarnovel::shell {
namespace {

// ResolveUiLanguage spells out the same section and key, so a change here must be made there too.
constexpr char16_t kSection[] = u"LangConfig";
constexpr char16_t kKey[] = u"UserSelectLang";

// Empty when there is no configuration root.
bool StoredChoice(const Environment& env, CFileIni& ini, std::u16string* code) {
  const std::u16string path = GetConfigIniPath(env);
  if (path.empty()) return false;
  ini.SetFile(path);
  ini.SetSection(kSection);
  *code = ini.GetString(kKey, u"");
  return true;
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = char16_t(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = char16_t(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Without a configuration root the code stays empty, and the empty code finds the System Default
// row.
int32_t GetSelectedLanguageId(const Environment& env) {
  CFileIni ini;
  std::u16string code;
  StoredChoice(env, ini, &code);
  const UiLanguageEntry* row = FindUiLanguageByCode(code);
  return row != nullptr ? row->id : kSystemDefaultLanguageId;
}

bool SetSelectedLanguage(const Environment& env, int32_t id) {
  const UiLanguageEntry* row = FindUiLanguageById(id);
  if (row == nullptr) return false;
  CFileIni ini;
  std::u16string stored;
  if (!StoredChoice(env, ini, &stored)) return false;
  // With "tw" stored, choosing "TW" changes nothing and returns false.
  if (EqualsIgnoringAsciiCase(stored, row->code)) return false;
  // A failed write must not restart the program into the old language.
  return ini.SetString(kKey, std::u16string(row->code));
}

// Holding wins over allowing: with both variables set the result is true, with just the allowing
// one it is false. Without a probe it is false whatever they say.
bool ShouldHoldVirusDbForProbe(const Environment& env) {
  return env.UiProbeOn() &&
         (!env.IsExactlyOne("SARNOVEL_UI_PROBE_ALLOW_VIRUS_DB") || env.IsExactlyOne("SARNOVEL_UI_PROBE_HOLD_VIRUS_DB"));
}

}  // namespace sarnovel::shell
