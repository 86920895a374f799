// The program's global resources: the loaders of skins, styles, theme styles, colours and
// strings into the current UI definition, the shared main-dialog resource with its override,
// and the holder the application keeps for the whole run.
//
// Nothing here reports a failure: a resource that is missing, lacks its root element or does
// not parse adds nothing and loading goes on. UI thread only, at start-up and shutdown. The
// global skins are made on their first use (their images read from the providers then), so a
// skin no window names costs no more than its entry.
#pragma once

#include <memory>
#include <string_view>

#include "kit/core/obj_ref.h"
#include "kit/core/xml_doc.h"
#include "kit/res/res_provider.h"
#include "kit/res/skin_pool.h"

namespace SOUI {

// Loads "TYPE:name" through the application's providers; false without a colon or application.
bool LoadResourceXml(std::u16string_view id, SXmlDoc* doc);

// A provider over the program's own resources; the caller owns the reference.
CAutoRefPtr<IResProvider> CreateExeResProvider();

class SSouiResourceLoader {
 public:
  enum Kind { kStyle = 0, kThemeStyle = 1, kSkin = 2, kColor = 3, kString = 4 };
  explicit SSouiResourceLoader(int kind) : kind_(kind) {}
  ~SSouiResourceLoader();
  SSouiResourceLoader(const SSouiResourceLoader&) = delete;
  SSouiResourceLoader& operator=(const SSouiResourceLoader&) = delete;

  // Loads "TYPE:name" of `module` (null: the program) into the current UI definition. True when
  // the resource was found. The theme-style kind raises ThemeNameNotSet without a skin theme.
  bool Load(HINSTANCE module, std::u16string_view id);

 private:
  int kind_;
  CAutoRefPtr<SResProviderPE> provider_;
};

class SSouiResourceFile {
 public:
  SSouiResourceFile();
  ~SSouiResourceFile();
  SSouiResourceFile(const SSouiResourceFile&) = delete;
  SSouiResourceFile& operator=(const SSouiResourceFile&) = delete;

  // Loads `id`, merges `override_id` (empty: none) over it and applies its "resource" element.
  bool LoadWithOverride(std::u16string_view id, std::u16string_view override_id);
  // Fills the pools from the element's "skin", "style" and "themeStyle" children (theme styles
  // for "morvessa") and pushes the non-empty ones. False for an empty element. `owner`, when
  // given, is the element's document: the pools keep it, make its skins on first use and keep
  // its styles rather than copies.
  bool Apply(pugi::xml_node resource, std::shared_ptr<const SXmlDoc> owner = nullptr);
  void Clear();

  const SSkinPool& skins() const { return *skins_; }
  const SStylePool& styles() const { return *styles_; }
  const SStylePool& theme_styles() const { return *theme_styles_; }

 private:
  std::unique_ptr<SSkinPool> skins_;
  std::unique_ptr<SStylePool> styles_;
  std::unique_ptr<SStylePool> theme_styles_;
};

// Override entries replace the base entries of the same "name" in `section` and go last.
void MergeByName(pugi::xml_node base, pugi::xml_node override_root, const char* section);
// Override theme sections merge into the first base section sharing a theme, else are appended;
// a section with an empty "theme" merges into every base section.
void MergeThemeStyle(pugi::xml_node base, pugi::xml_node override_root);

class SSouiResourceManager {
 public:
  SSouiResourceManager() = default;
  ~SSouiResourceManager() { Release(); }
  SSouiResourceManager(const SSouiResourceManager&) = delete;
  SSouiResourceManager& operator=(const SSouiResourceManager&) = delete;

  void Load(HINSTANCE module);
  void Release();

  std::shared_ptr<SSouiResourceLoader> skin_loader, style_loader, theme_style_loader, color_loader;
  std::shared_ptr<SSouiResourceFile> resource_file;
};

}  // namespace SOUI
