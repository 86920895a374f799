// The user's stored interface language ([LangConfig] UserSelectLang of config.ini) and the
// probe's hold on the first virus-database download. UI thread only; the environment is read on
// every call.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/foundation/base/environment.h"

namespace sarnovel::shell {

// The id of the stored choice's language (in the settings file of `env`'s configuration root),
// 49 (System Default) when none matches or nothing is stored. A missing config.ini is created
// empty (UTF-16LE).
int32_t GetSelectedLanguageId(const Environment& env);
// Stores the language's code ("" for System Default). False when the id names no language,
// when the same code (ignoring case) is stored already, or when the write fails.
bool SetSelectedLanguage(const Environment& env, int32_t id);

// A UI probe holds the first virus-database download unless allowed (and not held again).
bool ShouldHoldVirusDbForProbe(const Environment& env);

}  // namespace sarnovel::shell
