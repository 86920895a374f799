/*
 * Checks the two merge functions on literal XML, then the loaders, the resource file and the
 * manager against a test application with fixture resources. The merge tests flatten the resulting
 * section into one line of text, so a single comparison covers content and order. The loading
 * tests look either in the UI definition, where loaders put their entries, or in the pool
 * managers, where a resource file's pools appear while it is applied. The skin theme is qev
 * throughout the fixture, which keeps it apart from the morvessa theme of resource files.
 */
#include "app/ui/theme/resource_loading.h"

#include <gtest/gtest.h>

#include "app/ui/testing/theme_test_app.h"
#include "app/ui/theme/theme_names.h"
#include "kit/core/kit_string.h"

// Declared at global scope on purpose: inside the namespaces below it would name a different
// function and fail to link.
const KitResourceBundle* ui_theme_fixture();

namespace SOUI {
namespace {

// "tag:name=v" of every element child, '|' between sections of a themeStyle.
std::string Describe(pugi::xml_node section) {
  std::string out;
  for (pugi::xml_node e : section.children()) {
    if (!out.empty()) out += ' ';
    // A theme section is described recursively in brackets, as in "[qev: class:t=q class:u=q]",
    // with a space before the next one. Other elements are printed without their children.
    if (std::string_view(e.name()) == "style" && e.attribute("theme")) {
      out += std::string("[") + e.attribute("theme").value() + ": " + Describe(e) + "]";
      continue;
    }
    // Missing attributes print as nothing, so an unnamed class with v='2' becomes "class:=2".
    out += std::string(e.name()) + ":" + e.attribute("name").value() + "=" + e.attribute("v").value();
  }
  return out;
}

// The expected strings fix the order as well as the content, since an override entry has to end up
// last.
TEST(ResourceMerge, MergeByName) {
  struct Case {
    const char* what;
    const char* base;
    const char* over;
    const char* section;
    std::string result;
  } cases[] = {
      {"a name held twice is replaced twice and the override goes last",
       "<resource><skin><i name='a' v='1'/><i name='b' v='2'/><i name='a' v='3'/></skin></resource>",
       "<x><skin><i name='a' v='9'/></skin></x>", "skin", "i:b=2 i:a=9"},
      {"an unnamed override entry is appended and replaces nothing",
       "<resource><style><class name='a' v='1'/><class v='2'/></style></resource>",
       "<x><style><class v='9'/></style></x>", "style", "class:a=1 class:=2 class:=9"},
      {"names compare with case", "<resource><style><class name='a' v='1'/></style></resource>",
       "<x><style><class name='A' v='9'/></style></x>", "style", "class:a=1 class:A=9"},
      {"a base without the section takes a copy", "<resource><skin/></resource>",
       "<x><style><class name='a' v='9'/></style></x>", "style", "class:a=9"},
      {"an override without the section changes nothing", "<resource><style><class name='a' v='1'/></style></resource>",
       "<x><skin><i name='a'/></skin></x>", "style", "class:a=1"},
  };
  for (const Case& c : cases) {
    // Parsed afresh for each case, because the merge changes the base in place.
    pugi::xml_document base, over;
    ASSERT_TRUE(base.load_string(c.base) && over.load_string(c.over)) << c.what;
    // The override's root is passed by position, so its tag name, here "x", plays no part.
    MergeByName(base.child("resource"), over.document_element(), c.section);
    // The section is looked up again after the merge because the base may have gained it only
    // then.
    EXPECT_EQ(Describe(base.child("resource").child(c.section)), c.result) << c.what;
  }
}

TEST(ResourceMerge, MergeThemeStyle) {
  // Shared by most cases. The second section holds one named and two unnamed entries, enough to
  // show that an unnamed override replaces m0 and leaves m1 alone.
  const char* base =
      "<resource><themeStyle>"
      "<style theme='qev'><class name='t' v='q'/><class name='u' v='q'/></style>"
      "<style theme='morvessa, default'><class name='t' v='m'/><class v='m0'/><class v='m1'/></style>"
      "</themeStyle></resource>";
  // Covers the three ways a section can go: merged into a match, appended as its own, or spread
  // over all sections when its theme is empty. The trailing comma in 'morvessa,default,' must not
  // upset the match.
  struct Case {
    const char* what;
    const char* base;
    const char* over;
    std::string result;
  } cases[] = {
      {"the first section sharing a theme takes the entries, replaced ones go last", base,
       "<x><themeStyle><style theme='default,selvan'><class name='t' v='o'/></style></themeStyle></x>",
       "[qev: class:t=q class:u=q] [morvessa, default: class:=m0 class:=m1 class:t=o]"},
      {"an unnamed entry replaces the first unnamed one", base,
       "<x><themeStyle><style theme='morvessa,default,'><class v='o'/></style></themeStyle></x>",
       "[qev: class:t=q class:u=q] [morvessa, default: class:t=m class:=m1 class:=o]"},
      {"no shared theme: appended as a section of its own", base,
       "<x><themeStyle><style theme='selvan'><class name='t' v='s'/></style></themeStyle></x>",
       "[qev: class:t=q class:u=q] [morvessa, default: class:t=m class:=m0 class:=m1] [selvan: class:t=s]"},
      {"an empty theme reaches every section", base,
       "<x><themeStyle><style theme=''><class name='t' v='all'/></style></themeStyle></x>",
       "[qev: class:u=q class:t=all] [morvessa, default: class:=m0 class:=m1 class:t=all]"},
      {"a base without themeStyle takes a copy", "<resource><style/></resource>",
       "<x><themeStyle><style theme='qev'><class name='t' v='o'/></style></themeStyle></x>", "[qev: class:t=o]"},
      {"an override without themeStyle changes nothing", base, "<x><style/></x>",
       "[qev: class:t=q class:u=q] [morvessa, default: class:t=m class:=m0 class:=m1]"},
  };
  for (const Case& c : cases) {
    pugi::xml_document b, o;
    ASSERT_TRUE(b.load_string(c.base) && o.load_string(c.over)) << c.what;
    MergeThemeStyle(b.child("resource"), o.document_element());
    EXPECT_EQ(Describe(b.child("resource").child("themeStyle")), c.result) << c.what;
  }
}

// Every test gets its own application. `app_` is built before the constructor body runs and
// destroyed after the destructor body, so the theme names are set and reset while it exists. The
// reset matters because the names live outside the fixture and would otherwise reach the next
// test.
class ResourceLoading : public ::testing::Test {
 protected:
  ResourceLoading() { __SetThemeNameV2(u"qev", u"qev"); }
  ~ResourceLoading() override { __SetThemeNameV2(u"", u""); }
  // Asks the pool manager rather than the UI definition, so it sees the pools a resource file has
  // pushed. An unknown style gives an empty string.
  static std::string StyleText(std::u16string_view name) {
    return SStylePoolMgr::Get().GetStyle(name).attribute("colorText").as_string();
  }
  testing::ThemeTestApp app_;
};

TEST_F(ResourceLoading, ManagerLoadsTheGlobalsAndTheMainDialogForMorvessa) {
  SSouiResourceManager manager;
  manager.Load(nullptr);
  SUiDefInfo* def = SUiDef::Get().GetUiDef();
  // The checks on `def` cover what the four loaders delivered; those on the pool managers further
  // down cover the resource file.
  EXPECT_TRUE(def->Skins()->GetSkin(u"gs_fixture_fill"));
  EXPECT_TRUE(def->Styles()->GetStyle(u"fixture_global"));
  ASSERT_TRUE(def->NamedColors().Find(u"fixture_red"));
  EXPECT_TRUE(def->Styles()->GetStyle(u"fixture_qev_only")) << "global theme styles follow the skin theme";
  // The morvessa section of the global theme styles must be passed over, as the loader goes by the
  // skin theme, qev.
  EXPECT_FALSE(def->Styles()->GetStyle(u"fixture_morvessa_global"));
  // The main-dialog resource resolves for morvessa although the skin theme is qev, with the
  // override's entry in place of the base's.
  EXPECT_EQ(StyleText(u"dlg_title"), "#0C0C0C");
  EXPECT_TRUE(SStylePoolMgr::Get().GetStyle(u"vur_mask_bkgnd"));
  EXPECT_TRUE(SSkinPoolMgr::Get().GetSkin(u"gs_a"));
  // One skin, not two: the merge removed the base's gs_a before the pool was filled.
  EXPECT_EQ(manager.resource_file->skins().Count(), 1u) << "the override's gs_a replaced the base's";
  // Called by hand so the state afterwards can be checked; the manager's destructor then releases
  // once more, with nothing left to drop.
  manager.Release();
  EXPECT_FALSE(SStylePoolMgr::Get().GetStyle(u"vur_mask_bkgnd")) << "the pools leave the managers";
  EXPECT_FALSE(SStylePoolMgr::Get().GetStyle(u"dlg_title"));
  EXPECT_TRUE(def->Styles()->GetStyle(u"fixture_global")) << "what the loaders gave stays";
}

TEST_F(ResourceLoading, WithoutTheOverrideTheBaseAppliesUnchanged) {
  // No loader runs in this test and the resource file registers no provider, so the bundle has to
  // be added by hand.
  app_.AddBundle(ui_theme_fixture());
  SSouiResourceFile file;
  EXPECT_TRUE(file.LoadWithOverride(u"UIDEFGLOBAL:grobal_resource_maindlg", u""));
  // The base's own colour; with the override merged, the manager test gets "#0C0C0C" for the same
  // style.
  EXPECT_EQ(StyleText(u"dlg_title"), "#0B0B0B");
  EXPECT_EQ(file.theme_styles().Count(), 1u);
  EXPECT_EQ(file.styles().Count(), 1u);
  EXPECT_FALSE(file.LoadWithOverride(u"UIDEFGLOBAL:missing", u""));
  // A default-constructed node is null, which Apply turns down before touching its pools.
  EXPECT_FALSE(file.Apply(pugi::xml_node()));
}

TEST_F(ResourceLoading, MissingMalformedAndColonlessIdsAddNothing) {
  SSouiResourceLoader loader(SSouiResourceLoader::kSkin);
  EXPECT_FALSE(loader.Load(nullptr, u"UIDEFGLOBAL:missing"));
  EXPECT_FALSE(loader.Load(nullptr, u"UIDEFGLOBAL:broken"));
  // Without a colon the id cannot be split into type and name, so no provider is asked.
  EXPECT_FALSE(loader.Load(nullptr, u"global_skin"));
  EXPECT_EQ(SUiDef::Get().GetUiDef()->Skins()->Count(), 0u);
  SSouiResourceLoader styles(SSouiResourceLoader::kStyle);
  // Load reports whether the document was found and parsed, not whether it held the element this
  // kind looks for. The missing "style" child is a null node and adds no styles.
  EXPECT_TRUE(styles.Load(nullptr, u"UIDEFGLOBAL:global_skin")) << "found, though its root is not style";
  EXPECT_EQ(SUiDef::Get().GetUiDef()->Styles()->Count(), 0u);
}

TEST_F(ResourceLoading, ThemeStyleKindNeedsTheSkinTheme) {
  // Undoes the names set by the fixture's constructor.
  __SetThemeNameV2(u"", u"");
  SSouiResourceLoader loader(SSouiResourceLoader::kThemeStyle);
  // The resource name is the one the manager loads, so the exception comes from the missing theme
  // and not from a failed lookup.
  EXPECT_THROW(loader.Load(nullptr, u"UIDEFGLOBAL:global_theme_style"), ThemeNameNotSet);
}

TEST_F(ResourceLoading, LoaderProviderLeavesTheListWithTheLoader) {
  {
    SSouiResourceLoader loader(SSouiResourceLoader::kColor);
    EXPECT_TRUE(loader.Load(nullptr, u"UIDEFGLOBAL:global_color"));
    EXPECT_TRUE(app_.app().HasResource(u"UIDEFGLOBAL", u"global_color"));
  }
  // The resource was reachable only through the loader's provider, so its absence shows that the
  // destructor took the provider off the application's list.
  EXPECT_FALSE(app_.app().HasResource(u"UIDEFGLOBAL", u"global_color"));
}

}  // namespace
}  // namespace SOUI
