/*
 * Holds two process-wide theme names and uses a theme name to choose which style section goes into
 * a style pool. The setter must run first, since the getters throw while their name is empty.
 * ApplyThemeStyles takes its theme as an argument rather than from the stored names, and matches
 * it against comma lists split by SplitCommaList.
 */
#include "app/ui/theme/theme_names.h"

#include "app/ui/theme/resource_loading.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/res/res_provider.h"
#include "kit/res/skin_pool.h"
#include "kit/res/ui_def.h"

namespace SOUI {
namespace {

SStringW& WebTheme() {
  static SStringW name;
  return name;
}

SStringW& SkinTheme() {
  static SStringW name;
  return name;
}

constexpr char kSkinThemeMissing[] =
    "没有设置马甲主题，必须在主函数调用 SOUI::__SetThemeNameV2，默认可以设置 "
    "GetCompanyStringByCode(PRODUCT_COMPANY_CODE)";
constexpr char kWebThemeMissing[] = "没有设置web页面主题，必须在主函数调用 SOUI::__SetThemeNameV2";

// Compares whole trimmed entries, case-sensitively; a missing or empty attribute yields no entries
// and so never matches.
bool ListsTheme(pugi::xml_node style, std::u16string_view theme) {
  for (const SStringW& entry : SplitCommaList(U16(style.attribute("theme").as_string()))) {
    if (entry == theme) return true;
  }
  return false;
}

}  // namespace

void __SetThemeNameV2(std::u16string_view web_theme, std::u16string_view skin_theme) {
  WebTheme() = SStringW(web_theme);
  SkinTheme() = SStringW(skin_theme);
}

SStringW GetSkinThemeName() {
  RequireSkinThemeName();
  return SkinTheme();
}

SStringW GetWebThemeName() {
  if (WebTheme().empty()) throw ThemeNameNotSet(kWebThemeMissing);
  return WebTheme();
}

void RequireSkinThemeName() {
  if (SkinTheme().empty()) throw ThemeNameNotSet(kSkinThemeMissing);
}

std::vector<SStringW> SplitCommaList(std::u16string_view text) {
  std::vector<SStringW> out;
  size_t start = 0;
  // With <=, a trailing comma gives one last empty piece at start == size: "morvessa,default,"
  // starts at 0, 9 and 17, then 18 ends the loop.
  while (start <= text.size()) {
    size_t comma = text.find(u',', start);
    if (comma == std::u16string_view::npos) comma = text.size();
    std::u16string_view piece = text.substr(start, comma - start);
    while (!piece.empty() && piece.front() == u' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == u' ') piece.remove_suffix(1);
    if (!piece.empty()) out.emplace_back(piece);
    start = comma + 1;
  }
  return out;
}

int ApplyThemeStyles(pugi::xml_node theme_style, std::u16string_view theme, SStylePool* pool,
                     std::shared_ptr<const SXmlDoc> owner) {
  if (!theme_style) return -1;
  if (!pool) pool = SUiDef::Get().GetUiDef()->Styles();
  const SStringW src_id = U16(theme_style.attribute("src").as_string());
  if (!src_id.empty()) {
    auto src_doc = std::make_shared<SXmlDoc>();  // keeps a "src" document alive while its children are walked
    if (LoadResourceXml(src_id, src_doc.get())) {
      theme_style = src_doc->child("themeStyle");
      // The nodes now belong to the loaded document, so it replaces the caller's owner. A failed
      // load leaves both element and owner as they were.
      owner = std::move(src_doc);
    }
  }
  for (pugi::xml_node style : theme_style.children("style")) {
    if (!ListsTheme(style, theme)) continue;
    const SStringW src = U16(style.attribute("src").as_string());
    if (src.empty()) {
      pool->Init(style, std::move(owner));
    } else {
      auto doc = std::make_shared<SXmlDoc>();
      if (LoadResourceXml(src, doc.get())) {
        // Fetched before the move, which leaves doc null.
        const pugi::xml_node styles = doc->child("style");
        pool->Init(styles, std::move(doc));
      }
    }
    // The first match ends the walk even if its src failed to load, so owner is moved from at most
    // once.
    return 0;
  }
  return 0;
}

}  // namespace SOUI
