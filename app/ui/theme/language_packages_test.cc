/*
 * Runs both package loaders against small program and shared bundles, and checks the return value
 * together with what the translator holds afterwards. A false result does not mean that nothing
 * was installed, so the tests also look at the language name and the installed count.
 */
#include "app/ui/theme/language_packages.h"

#include <gtest/gtest.h>

#include "app/ui/testing/theme_test_app.h"
#include "kit/translator/translator.h"

const KitResourceBundle* ui_lang_program();
const KitResourceBundle* ui_lang_shared();

namespace SOUI {
namespace {

class LanguagePackages : public ::testing::Test {
 protected:
  ITranslatorMgr& tr() { return *app_.app().GetTranslator(); }
  testing::ThemeTestApp app_;
};

TEST_F(LanguagePackages, SharedFallsBackToEnglishUnderTheProgramsName) {
  app_.AddBundle(ui_lang_program());
  app_.AddBundle(ui_lang_shared());
  // The type is in lower case here and in capitals in the tests below; both find the program's
  // package.
  EXPECT_TRUE(LoadLanguagePackage(u"de", u"lang", u"de", u"LANGGLOBAL"));
  EXPECT_EQ(tr().GetLanguage(), u"de");
  EXPECT_EQ(tr().InstalledCount(), 2u);
  EXPECT_EQ(tr().tr(u"清理", u"trCtx"), u"Bereinigen");
  EXPECT_EQ(tr().tr(u"确定", u"trCtx"), u"OK") << "the English shared package, renamed de";
}

TEST_F(LanguagePackages, EmptySharedNameLoadsEnglish) {
  app_.AddBundle(ui_lang_program());
  app_.AddBundle(ui_lang_shared());
  EXPECT_TRUE(LoadLanguagePackage(u"de", u"LANG", u"", u"LANGGLOBAL"));
  EXPECT_EQ(tr().tr(u"确定", u"trCtx"), u"OK");
}

TEST_F(LanguagePackages, FailuresInstallWhatTheyCan) {
  // The last two fields are the translator's state after the call, which can be filled in even
  // when result is false.
  struct Case {
    const char* what;
    bool program_bundle, shared_bundle;
    std::u16string_view name, shared_name, shared_type;
    bool result;
    SStringW language;
    size_t installed;
  } cases[] = {
      {"shared en missing: no second try", true, false, u"de", u"en", u"LANGGLOBAL", false, u"de", 1},
      {"shared de and en missing", true, false, u"de", u"de", u"LANGGLOBAL", false, u"de", 1},
      {"no language root counts as not loaded", true, true, u"noroot", u"en", u"LANGGLOBAL", false, u"en", 1},
      {"program package missing: the shared package's name", false, true, u"fr", u"fr", u"LANGGLOBAL", false, u"en", 1},
      {"shared type empty: no shared package", true, true, u"de", u"de", u"", false, u"de", 1},
      {"nothing at all", false, false, u"fr", u"fr", u"LANGGLOBAL", false, u"", 0},
  };
  for (const Case& c : cases) {
    // A new application for each row keeps earlier installs out of the count. The loader finds its
    // application through the singleton, so this newer one has to be what the singleton returns
    // while the fixture's own is still alive.
    testing::ThemeTestApp app;
    if (c.program_bundle) app.AddBundle(ui_lang_program());
    if (c.shared_bundle) app.AddBundle(ui_lang_shared());
    EXPECT_EQ(LoadLanguagePackage(c.name, u"LANG", c.shared_name, c.shared_type), c.result) << c.what;
    EXPECT_EQ(app.app().GetTranslator()->GetLanguage(), c.language) << c.what;
    EXPECT_EQ(app.app().GetTranslator()->InstalledCount(), c.installed) << c.what;
  }
}

TEST_F(LanguagePackages, NoTranslatorNoPackages) {
  app_.AddBundle(ui_lang_program());
  app_.app().SetTranslator(nullptr);
  // Both functions return before looking for any package when there is no translator.
  EXPECT_FALSE(LoadLanguagePackage(u"de", u"LANG", u"de", u"LANGGLOBAL"));
  EXPECT_FALSE(LoadLanguagePackagePair(u"de", u"LANG", u"en", u"LANGGLOBAL"));
}

TEST_F(LanguagePackages, PairNeedsBothWithoutFallback) {
  app_.AddBundle(ui_lang_program());
  app_.AddBundle(ui_lang_shared());
  // The shared bundle has no "de" package and this form does not try English, so only the
  // program's package is installed.
  EXPECT_FALSE(LoadLanguagePackagePair(u"de", u"LANG", u"de", u"LANGGLOBAL"));
  EXPECT_EQ(tr().InstalledCount(), 1u);
  testing::ThemeTestApp other;
  other.AddBundle(ui_lang_shared());
  EXPECT_FALSE(LoadLanguagePackagePair(u"de", u"LANG", u"en", u"LANGGLOBAL"));
  // With no program package the shared one gives the translator its own name.
  EXPECT_EQ(other.app().GetTranslator()->GetLanguage(), u"en");
}

}  // namespace
}  // namespace SOUI
