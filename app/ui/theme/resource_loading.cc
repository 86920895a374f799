/*
 * Turns "TYPE:name" ids into XML documents and hands their contents on by one of two routes. A
 * loader fills the current UI definition, where the entries stay after the loader is gone. A
 * resource file fills pools of its own and pushes them to the pool managers until it is cleared.
 * An override is merged into the base document before a pool reads it. The resource file registers
 * no provider, so its ids must resolve through those the application already has.
 */
#include "app/ui/theme/resource_loading.h"

#include "app/ui/theme/theme_names.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/res/ui_def.h"

namespace SOUI {
namespace {

// Picks the theme sections of a resource file whatever the skin theme is; the kThemeStyle loader
// goes by the skin theme instead.
constexpr char16_t kResourceFileTheme[] = u"morvessa";

SApplication* App() { return SApplication::getSingletonPtr(); }

// A missing attribute reads as an empty string, so two unnamed entries count as the same. Case
// matters.
bool SameName(pugi::xml_node a, pugi::xml_node b) {
  return std::string_view(a.attribute("name").value()) == b.attribute("name").value();
}

// One common entry is enough: "morvessa, default" matches an override for "default,selvan" through
// "default".
bool SharesTheme(pugi::xml_node section, const std::vector<SStringW>& themes) {
  for (const SStringW& t : SplitCommaList(U16(section.attribute("theme").as_string()))) {
    for (const SStringW& u : themes) {
      if (t == u) return true;
    }
  }
  return false;
}

// Replaces the first child of `into` named like `entry` (unnamed matches the first unnamed one)
// by a copy of `entry` appended last.
void ReplaceFirstByName(pugi::xml_node into, pugi::xml_node entry) {
  for (pugi::xml_node m : into.children()) {
    if (m.type() == pugi::node_element && SameName(m, entry)) {
      // Leave the loop at once: `m` is gone after the removal, and stepping on from it would read
      // a freed node.
      into.remove_child(m);
      break;
    }
  }
  // Runs without a match too, which is how an entry new to the section gets in.
  into.append_copy(entry);
}

}  // namespace

bool LoadResourceXml(std::u16string_view id, SXmlDoc* doc) {
  std::u16string_view type, name;
  return App() && SplitResId(id, &type, &name) && App()->LoadXmlDocument(doc, type, name);
}

// The provider is not added to the application's list here; that is left to the caller.
CAutoRefPtr<IResProvider> CreateExeResProvider() {
  auto provider = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
  provider->Init(static_cast<HINSTANCE>(nullptr));
  return provider;
}

// Unregisters the provider but takes nothing back from the UI definition. Skins read their images
// on first use, so the loader has to live as long as new skins may be made.
SSouiResourceLoader::~SSouiResourceLoader() {
  if (provider_ && App()) App()->RemoveResProvider(provider_.get());
}

bool SSouiResourceLoader::Load(HINSTANCE module, std::u16string_view id) {
  if (!App()) return false;
  // Registered once per loader; a further Load only points the same provider at another module. It
  // stays registered even when the load below fails.
  if (!provider_) {
    provider_ = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    App()->AddResProvider(provider_.get(), nullptr);
  }
  provider_->Init(module);
  auto doc = std::make_shared<SXmlDoc>();  // skins and styles keep their document
  if (!LoadResourceXml(id, doc.get())) return false;
  SUiDefInfo* def = SUiDef::Get().GetUiDef();
  switch (kind_) {
    case kStyle:
      def->Styles()->Init(doc->child("style"), doc);
      break;
    case kThemeStyle:
      // With a null pool the styles go to the UI definition. This kind needs the skin theme name
      // set beforehand, otherwise ThemeNameNotSet leaves Load.
      ApplyThemeStyles(doc->child("themeStyle"), GetSkinThemeName(), nullptr, doc);
      break;
    case kSkin:
      def->Skins()->LoadSkins(doc->child("skin"), doc);
      break;
    case kColor:
      // Colours and strings get no share in the document, so they must take what they need during
      // Init.
      def->NamedColors().Init(doc->child("color"));
      break;
    case kString:
      def->NamedStrings().Init(doc->child("string"));
      break;
    default:
      break;
  }
  return true;
}

SSouiResourceFile::SSouiResourceFile()
    : skins_(std::make_unique<SSkinPool>()),
      styles_(std::make_unique<SStylePool>()),
      theme_styles_(std::make_unique<SStylePool>()) {}

SSouiResourceFile::~SSouiResourceFile() { Clear(); }

// A non-zero count stands for "pushed", since Apply pushes just the pools that hold something. The
// count therefore has to be read before RemoveAll. A second call finds empty pools and does
// nothing.
void SSouiResourceFile::Clear() {
  if (theme_styles_->Count()) {
    theme_styles_->RemoveAll();
    SStylePoolMgr::Get().PopStylePool(theme_styles_.get());
  }
  if (styles_->Count()) {
    styles_->RemoveAll();
    SStylePoolMgr::Get().PopStylePool(styles_.get());
  }
  if (skins_->Count()) {
    skins_->RemoveAll();
    SSkinPoolMgr::Get().PopSkinPool(skins_.get());
  }
}

bool SSouiResourceFile::Apply(pugi::xml_node resource, std::shared_ptr<const SXmlDoc> owner) {
  // Tested before Clear, so a null element leaves the earlier contents in place.
  if (!resource) return false;
  // The same three pools are reused, so they must be emptied and popped first; otherwise they
  // would be pushed twice.
  Clear();
  for (pugi::xml_node child : resource.children()) {
    const std::string_view name = child.name();
    if (name == "skin") {
      skins_->LoadSkins(child, owner);
    } else if (name == "style") {
      styles_->Init(child, owner);
    } else if (name == "themeStyle") {
      ApplyThemeStyles(child, kResourceFileTheme, theme_styles_.get(), owner);
    }
  }
  // These conditions must stay in step with those in Clear, which pops by the same test.
  if (skins_->Count()) SSkinPoolMgr::Get().PushSkinPool(skins_.get());
  if (theme_styles_->Count()) SStylePoolMgr::Get().PushStylePool(theme_styles_.get());
  if (styles_->Count()) SStylePoolMgr::Get().PushStylePool(styles_.get());
  return true;
}

// A base that fails to load returns false and leaves the pools as they were. An override that
// fails to load is skipped and the base applies alone.
bool SSouiResourceFile::LoadWithOverride(std::u16string_view id, std::u16string_view override_id) {
  auto base = std::make_shared<SXmlDoc>();  // the skins and styles keep the merged document
  if (!LoadResourceXml(id, base.get())) return false;
  pugi::xml_node resource = base->child("resource");
  // May die on return, because the merges copy its nodes into the base document.
  SXmlDoc over;
  if (!override_id.empty() && LoadResourceXml(override_id, &over) && over.root()) {
    MergeByName(resource, over.root(), "skin");
    MergeByName(resource, over.root(), "style");
    MergeThemeStyle(resource, over.root());
  }
  // `resource` is only a handle into the tree; it stays valid because the moved pointer keeps the
  // document alive during Apply.
  return Apply(resource, std::move(base));
}

void MergeByName(pugi::xml_node base, pugi::xml_node override_root, const char* section) {
  pugi::xml_node o = override_root.child(section);
  if (!o || !base) return;
  pugi::xml_node b = base.child(section);
  if (!b) {
    base.append_copy(o);
    return;
  }
  for (pugi::xml_node e : o.children()) {
    if (e.type() != pugi::node_element) continue;
    const std::string_view name = e.attribute("name").value();
    // An unnamed entry replaces nothing here and is just appended, unlike in ReplaceFirstByName.
    if (!name.empty()) {
      for (pugi::xml_node m = b.first_child(); m;) {
        // Fetched before the removal, which destroys `m`. The scan goes on to the end, so every
        // duplicate goes: a=1, b=2, a=3 overridden by a=9 leaves b=2, a=9.
        pugi::xml_node next = m.next_sibling();
        if (m.type() == pugi::node_element && name == m.attribute("name").value()) b.remove_child(m);
        m = next;
      }
    }
    b.append_copy(e);
  }
}

void MergeThemeStyle(pugi::xml_node base, pugi::xml_node override_root) {
  pugi::xml_node o = override_root.child("themeStyle");
  if (!o || !base) return;
  pugi::xml_node b = base.child("themeStyle");
  if (!b) {
    base.append_copy(o);
    return;
  }
  for (pugi::xml_node s : o.children()) {
    if (s.type() != pugi::node_element) continue;
    const std::vector<SStringW> themes = SplitCommaList(U16(s.attribute("theme").as_string()));
    if (!themes.empty()) {
      pugi::xml_node m;
      // Only the first match is merged into; later sections sharing a theme stay as they are.
      // Sections appended by earlier rounds are candidates too.
      for (pugi::xml_node c : b.children()) {
        if (c.type() == pugi::node_element && SharesTheme(c, themes)) {
          m = c;
          break;
        }
      }
      if (!m) {
        b.append_copy(s);
        continue;
      }
      for (pugi::xml_node e : s.children()) {
        if (e.type() == pugi::node_element) ReplaceFirstByName(m, e);
      }
    } else {
      // Reaches the sections present at this moment, including ones appended by earlier rounds but
      // not those appended later, so the order of override sections matters.
      for (pugi::xml_node m : b.children()) {
        if (m.type() != pugi::node_element) continue;
        for (pugi::xml_node e : s.children()) {
          if (e.type() == pugi::node_element) ReplaceFirstByName(m, e);
        }
      }
    }
  }
}

// Results are ignored, so a missing resource does not stop the rest. The skin theme must be set
// before the call: the theme-style step throws without it, and the resource file would then not be
// created.
void SSouiResourceManager::Load(HINSTANCE module) {
  skin_loader = std::make_shared<SSouiResourceLoader>(SSouiResourceLoader::kSkin);
  skin_loader->Load(module, u"UIDEFGLOBAL:global_skin");
  style_loader = std::make_shared<SSouiResourceLoader>(SSouiResourceLoader::kStyle);
  style_loader->Load(module, u"UIDEFGLOBAL:global_style");
  color_loader = std::make_shared<SSouiResourceLoader>(SSouiResourceLoader::kColor);
  color_loader->Load(module, u"UIDEFGLOBAL:global_color");
  theme_style_loader = std::make_shared<SSouiResourceLoader>(SSouiResourceLoader::kThemeStyle);
  theme_style_loader->Load(module, u"UIDEFGLOBAL:global_theme_style");
  resource_file = std::make_shared<SSouiResourceFile>();
  // The override is optional; without it the empty id makes LoadWithOverride skip the merge.
  const bool has_override = App() && App()->HasResource(u"GLOBALOVERRIDE", u"grobal_resource_maindlg_override");
  resource_file->LoadWithOverride(u"UIDEFGLOBAL:grobal_resource_maindlg",
                                  has_override ? u"GLOBALOVERRIDE:grobal_resource_maindlg_override" : u"");
}

// The resource file goes first, so its pools leave the managers while the loaders' providers are
// still registered. Repeating the call is harmless, and the destructor relies on that.
void SSouiResourceManager::Release() {
  resource_file.reset();
  skin_loader.reset();
  style_loader.reset();
  color_loader.reset();
  theme_style_loader.reset();
}

}  // namespace SOUI
