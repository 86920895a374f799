// The two process-wide theme names and the resolution of "themeStyle" elements.
//
// The skin theme picks which of the side-by-side brand styles a window uses; the web-page theme
// is handed to embedded pages. Both are set once on the UI thread before any window exists and
// only read afterwards, so they carry no lock.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/core/kit_types.h"
#include "kit/core/xml_doc.h"

namespace SOUI {

class SStylePool;

// Raised when a theme name is read before it was set; what() is the UTF-8 text.
class ThemeNameNotSet : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void __SetThemeNameV2(std::u16string_view web_theme, std::u16string_view skin_theme);
// Copies of the names; ThemeNameNotSet while a name is empty.
SStringW GetSkinThemeName();
SStringW GetWebThemeName();
// The check both window bases make at construction.
void RequireSkinThemeName();

// Splits at every comma, trims spaces (only U+0020) at both ends and drops empty pieces.
std::vector<SStringW> SplitCommaList(std::u16string_view text);

// Adds the styles of the first "style" child listing `theme` to `pool` (null: the current UI
// definition's styles). -1 for an empty element, else 0 whether or not anything matched.
// `owner`, when given, is the document `theme_style` lives in: the pool keeps it rather than
// copies of its styles.
int ApplyThemeStyles(pugi::xml_node theme_style, std::u16string_view theme, SStylePool* pool,
                     std::shared_ptr<const SXmlDoc> owner = nullptr);

}  // namespace SOUI
