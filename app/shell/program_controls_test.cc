// The program's factory registration and named values, on a real application object.
#include "app/shell/program_controls.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "app/shell/tray_icon.h"
#include "app/ui/lists/mc_listview_ex.h"
#include "app/ui/menu/smenuex2.h"
#include "app/ui/motions/loading_wait.h"
#include "app/ui/testing/theme_test_app.h"
#include "kit/control/animate_img.h"
#include "kit/core/kit_string.h"
#include "kit/res/ui_def.h"
#include "kit/skin/more_skins.h"

// Checks the program's factory registration and its named colours and strings on an application
// object built afresh for each test. One fixture registers the classes and compares what the
// factory manager then finds with a table of expected rows. The other seeds the current UI
// definition with one colour and one string, adds a resource bundle, loads the program's values
// and reads the definition back. The bundle has to be added before the load, which takes its
// documents from there.
const KitResourceBundle* brevalo_ui_bundle();
const KitResourceBundle* shell_values_fixture();
const KitResourceBundle* shell_without_logo_fixture();

namespace sarnovel::shell {
namespace {

using SOUI::SStringW;
using SOUI::U16;
using SOUI::U8;

// One expected row. `tag` keeps its layout spelling, capitals included, and goes through Lower
// before it is compared with a factory's name; `base` is compared as written, so it must match the
// factory's own spelling exactly.
struct ProgramClass {
  const char16_t* tag;
  const char16_t* base;
  int type;
};

// Registration order, layout tag, base class and object type of every program class.
constexpr ProgramClass kProgramClasses[] = {
    {u"mclistviewex", u"div", SOUI::Window},
    {u"header2", u"header", SOUI::Window},
    {u"part", u"captionex", SOUI::Window},
    {u"captionex", u"caption", SOUI::Window},
    {u"qrcode", u"window", SOUI::Window},
    {u"wkeWebkit", u"window", SOUI::Window},
    {u"shellnotifyicon", u"window", SOUI::Window},
    {u"imgex", u"img", SOUI::Window},
    {u"iconex", u"icon", SOUI::Window},
    {u"gifplayer", u"window", SOUI::Window},
    {u"gif", u"skinani", SOUI::Skin},
    {u"starsrating", u"window", SOUI::Window},
    {u"menuRoot2", u"window", SOUI::Window},
    {u"menuItem2", u"window", SOUI::Window},
    {u"report_check_glyph", u"window", SOUI::Window},
    {u"report_check_hit", u"button", SOUI::Window},
    {u"report_tree_toggle", u"toggle", SOUI::Window},
    {u"scan_motion", u"animateimg", SOUI::Window},
    {u"result_motion", u"window", SOUI::Window},
    {u"scan_wait", u"window", SOUI::Window},
};

// Lower-cases a copy of `s`, so "menuRoot2" gives "menuroot2". Units of 128 and above pass
// unchanged: std::tolower is undefined for values that do not fit an unsigned char.
SStringW Lower(std::u16string_view s) {
  SStringW out(s);
  for (char16_t& c : out) c = c < 128 ? static_cast<char16_t>(std::tolower(c)) : c;
  return out;
}

class ProgramControls : public ::testing::Test {
 protected:
  SOUI::testing::ThemeTestApp app_{false};
};

TEST_F(ProgramControls, EveryClassEndsWithOneFactoryAndTheWebEngineComesBeforeTheWebView) {
  SOUI::SApplication& app = app_.app();
  // Only the growth is compared, so factories the application object already holds do not matter.
  const size_t before = app.FactoryCount();
  int calls = 0;
  RegisterProgramControls(app, [&] {
    ++calls;
    // Rows 1 to 5 are in, the web view and everything after it not yet.
    EXPECT_TRUE(app.FindFactory(u"qrcode", SOUI::Window));
    EXPECT_FALSE(app.FindFactory(u"wkeWebkit", SOUI::Window));
    EXPECT_FALSE(app.FindFactory(u"scan_wait", SOUI::Window));
  });
  // Without this count, a callback that never ran would skip the expectations inside it unnoticed.
  EXPECT_EQ(calls, 1);
  // Twenty rows plus the six repeated make 26 registrations, yet the count may grow by 20 only.
  EXPECT_EQ(app.FactoryCount() - before, std::size(kProgramClasses)) << "six classes registered twice";
  for (const ProgramClass& c : kProgramClasses) {
    const SOUI::IObjectFactory* f = app.FindFactory(c.tag, c.type);
    // Stops the test here on a missing class, since the next lines dereference `f`.
    ASSERT_TRUE(f) << U8(c.tag);
    EXPECT_EQ(f->GetObjectInfo().name, Lower(c.tag)) << U8(c.tag);
    EXPECT_EQ(f->BaseClassName(), SStringW(c.base)) << U8(c.tag);
    // The same base asked through the manager's lookup by tag and type, not from the factory
    // itself.
    EXPECT_EQ(app.BaseClassOf(c.tag, c.type), SStringW(c.base)) << U8(c.tag);
  }
  // A later start-up step running it again changes nothing either; the first factories stay.
  const SOUI::IObjectFactory* first = app.FindFactory(u"scan_wait", SOUI::Window);
  RegisterProgramControls(app, nullptr);
  EXPECT_EQ(app.FactoryCount() - before, std::size(kProgramClasses));
  // The count alone could not tell a refused registration from a replaced factory; the same
  // pointer can.
  EXPECT_EQ(app.FindFactory(u"scan_wait", SOUI::Window), first);
}

TEST_F(ProgramControls, TagsMakeTheirClassesInAnyCase) {
  SOUI::SApplication& app = app_.app();
  RegisterProgramControls(app, nullptr);
  // A tag that makes nothing gives a null pointer, and dynamic_cast of null is null, so it fails
  // the expectation instead of crashing.
  for (const char16_t* tag : {u"menuItem2", u"MENUITEM2", u"menuitem2", u"MenuItem2"}) {
    auto item = app.CreateObject(tag, SOUI::Window);
    EXPECT_TRUE(dynamic_cast<SOUI::SMenuExItem2*>(item.get())) << U8(tag);
  }
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<MenuITEM2 id=\"7\"/>"));
  // Here the tag is the element's own name, which pugixml keeps in the case it was written.
  EXPECT_TRUE(dynamic_cast<SOUI::SMenuExItem2*>(app.CreateFromXml(doc.first_child(), SOUI::Window).get()));

