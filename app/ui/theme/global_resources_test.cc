// The program's own global resources, as the build compiled them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "app/ui/testing/theme_test_app.h"
#include "app/ui/theme/language_packages.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/render/render_types.h"
#include "kit/res/skin_pool.h"
#include "kit/res/ui_def.h"

// Checks the compiled resource bundle against itself: names used in its XML documents must
// resolve, its images and icons must decode, and frame edges must stretch evenly. The fixture
// loads the global resources under one theme, merges the program's colours, strings and skins on
// top, and undoes this when the test ends. Tests then walk the bundle's entries, through
// ForEachDocument or directly, and ask the application for what each entry names. The last test
// installs the English packages and looks up catalogued source texts in them.
const KitResourceBundle* brevalo_ui_bundle();

namespace SOUI {
namespace {

// Only s is upper-cased, so prefix must be given in capitals: "layout" matches "LAYOUT", but a
// lower-case prefix letter would match nothing.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

class GlobalResources : public ::testing::Test {
 protected:
  GlobalResources() {
    __SetThemeNameV2(u"qev", u"qev");
    manager_.Load(nullptr);
    // What start-up adds: the program's named colours and strings and its skin pool.
    SXmlDoc doc;
    if (app_.app().LoadXmlDocment(&doc, u"values:sarnovel_color")) {
      SNamedColor colors;
      colors.Init(doc.root());
      SUiDef::Get().GetUiDef()->NamedColors().Merge(colors);
    }
    if (app_.app().LoadXmlDocment(&doc, u"values:sarnovel_string")) {
      SNamedString strings;
      strings.Init(doc.root());
      SUiDef::Get().GetUiDef()->NamedStrings().Merge(strings);
    }
    if (app_.app().LoadXmlDocment(&doc, u"values:sarnovel_skin")) program_skins_.LoadSkins(doc.root());
    SSkinPoolMgr::Get().PushSkinPool(&program_skins_);
  }
  // Pops the pool by the same address that was pushed, while program_skins_ still exists; members
  // are destroyed only after this body.
  ~GlobalResources() override {
    SSkinPoolMgr::Get().PopSkinPool(&program_skins_);
    manager_.Release();
    __SetThemeNameV2(u"", u"");
  }
  // Every XML document of the bundle a window or the loaders read.
  template <class F>
  void ForEachDocument(F f) {
    const KitResourceBundle* b = brevalo_ui_bundle();
    for (uint32_t i = 0; i < b->entry_count; ++i) {
      const KitResourceEntry& e = b->entries[i];
      const std::string_view type = e.type;
      // The two global types must match exactly, while layouts and menus match by a prefix in
      // either case.
      if (type == "UIDEFGLOBAL" || type == "GLOBALOVERRIDE" || StartsWithNoCase(type, "LAYOUT") ||
          StartsWithNoCase(type, "SMENU")) {
        pugi::xml_document doc;
        // A failed assertion returns from this helper only: the remaining documents are skipped,
        // but the calling test carries on after the call.
        ASSERT_TRUE(doc.load_buffer(e.data, e.size)) << e.type << ":" << e.name;
        f(std::string(e.type) + ":" + e.name, doc);
      }
    }
  }
  // Declared first and so destroyed last: the resource manager and the skin pool go while the
  // application still exists.
  testing::ThemeTestApp app_;
  SSouiResourceManager manager_;
  SSkinPool program_skins_;
};

TEST_F(GlobalResources, EveryClassSkinColourAndStringNamedResolves) {
  int names = 0;
  ForEachDocument([&](const std::string& id, pugi::xml_document& doc) {
    // A layout may list skins and style classes of its own (its "skin", "style" and
    // "themeStyle" elements); those names resolve while its window lives.
    std::set<std::string> own;
    for (const char* path : {"/SOUI/skin/*", "/SOUI/style/class", "/SOUI/themeStyle/style/class"})
      for (pugi::xpath_node x : doc.select_nodes(path)) own.insert(x.node().attribute("name").value());
    for (pugi::xpath_node x : doc.select_nodes("//*")) {
      pugi::xml_node n = x.node();
      for (pugi::xml_attribute a : n.attributes()) {
        const std::string_view name = a.name(), value = a.value();
        const std::string where = id + " <" + n.name() + " " + a.name() + "=\"" + a.value() + "\">";
        // Own names are matched by value alone, whatever attribute carries them, and the set
        // starts empty for each document, so one layout's names do not excuse another's.
        if (value.empty() || own.count(std::string(value))) continue;
        // Counted in advance and taken back in the last branch, so the total covers only
        // attributes that were looked up.
        ++names;
        if (name == "class") {
          // The order of the branches decides: an attribute called class is a style lookup even if
          // its value starts with "@color/".
          EXPECT_TRUE(app_.app().GetStyle(U16(value))) << where;
        } else if (EndsWith(name, "skin") || EndsWith(name, "Skin")) {
          EXPECT_TRUE(app_.app().GetSkin(U16(value))) << where;
        } else if (value.substr(0, 7) == "@color/") {
          EXPECT_TRUE(SUiDef::Get().GetColor(U16(value))) << where;
        } else if (value.substr(0, 8) == "@string/") {
          // Find takes the bare name, so the eight characters of "@string/" are cut off; GetColor
          // above takes its value with the prefix.
          EXPECT_TRUE(SUiDef::Get().GetUiDef()->NamedStrings().Find(U16(value.substr(8)))) << where;
        } else {
          --names;
        }
      }
    }
  });
  // Keeps the test from passing when the walk found next to nothing to check.
  EXPECT_GT(names, 5) << "the styles name skins";
  // These styles are asked for by name here, so they must exist even if no document mentions them.
  for (const char16_t* cls : {u"vur_mask_bkgnd", u"vur_wke_bkgnd_round", u"vur_wke_bkgnd_normal", u"vur_wke_bkgnd_page",
                              u"vur_wke_loadfail", u"vur_wke_loadclose", u"vur_btn_close", u"menu_lv_playmode"}) {
    EXPECT_TRUE(app_.app().GetStyle(cls)) << U8(cls);
  }
  EXPECT_STREQ(app_.app().GetStyle(u"vur_mask_bkgnd").attribute("colorBkgnd").value(), "#33333388");
  EXPECT_STREQ(app_.app().GetStyle(u"vur_wke_bkgnd_round").attribute("colorBkgnd").value(), "#00000000");
}

TEST_F(GlobalResources, MainDialogStylesAreMorvessasWhateverTheSkinTheme) {
  // The skin theme is qev; the override's morvessa section wins over the base's.
  pugi::xml_node title = app_.app().GetStyle(u"gcls_dlg_title");
  EXPECT_STREQ(title.attribute("font").value(), "size:14");
  EXPECT_STREQ(title.attribute("colorText").value(), "#111827");
}

TEST_F(GlobalResources, EveryImageDecodesAndImageListsDivideByTheirStates) {
  const KitResourceBundle* b = brevalo_ui_bundle();
  for (uint32_t i = 0; i < b->entry_count; ++i) {
    const std::string_view type = b->entries[i].type;
    // LoadImage2 takes "type:name", while LoadIcon2 below takes "name:size" without the type.
    const SStringW id = U16(std::string(type) + ":" + b->entries[i].name);
    if (StartsWithNoCase(type, "PNG")) {
      EXPECT_TRUE(app_.app().LoadImage2(id)) << U8(id);
    } else if (type == "ICON") {
      for (int size : {16, 29, 32, 48}) {
        const SStringW icon_id = U16(std::string(b->entries[i].name) + ":" + std::to_string(size));
        CAutoRefPtr<IBitmap> icon = app_.app().LoadIcon2(icon_id);
        // Must stop here on failure, since the next lines dereference the icon.
        ASSERT_TRUE(icon) << U8(id) << " at " << size;
        EXPECT_EQ(icon->Width(), size);
        EXPECT_EQ(icon->Height(), size);
      }
    }
  }
  ForEachDocument([&](const std::string& id, pugi::xml_document& doc) {
    for (pugi::xpath_node x : doc.select_nodes("//skin/*[@src]")) {
      pugi::xml_node skin = x.node();
      const std::string where = id + " skin " + skin.attribute("name").value();
      CAutoRefPtr<IBitmap> image = app_.app().LoadImage2(U16(skin.attribute("src").value()));
      // Inside the lambda this leaves only the current document; the walk goes on with the next
      // one.
      ASSERT_TRUE(image) << where;
      const int states = skin.attribute("states").as_int(1);
      const bool vertical = skin.attribute("vertical").as_bool();
      // States lie side by side, or stacked when vertical, so that side must divide evenly: 90
      // pixels in 3 states give 30 each, while 91 would leave one over. Without a states attribute
      // the divisor is 1 and the check passes.
      EXPECT_EQ((vertical ? image->Height() : image->Width()) % states, 0) << where;
      if (std::string_view(skin.name()) == "scrollbar") {
        EXPECT_EQ(image->Height() % 2, 0) << where;
      }
      if (std::string_view(skin.attribute("name").value()) == "gs_flow_bg_js") {
        EXPECT_EQ(image->Width(), 178) << where;
        EXPECT_EQ(image->Height(), 4 * 80) << where;
      }
    }
  });
}

// A nine-slice frame stretches its edge bands along the edge: a band that is not the same
// along that span (a corner curve reaching past the margin) draws as big stepped blocks.
TEST_F(GlobalResources, FrameEdgeBandsAreUniformAlongTheirStretch) {
  const KitResourceBundle* b = brevalo_ui_bundle();
  int frames = 0;
  for (uint32_t i = 0; i < b->entry_count; ++i) {
    pugi::xml_document doc;
    // All entries are tried whatever their type, so one that does not parse as XML is skipped here
    // rather than reported.
    if (!doc.load_buffer(b->entries[i].data, b->entries[i].size)) continue;
    for (pugi::xpath_node node : doc.select_nodes("//imgframe[@src]")) {
      pugi::xml_node skin = node.node();
      const std::string where = std::string(b->entries[i].name) + " skin " + skin.attribute("name").value();
      int m[4] = {0, 0, 0, 0};  // left, top, right, bottom
      const int given = std::sscanf(skin.attribute("margin").value(), "%d,%d,%d,%d", &m[0], &m[1], &m[2], &m[3]);
      // Two numbers stand for both sides: "8,4" becomes left 8, top 4, right 8, bottom 4. With no
      // margin attribute all four stay 0 and neither band loop below runs.
      if (given == 2) m[2] = m[0], m[3] = m[1];
      CAutoRefPtr<IBitmap> image = app_.app().LoadImage2(U16(skin.attribute("src").value()));
      ASSERT_TRUE(image) << where;
      const int states = skin.attribute("states").as_int(1);
      const bool vertical = skin.attribute("vertical").as_bool();
      const int w = vertical ? image->Width() : image->Width() / states;
      const int h = vertical ? image->Height() / states : image->Height();
      // Margins that fit within one state keep opposite bands from overlapping and the reference
      // pixels below inside the image.
      ASSERT_LE(m[0] + m[2], w) << where;
      ASSERT_LE(m[1] + m[3], h) << where;
      const uint32_t* bits = image->GetPixelBits();
      ASSERT_NE(bits, nullptr) << where;
      ++frames;
      for (int s = 0; s < states; ++s) {
        const int ox = vertical ? 0 : s * w, oy = vertical ? s * h : 0;
        // Rows advance by the width of the whole image, not of one state. With three 30-pixel
        // states side by side, column 2 of row 1 in state 1 is index 90 + 30 + 2 = 122.
        auto px = [&](int col, int row) { return bits[(oy + row) * image->Width() + ox + col]; };
        int faults = 0;
        // Top and bottom bands stretch across; left and right bands stretch down. A band whose
        // span meets no corner (no margin across it) scales with the whole image.
        for (int y = 0; y < h && m[0] + m[2] > 0; ++y) {
          // Leaves only the top and bottom bands: with h 20 and margins of 4, rows 0 to 3 and 16
          // to 19.
          if (y >= m[1] && y < h - m[3]) continue;
          // Each pixel between the corners is compared with the first one after the left corner:
          // with w 30 and side margins of 8, columns 9 to 21 against column 8.
          for (int x = m[0] + 1; x < w - m[2]; ++x) faults += px(x, y) != px(m[0], y);
        }
        for (int x = 0; x < w && m[1] + m[3] > 0; ++x) {
          if (x >= m[0] && x < w - m[2]) continue;
          for (int y = m[1] + 1; y < h - m[3]; ++y) faults += px(x, y) != px(x, m[1]);
        }
        // Faults are summed so that a bad state gives one message instead of one for each pixel.
        EXPECT_EQ(faults, 0) << where << " state " << s << ": edge pixels that change along the stretch";
      }
    }
  }
  EXPECT_GT(frames, 0) << "the bundle names frames";
}

TEST_F(GlobalResources, EnglishPackagesTranslateEveryCataloguedSource) {
  ASSERT_TRUE(LoadLanguagePackage(u"en", u"lang", u"en", u"LANGGLOBAL"));
  pugi::xml_document catalogue;
  // The catalogue is read from the resource directory on disk, not from the bundle, so the test
  // needs that directory when it runs.
  ASSERT_TRUE(catalogue.load_file(UI_RESOURCES_DIR "/lang/code_texts.xml"));
  int texts = 0;
  for (pugi::xpath_node x : catalogue.select_nodes("//context/text")) {
    const SStringW source = U16(x.node().text().get());
    const SStringW context = U16(x.node().parent().attribute("name").value());
    const SStringW shown = app_.app().tr(source, context);
    // A text shown unchanged counts as untranslated, so an English entry identical to its source
    // fails here.
    EXPECT_NE(shown, source) << x.node().text().get();
    EXPECT_FALSE(shown.empty());
    ++texts;
  }
  EXPECT_GT(texts, 0);
}

}  // namespace
}  // namespace SOUI
