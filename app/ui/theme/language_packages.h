// Language packages: the program's own package and the shared one (shared dialogs, web-view
// frames, menus) of one language, installed into the kit's translator. The shared package
// falls back to English. UI thread only, at start-up before the main window exists.
#pragma once

#include <string_view>

namespace SOUI {

// True only when both packages were installed.
bool LoadLanguagePackage(std::u16string_view name, std::u16string_view type, std::u16string_view shared_name,
                         std::u16string_view shared_type);
// The older form without the English fallback; true when both packages were found.
bool LoadLanguagePackagePair(std::u16string_view name, std::u16string_view type, std::u16string_view shared_name,
                             std::u16string_view shared_type);

}  // namespace SOUI