  EXPECT_TRUE(dynamic_cast<SOUI::SSkinGif*>(app.CreateObject(u"gif", SOUI::Skin).get()));
  // The type is part of the lookup: the same tag made an object as a skin just above.
  EXPECT_FALSE(app.CreateObject(u"gif", SOUI::Window)) << "a skin, not a window";
  EXPECT_TRUE(dynamic_cast<SOUI::SGifPlayer*>(app.CreateObject(u"gifplayer", SOUI::Window).get()));
  EXPECT_TRUE(dynamic_cast<SOUI::SLoadingWait*>(app.CreateObject(u"scan_wait", SOUI::Window).get()));
  EXPECT_TRUE(dynamic_cast<SOUI::SMCListViewEx*>(app.CreateObject(u"MCListViewEx", SOUI::Window).get()));
  EXPECT_TRUE(dynamic_cast<SOUI::SShellNotifyIcon*>(app.CreateObject(u"shellnotifyicon", SOUI::Window).get()));
}

class ProgramValues : public ::testing::Test {
 protected:
  // Seeds "accent" and "title", two names the program's own documents also define, so a merge that
  // overrode them would show. `app_` is already constructed when this body runs.
  ProgramValues() {
    pugi::xml_document own;
    own.load_string("<v><color><accent value=\"#010203\"/></color><string><title value=\"Kept\"/></string></v>");
    SOUI::SUiDefInfo* uidef = SOUI::SUiDef::Get().GetUiDef();
    uidef->NamedColors().Init(own.child("v").child("color"));
    uidef->NamedStrings().Init(own.child("v").child("string"));
  }
  SOUI::SUiDefInfo* uidef() { return SOUI::SUiDef::Get().GetUiDef(); }
  SOUI::testing::ThemeTestApp app_{false};
};

