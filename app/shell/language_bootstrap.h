// Choosing the interface language at start-up: the user's choice ([LangConfig]
// UserSelectLang of config.ini), else the desktop's locale, else English. The choice is kept
// under its older name in [App] lang and its translations are installed into the kit's
// translator. Runs once per process on the UI thread, before the main window exists.
#pragma once

#include <string_view>

#include "app/foundation/base/environment.h"
#include "app/shell/language_tables.h"

namespace sarnovel::shell {

// The saved choice (in the settings file of `env`'s configuration root) when it names a
// language of the table, else the language of `locale`. A missing config.ini is created empty
// (UTF-16LE with a byte-order mark). Null only when the table lacks the mapped row, which it
// never does.
const UiLanguageEntry* ResolveUiLanguage(const Environment& env, std::u16string_view locale);

// False only when [App] lang had to be written and could not be (start-up then ends); a value
// already right is not written again, so a read-only config.ini that holds it starts. Without
// a translator nothing is installed and the source texts stay.
bool BootstrapUiLanguage(const Environment& env);

// Installs the translations of the desktop locale's language, without reading or writing the
// settings: what a box speaks that start-up shows before the user's choice is installed or when
// it cannot be kept, after which start-up ends. Without a translator nothing is installed.
void InstallLocaleUiLanguage();

}  // namespace sarnovel::shell
