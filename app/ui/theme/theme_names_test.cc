/*
 * Tests the list splitting, the errors for unset theme names and the choice of style sections.
 * Applied runs ApplyThemeStyles on an XML string with a fresh pool and reports which of a fixed
 * set of class names arrived, so the table cases don't affect one another. The theme names are
 * process-wide, so the test that reads them sets its own starting state.
 */
#include "app/ui/theme/theme_names.h"

#include <gtest/gtest.h>

#include "app/ui/testing/theme_test_app.h"
#include "kit/res/skin_pool.h"

const KitResourceBundle* ui_theme_fixture();

namespace SOUI {
namespace {

TEST(ThemeNames, SplitCommaList) {
  // The rows cover a trailing comma, a blank piece between commas, input with no names at all, and
  // tabs, which stay because only spaces are trimmed: "\tqev, selvan\t" loses just the space
  // before "selvan".
  struct Case {
    std::u16string_view text;
    std::vector<SStringW> names;
  } cases[] = {
      {u"morvessa,default,", {u"morvessa", u"default"}},
      {u"  qev , ,selvan  ", {u"qev", u"selvan"}},
      {u",,,", {}},
      {u"", {}},
      {u"\tqev, selvan\t", {u"\tqev", u"selvan\t"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommaList(c.text), c.names) << U8(c.text);
}

TEST(ThemeNames, ReadingAnUnsetNameThrowsWithTheSetupHint) {
  // Empty names count as unset, so this also clears whatever an earlier test in the same process
  // stored.
  __SetThemeNameV2(u"", u"");
  // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
  try {
    GetSkinThemeName();
    ADD_FAILURE() << "no exception";
  } catch (const ThemeNameNotSet& e) {
    EXPECT_STREQ(e.what(),
                 "没有设置马甲主题，必须在主函数调用 SOUI::__SetThemeNameV2，默认可以设置 "
                 "GetCompanyStringByCode(PRODUCT_COMPANY_CODE)");
  }
  try {
    GetWebThemeName();
    ADD_FAILURE() << "no exception";
  } catch (const ThemeNameNotSet& e) {
    EXPECT_STREQ(e.what(), "没有设置web页面主题，必须在主函数调用 SOUI::__SetThemeNameV2");
  }
  EXPECT_THROW(RequireSkinThemeName(), ThemeNameNotSet);
  // Two different values, so that swapped arguments or getters would show up below.
  __SetThemeNameV2(u"web", u"morvessa");
  EXPECT_EQ(GetSkinThemeName(), u"morvessa");
  EXPECT_EQ(GetWebThemeName(), u"web");
  EXPECT_NO_THROW(RequireSkinThemeName());
}

// Which classes ApplyThemeStyles puts into the pool for `theme`, in name order.
std::vector<std::string> Applied(const char* xml, std::u16string_view theme, int* result) {
  // No owner is passed for this document, but it outlives every lookup in the pool below.
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml)) << xml;
  SStylePool pool;
  *result = ApplyThemeStyles(doc.child("themeStyle"), theme, &pool);
  std::vector<std::string> names;
  // Only these names are looked up, so a new case that uses another class name must add it here or
  // its style goes unnoticed. The result follows this list's order, not the order in the XML.
  for (const char* n : {"a", "b", "c", "from_src", "from_set", "mine"}) {
    pugi::xml_node style = pool.GetStyle(U16(n));
    if (style) names.push_back(std::string(n) + "=" + style.attribute("v").as_string());
  }
  return names;
}

TEST(ThemeNames, ApplyThemeStyles) {
  testing::ThemeTestApp app;
  // The cases with a "STYLES:" src depend on this bundle: "blue" and "sets" must load from it and
  // "none" must not.
  app.AddBundle(ui_theme_fixture());
  // A class without a "v" attribute is reported as its name and a bare "=", so "from_src=" means
  // the class was found with no value. In the first case " morvessa ,default" matches after
  // trimming and gives "b=2"; the third section also lists the theme, but the walk has already
  // stopped.
  struct Case {
    const char* what;
    const char* xml;
    std::u16string_view theme;
    int result;
    std::vector<std::string> names;
  } cases[] = {
      {"first matching section only",
       R"(<themeStyle><style theme="qev"><class name="a" v="1"/></style>
          <style theme=" morvessa ,default"><class name="b" v="2"/></style>
          <style theme="morvessa"><class name="c" v="3"/></style></themeStyle>)",
       u"morvessa",
       0,
       {"b=2"}},
      {"letter case differs: no match",
       R"(<themeStyle><style theme="Morvessa"><class name="a" v="1"/></style></themeStyle>)",
       u"morvessa",
       0,
       {}},
      {"no section names the theme",
       R"(<themeStyle><style theme="qev"><class name="a" v="1"/></style></themeStyle>)",
       u"selvan",
       0,
       {}},
      {"section src without a colon applies nothing and stops",
       R"(<themeStyle><style theme="qev" src="styles"><class name="a" v="1"/></style>
          <style theme="qev"><class name="b" v="2"/></style></themeStyle>)",
       u"qev",
       0,
       {}},
      {"section src that loads",
       R"(<themeStyle><style theme="qev" src="STYLES:blue"><class name="a" v="1"/></style></themeStyle>)",
       u"qev",
       0,
       {"from_src="}},
      {"section src missing adds nothing",
       R"(<themeStyle><style theme="qev" src="STYLES:none"><class name="a" v="1"/></style></themeStyle>)",
       u"qev",
       0,
       {}},
      {"element src that loads replaces the element",
       R"(<themeStyle src="STYLES:sets"><style theme="qev"><class name="mine" v="1"/></style></themeStyle>)",
       u"qev",
       0,
       {"from_set="}},
      {"element src missing keeps its own children",
       R"(<themeStyle src="STYLES:none"><style theme="qev"><class name="mine" v="1"/></style></themeStyle>)",
       u"qev",
       0,
       {"mine=1"}},
      {"element src without a colon keeps its own children",
       R"(<themeStyle src="sets"><style theme="qev"><class name="mine" v="1"/></style></themeStyle>)",
       u"qev",
       0,
       {"mine=1"}},
      {"only children named style count",
       R"(<themeStyle><Style theme="qev"><class name="a" v="1"/></Style>
          <style theme="qev"><class name="b" v="2"/></style></themeStyle>)",
       u"qev",
       0,
       {"b=2"}},
      {"an empty element", "<other/>", u"qev", -1, {}},
  };
  for (const Case& c : cases) {
    // 99 is neither of the results the function returns, so a result left unwritten fails the
    // check.
    int result = 99;
    // Must come before the result check, because this call fills in result.
    EXPECT_EQ(Applied(c.xml, c.theme, &result), c.names) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
  }
}

TEST(ThemeNames, WithoutAPoolTheStylesGoToTheCurrentUiDefinition) {
  testing::ThemeTestApp app;
  pugi::xml_document doc;
  // The class name differs from those in the table above, so finding it in the shared styles
  // points to this call.
  doc.load_string(R"(<themeStyle><style theme="qev"><class name="global_one" v="1"/></style></themeStyle>)");
  EXPECT_EQ(ApplyThemeStyles(doc.child("themeStyle"), u"qev", nullptr), 0);
  // Looks in the current definition's own styles, the place a null pool has to resolve to.
  EXPECT_TRUE(SUiDef::Get().GetUiDef()->Styles()->GetStyle(u"global_one"));
}

}  // namespace
}  // namespace SOUI