TEST_F(ProgramValues, StringNamesOfFiftyUnitsArePrunedAndDefinedNamesKeepTheirValues) {
  app_.AddBundle(shell_values_fixture());
  LoadProgramNamedValues(app_.app());

  ASSERT_TRUE(uidef()->NamedColors().Find(u"accent"));
  EXPECT_EQ(*uidef()->NamedColors().Find(u"accent"), SOUI::RGBA(1, 2, 3, 255)) << "the definition's own colour stays";
  ASSERT_TRUE(uidef()->NamedColors().Find(u"fixture_added"));
  // The fourth component, 4, shows that a colour's alpha is loaded too, not set to 255.
  EXPECT_EQ(*uidef()->NamedColors().Find(u"fixture_added"), SOUI::RGBA(1, 2, 3, 4));

  const SStringW n49 = u"string_name_of_forty_nine_units_xxxxxxxxxxxxxxxxx";
  // Guards the literal: the names below are 50 and 51 units long only if this one is 49, the
  // longest that is kept.
  ASSERT_EQ(n49.size(), 49u);
  ASSERT_TRUE(uidef()->NamedStrings().Find(n49));
  EXPECT_EQ(*uidef()->NamedStrings().Find(n49), u"forty-nine");
  EXPECT_FALSE(uidef()->NamedStrings().Find(n49 + u"y"));
  EXPECT_FALSE(uidef()->NamedStrings().Find(n49 + u"yz"));
  EXPECT_TRUE(uidef()->NamedStrings().Find(u"fixture_first"));
  EXPECT_TRUE(uidef()->NamedStrings().Find(u"fixture_last")) << "the walk goes on after two removals";
  EXPECT_EQ(uidef()->NamedStrings().Count(), 4u);  // "title" and the three loaded
}

TEST_F(ProgramValues, MissingDocumentsChangeNothing) {
  app_.AddBundle(shell_without_logo_fixture());
  LoadProgramNamedValues(app_.app());
  // One colour and one string are exactly what the constructor seeded.
  EXPECT_EQ(uidef()->NamedColors().Count(), 1u);
  EXPECT_EQ(uidef()->NamedStrings().Count(), 1u);
  EXPECT_EQ(*uidef()->NamedColors().Find(u"accent"), SOUI::RGBA(1, 2, 3, 255));
}

TEST_F(ProgramValues, TheProgramsOwnValuesLoad) {
  app_.AddBundle(brevalo_ui_bundle());
  LoadProgramNamedValues(app_.app());
  // Safe to dereference without a check, as the constructor put "title" there.
  EXPECT_EQ(*uidef()->NamedStrings().Find(u"title"), u"Kept") << "merging never overrides";
  for (auto [name, text] : {std::pair{u"nav_junk", u"垃圾文件"}, std::pair{u"nav_large", u"大文件"},
                            std::pair{u"nav_duplicate", u"重复文件"}, std::pair{u"nav_virus", u"病毒查杀"},
                            std::pair{u"nav_website", u"官方网站"}, std::pair{u"nav_support", u"在线客服"},
                            std::pair{u"menu_language", u"语言"}}) {
    const SStringW* value = uidef()->NamedStrings().Find(name);
    ASSERT_TRUE(value) << U8(name);
    EXPECT_EQ(*value, text) << U8(name);
  }
  // Only presence is checked, so a palette change does not break this test.
  for (const char16_t* colour : {u"text_primary", u"text_secondary", u"text_muted", u"panel_background",
                                 u"control_border", u"caption_divider", u"sidebar_line", u"nav_marker"}) {
    EXPECT_TRUE(uidef()->NamedColors().Find(colour)) << U8(colour);
  }
}

TEST_F(ProgramValues, TheWindowTitleIsTheProductName) {
  // Swaps the seeded definition for an empty one before loading; otherwise the seeded title "Kept"
  // and accent (1, 2, 3) would win over the program's.
  SOUI::SUiDef::Get().SetCurrent(std::make_shared<SOUI::SUiDefInfo>());
  app_.AddBundle(brevalo_ui_bundle());
  LoadProgramNamedValues(app_.app());
  // Read through the "@string/" and "@color/" reference forms, where the tests above look names up
  // directly in the tables.
  EXPECT_EQ(SOUI::SUiDef::Get().GetString(u"@string/title"), u"Brevalo");
  EXPECT_EQ(SOUI::SUiDef::Get().GetColor(u"@color/accent"), SOUI::RGBA(0x25, 0x63, 0xEB, 255));
}

}  // namespace
}  // namespace sarnovel::shell
