// The whole compiled bundle as start-up sees it: the program's own resources and the maker's
// module, every resource the program names present, every reference resolving, every image
// decoding.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/shell/program_controls.h"
#include "app/shell/required_resources.h"
#include "app/shell/testing/program_application.h"
#include "app/ui/dialogs/layout_resources.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "kit/app/application.h"
#include "kit/core/kit_log.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/host/shostwnd.h"
#include "kit/render/font_alias.h"
#include "kit/res/skin_pool.h"
#include "kit/res/ui_def.h"
#include "kit/testing/kit_test.h"
#include "platform/win/window.h"

namespace sarnovel::shell {
namespace {

using SOUI::CAutoRefPtr;
using SOUI::SStringW;
using SOUI::U16;
using SOUI::U8;

using testing::MakerModule;

// Looks at the last four characters in any case, so "skin" and "itemSkin" both match. Shorter
// names leave first, because size() - 4 would wrap round and substr would throw. The cast to
// unsigned char is needed because tolower is undefined for negative char values.
bool IsSkinAttribute(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == "skin";
}

// Selects what ForEachDocument parses as XML. The two prefix tests let in LAYOUTGLOBAL and
// SMENUEX; the other types must match whole, which is why UIDEFGLOBAL is listed beside UIDEF.
bool IsDocumentType(std::string_view type) {
  std::string t(type);
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t == "UIDEF" || t == "UIDEFGLOBAL" || t == "GLOBALOVERRIDE" || t == "XML" || t == "VALUES" ||
         t.rfind("LAYOUT", 0) == 0 || t.rfind("SMENU", 0) == 0;
}

// The PNG prefix also covers PNGSYSTEM and PNGGLOBAL. ICON is not matched, so icon entries stay
// out of the decoding loop.
bool IsImageType(std::string_view type) {
  std::string t(type);
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t.rfind("PNG", 0) == 0 || t == "IMGX" || t == "SVG";
}

// Start-up's resources and values on a fresh application: the program's controls, the system
// skins, both providers with their UI defaults, the named values, the program's skins and the
// global definitions.
class WholeBundle : public ::testing::Test, protected testing::ProgramApplication {
 protected:
  WholeBundle() : ProgramApplication(u"BundleTestHost", /*with_translator=*/false) {}

  // The maker's bundle joins only when its module loaded; otherwise the walks below cover the
  // program's own resources alone. The presence test is the one in this fixture that asserts
  // maker_ok_.
  std::vector<const KitResourceBundle*> Bundles() const {
    std::vector<const KitResourceBundle*> out{program_->bundle()};
    if (maker_ok_) out.push_back(maker_->bundle());
    return out;
  }
  // Every XML document of both modules, parsed.
  void ForEachDocument(const std::function<void(const std::string&, pugi::xml_document&)>& f) const {
    // The assertion returns from this function alone: a document that does not parse ends the walk
    // and fails the test, but the caller's lines after the call still run. Each document is local
    // to its turn, so a callback must not keep nodes or views of it.
    for (const KitResourceBundle* b : Bundles()) {
      for (uint32_t i = 0; i < b->entry_count; ++i) {
        const KitResourceEntry& e = b->entries[i];
        if (!IsDocumentType(e.type)) continue;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(e.data, e.size)) << e.type << ":" << e.name;
        f(std::string(e.type) + ":" + e.name, doc);
      }
    }
  }
  // Takes a "TYPE:name" reference; one that SplitResId rejects counts as missing.
  bool Has(std::string_view ref) const {
    SStringW type, name;
    return SOUI::SplitResId(U16(ref), &type, &name) && app_->HasResource(type, name);
  }
};

// One resource type and its names; the presence test joins them as "type:name".
struct Group {
  const char* type;
  std::vector<const char*> names;
};

// Every resource the program names, by group.
const std::vector<Group>& ProgramResources() {
  // Built once, on the first call. A resource added to the program belongs here under its type;
  // the spelling's case is free, since the test derives upper-case and lower-case forms of its
  // own, except for the language groups, whose names PendingLanguage compares exactly.
  static const std::vector<Group> groups = {
      {"UIDEF", {"XML_INIT"}},
      {"values", {"string", "color", "skin", "style", "sarnovel_string", "sarnovel_color", "sarnovel_skin"}},
      {"LAYOUT",
       {"XML_MAINWND",
        "main_window",
        "sarnovel_content_shell",
        "part_main_caption_dark",
        "part_main_caption_ovs_dark",
        "page_junk",
        "page_large",
        "page_duplicate",
        "page_virus",
        "STATE_START",
        "STATE_SCANNING_JUNK",
        "STATE_SCANNING_LARGE",
        "STATE_SCANNING_DUPLICATE",
        "STATE_SCANNING_VIRUS",
        "state_generate_report",
        "STATE_REPORT",
        "state_found_nothing",
        "state_cleaning",
        "state_clean_complete",
        "report_junk",
        "report_large",
        "report_duplicate",
        "report_virus",
        "report_tree_item",
        "REPORT_LIST_ITEM",
        "report_large_item",
        "report_duplicate_group_item",
        "report_duplicate_member_item",
        "report_virus_item",
        "sort_popup",
        "XML_FLOW"}},
      {"LAYOUTGLOBAL",
       {"dlg_mask", "dlg_toast", "dlg_tooltip", "dlg_tooltip_customer", "part_main_bottom", "part_main_bottom_ovs",
        "XML_WKEDLG", "part_main_caption", "part_main_caption_ovs", "DLG_TIP", "dlg_tip_override", "menu_caption_ovs",
        "menu_empty", "XML_DLG_ADV", "XML_DLG_ERROR_RESULT", "XML_DLG_TIP_ERROR", "XML_DLG_TIP_SUCCESS",
        "XML_WKEDLG_v3"}},
      {"UIDEFGLOBAL",
       {"global_skin", "global_style", "global_theme_style", "global_color", "grobal_resource_maindlg",
        "grobal_resource_maindlg_override"}},
      {"GLOBALOVERRIDE",
       {"grobal_resource_maindlg_override", "dlg_tip_override", "dlg_tip_error_override", "dlg_tip_success_override"}},
      {"SMENUEX", {"MENU", "menu_caption_ovs", "menu_empty", "menu_language_probe", "menu_tray", "XML_MENU_PAGE"}},
      {"XML", {"SYS_XML_SKIN", "SYS_XML_EDITMENU", "SYS_XML_MSGBOX"}},
      {"PNGSYSTEM",
       {"SYS_BORDER",          "SYS_CHECKBOX",      "SYS_RADIO",         "SYS_FOCUS_CHECKBOX", "SYS_FOCUS_RADIO",
        "SYS_DROPBTN",         "SYS_SCROLLBAR",     "SYS_TREE_CHECKBOX", "SYS_TREE_TOGGLE",    "SYS_TREE_LINES",
        "SYS_HEADER",          "SYS_SPLIT_VERT",    "SYS_SPLIT_HORZ",    "SYS_PROG_BKGND",     "SYS_PROG_BAR",
        "SYS_VERT_PROG_BKGND", "SYS_VERT_PROG_BAR", "SYS_SLIDER_THUMB",  "SYS_TAB_PAGE",       "SYS_BTN_MINIMIZE",
        "SYS_BTN_RESTORE",     "SYS_BTN_CLOSE",     "SYS_BTN_MAXIMIZE",  "SYS_MENU_CHECK",     "SYS_MENU_ARROW",
        "SYS_MENU_SEP",        "SYS_MENU_BORDER",   "SYS_MENU_SKIN",     "SYS_ICONS",          "SYS_WND_BKGND",
        "SYS_BTN_PREV",        "SYS_BTN_NEXT",      "SYS_SPIN_DOWN",     "SYS_SPIN_UP"}},
      {"PNG",
       {"BG_SHADOWROUND_DARK", "BG_CAPTION_SURFACE", "BG_CONTENT_CARD", "FLOW_BG", "FLOW_MENU_ITEM", "FLOW_MENU_BG",
        "FLOW_MENU_ICON", "TRAY_ITEM", "TRAY_BG", "DLG_ERROR_TOG", "DLG_ERROR_BG", "DLG_ERROR_IMG_YELLOWTIP",
        "DLG_ERROR_LISTVIEW_SCROLLBAR", "DLG_ERROR_BTN_CUSTOMER", "DLG_ERROR_BTN_CANCEL", "DLG_ERROR_BTN_IMPORT",
        "DLG_ERROR_BTN_EXPORT", "SCROLL_BAR_LIGHT", "SCROLL_BAR_LIGHT_NO_BKGND"}},
      {"IMGX",
       {"imgx_app_logo",
        "IMGX_CONTENT_CARD",
        "IMGX_CONTENT_CARD_OUTLINE",
        "imgx_nav_about_active",
        "imgx_nav_about_muted",
        "imgx_nav_duplicate_active",
        "imgx_nav_duplicate_muted",
        "imgx_nav_junk_active",
        "imgx_nav_junk_muted",
        "imgx_nav_large_active",
        "imgx_nav_large_muted",
        "imgx_nav_settings_active",
        "imgx_nav_settings_muted",
        "imgx_nav_support_muted",
        "imgx_nav_virus_active",
        "imgx_nav_virus_muted",
        "imgx_nav_web_muted",
        "imgx_report_application_cache",
        "imgx_report_browser_cache",
        "imgx_report_checkbox_checked",
        "imgx_report_checkbox_partial",
        "imgx_report_checkbox_unchecked",
        "imgx_report_chrome",
        "imgx_report_combo_btn",
        "imgx_report_downloads",
        "imgx_report_edge",
        "imgx_report_firefox",
        "imgx_report_folder",
        "imgx_report_mail_cache",
        "imgx_report_office_cache",
        "imgx_report_open_folder",
        "imgx_report_scrollbar",
        "imgx_report_system_cache",
        "imgx_report_warning",
        "imgx_scan_background",
        "imgx_scan_motion",
        "imgx_state_notfound"}},
      {"SVG", {"ICON_ABOUT", "ICON_DUPLICATE", "ICON_JUNK", "ICON_LARGE", "ICON_SETTINGS", "ICON_VIRUS"}},
      {"PNGGLOBAL",
       {"COLOR_WHITE",     "COLOR_GRAY",     "COLOR_GRAY_LIGHT", "BG_MENU_ROUND",      "BG_ROUND_ITEM",
        "CHECKBOX",        "RADIO",          "COMBO_BTN",        "COMBO_LIST_ITEM",    "SCROLLBAR",
        "PROGRESS_BKGND",  "PROGRESS_BAR",   "SLIDER_BKGND",     "SLIDER_THUMB",       "BTN_NORMAL",
        "BTN_STRONG",      "BTN_NORMAL_V2",  "BTN_STRONG_V2",    "BTN_NORMAL_BLACKV2", "BTN_STRONG_BLACKV2",
        "BTN_MAIN_CLOSE",  "BTN_MAXIMIZE",   "BTN_MINIMIZE",     "BTN_RESTORE",        "BTN_MENU",
        "BG_SHADOWBORDER", "BG_SHADOWROUND", "LOADING_DOTTED",   "ICON_SUCCESS",       "ICON_FAIL"}},
      {"LANG",
       {"DE", "EN", "ES", "FR", "HI", "ID", "IT", "JA", "KO", "MS", "NL", "PL", "PT", "RU", "TH", "TR", "TW", "VI"}},
      {"LANGGLOBAL", {"EN", "ES", "FR", "IT", "JA", "KO", "PT", "zhTW"}},
      {"ICON", {"ICON_LOGO"}},
  };
  return groups;
}

// True for "LANG:DE", false for "LANG:EN". Two prefixes are needed because "LANGGLOBAL:" does not
// begin with "LANG:". The comparison is case-sensitive, so the test calls it with the table's own
// spelling, before changing case.
bool PendingLanguage(const std::string& ref) {
  // Translations other than English come with the full language set.
  return (ref.rfind("LANG:", 0) == 0 || ref.rfind("LANGGLOBAL:", 0) == 0) && ref != "LANG:EN" && ref != "LANGGLOBAL:EN";
}

// Asks the application for each listed name in three spellings, then asks the two modules
// separately for what each must or must not hold itself.
TEST_F(WholeBundle, EveryResourceTheProgramNamesIsPresentInAnySpelling) {
  ASSERT_TRUE(maker_ok_) << "the maker's module " << ZTBLL_MODULE << ": " << dlerror();
  std::vector<std::string> pending;
  for (const Group& g : ProgramResources()) {
    for (const char* name : g.names) {
      const std::string ref = std::string(g.type) + ":" + name;
      if (PendingLanguage(ref)) {
        // A missing translation is noted for the report at the end instead of failing. The
        // continue also spares present translations the spelling checks.
        if (!Has(ref)) pending.push_back(ref);
        continue;
      }
      // Type and name change case together, so "LAYOUT:page_junk" is also looked up as
      // "LAYOUT:PAGE_JUNK" and "layout:page_junk".
      std::string upper = ref, lower = ref;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_TRUE(Has(ref)) << ref;
      EXPECT_TRUE(Has(upper)) << upper;
      EXPECT_TRUE(Has(lower)) << lower;
    }
  }
  // These are asked of the program's provider, not of the application, so a resource of the same
  // name in the maker's module cannot stand in for a missing one.
  for (const ResourceRef& r : kRequiredResources) {
    EXPECT_TRUE(program_->HasResource(r.type, r.name)) << U8(r.type) << ":" << U8(r.name) << " in the program's own";
  }
  EXPECT_FALSE(maker_->HasResource(u"UIDEF", u"XML_INIT")) << "the maker's module has no UI defaults of its own";
  EXPECT_TRUE(SOUI::SUiDef::Get().GetUiDef()->DefaultFont().face == u"微软雅黑");
  EXPECT_EQ(SOUI::SUiDef::Get().GetUiDef()->DefaultFont().size, 14);
  if (!pending.empty()) {
    std::string list;
    for (const std::string& p : pending) list += " " + p;
    // RecordProperty puts the list into the test's XML result; the printf shows it on the console
    // as well. Neither fails the test.
    RecordProperty("pending", list);
    std::printf("pending resources (other pages):%s\n", list.c_str());
  }
}

// Walks the elements of each document and chooses a lookup for each attribute from its value's
// prefix or its name. The order of the branches matters, since the first one that fits decides.
TEST_F(WholeBundle, EveryNameAReferenceUsesResolves) {
  const SOUI::FontAliases& fonts = SOUI::FontAliases::Get();
  // Counts the attributes that fell under one of the rules below, so that the test cannot pass by
  // having looked at almost nothing.
  int checked = 0;
  ForEachDocument([&](const std::string& id, pugi::xml_document& doc) {
    // Names a layout defines for itself resolve while its window lives.
    std::set<std::string> own;
    // Gathers the names of the document's own skins, style classes and theme classes. Any
    // attribute whose value equals one of them is passed over below, whatever the attribute is
    // called.
    for (const char* path : {"/SOUI/skin/*", "/SOUI/style/class", "/SOUI/themeStyle/style/class"})
      for (pugi::xpath_node x : doc.select_nodes(path)) own.insert(x.node().attribute("name").value());
    // Only layout types, LAYOUTGLOBAL included, have their tags checked against the window
    // classes; menus and definition files use other tags.
    const bool layout = id.rfind("LAYOUT", 0) == 0;
    // Held in a std::function so that the lambda can call itself through the captured reference.
    std::function<void(pugi::xml_node, bool)> walk = [&](pugi::xml_node n, bool in_definitions) {
      const std::string tag = n.name();
      const std::string where = id + " <" + tag + ">";
      // in_definitions tells whether an ancestor is a definition element; definitions also counts
      // this element and is what the children receive. A <skin> therefore has only the second set,
      // while an entry inside it has both.
      const bool definitions = in_definitions || tag == "skin" || tag == "style" || tag == "themeStyle" ||
                               tag == "color" || tag == "string" || tag == "objattr";
      // SOUI, root, template and include are structural tags, so no window factory is expected for
      // them.
      if (layout && !definitions && tag != "SOUI" && tag != "root" && tag != "template" && tag != "include") {
        EXPECT_TRUE(app_->FindFactory(U16(tag), SOUI::Window)) << where << ": no class makes this tag";
      }
      // This covers a font element's own face attribute; a face written inside a font attribute's
      // text is picked out further down.
      if (tag == "font" && n.attribute("face")) {
        EXPECT_TRUE(fonts.HasAlias(U16(n.attribute("face").value()))) << where;
      }
      for (pugi::xml_attribute a : n.attributes()) {
        const std::string_view name = a.name(), value = a.value();
        const std::string what = where + " " + a.name() + "=\"" + a.value() + "\"";
        if (value.empty() || own.count(std::string(value))) continue;
        // Counted in advance and taken back in the last branch, so an attribute without a rule,
        // such as a width, leaves the total unchanged.
        ++checked;
        // The two prefixes come before the attribute names, so a skin or class attribute holding
        // "@color/..." is looked up as a colour. GetColor receives the whole value, whereas the
        // string table is searched by what follows the eight characters of "@string/".
        if (value.rfind("@color/", 0) == 0) {
          EXPECT_TRUE(SOUI::SUiDef::Get().GetColor(U16(value))) << what;
        } else if (value.rfind("@string/", 0) == 0) {
          EXPECT_TRUE(SOUI::SUiDef::Get().GetUiDef()->NamedStrings().Find(U16(value.substr(8)))) << what;
        } else if (name == "class" && tag != "style") {
          EXPECT_TRUE(app_->GetStyle(U16(value))) << what;
        } else if (IsSkinAttribute(name)) {
          EXPECT_TRUE(app_->GetSkin(U16(value))) << what;
        } else if (name == "src" && tag == "icon") {
          // This must stand before the general src branch, which would treat the size suffix as
          // part of a resource name.
          EXPECT_TRUE(app_->LoadIcon2(U16(value))) << what;  // "NAME:size", as "ico"
        } else if (name == "src" || name == "menu") {
          EXPECT_TRUE(Has(value)) << what;
          // Only sources beneath a definition element, such as a skin's picture, have to decode as
          // images. Elsewhere a src may name something that is no image, such as an included
          // layout, and need only exist.
          if (in_definitions && tag != "string" && tag != "color" && tag != "skin" && tag != "style") {
            EXPECT_TRUE(app_->LoadImage2(U16(value))) << what << ": does not decode";
          }
        } else if (name == "ico" || name == "bigIcon" || name == "smallIcon") {
          EXPECT_TRUE(app_->LoadIcon2(U16(value))) << what;
        } else if (name == "font") {
          const std::string font(value);
          // Cuts the face out of the comma-separated text. For "face:Main,size:14", face is 0 and
          // end is 9, so 9 - 0 - 5 = 4 characters give "Main". For "size:14,face:Main" no comma
          // follows, and npos as the length takes the rest. A font without "face:" still counts as
          // checked.
          const size_t face = font.find("face:");
          if (face != std::string::npos) {
            const size_t end = font.find(',', face);
            const std::string f = font.substr(face + 5, end == std::string::npos ? end : end - face - 5);
            EXPECT_TRUE(fonts.HasAlias(U16(f))) << what;
          }
        } else {
          --checked;
        }
      }
      // Text and comment nodes are skipped; elements inherit the definition state.
      for (pugi::xml_node c : n.children())
        if (c.type() == pugi::node_element) walk(c, definitions);
    };
    walk(doc.document_element(), false);
  });
  // A floor against an empty pass: if documents went missing or stopped matching the rules, the
  // expectations above would simply not run.
  EXPECT_GT(checked, 200);
}

// Decodes the image entries of the bundles first, whether or not anything refers to them, and then
// measures the pictures that skins cut into cells.
TEST_F(WholeBundle, EveryImageDecodesAndDividesIntoItsStates) {
  for (const KitResourceBundle* b : Bundles()) {
    for (uint32_t i = 0; i < b->entry_count; ++i) {
      const KitResourceEntry& e = b->entries[i];
      if (!IsImageType(e.type)) continue;
      // The image is requested by its id, the way a reference would, rather than decoded from the
      // entry's bytes.
      EXPECT_TRUE(app_->LoadImage2(U16(std::string(e.type) + ":" + e.name))) << e.type << ":" << e.name;
    }
  }
  int skins = 0;
  ForEachDocument([&](const std::string& id, pugi::xml_document& doc) {
    // Selects the direct children of any skin element, at whatever depth it stands, that carry a
    // src; skins without a picture have nothing to measure.
    for (pugi::xpath_node x : doc.select_nodes("//skin/*[@src]")) {
      const pugi::xml_node skin = x.node();
      const std::string where = id + " skin " + skin.attribute("name").value();
      CAutoRefPtr<SOUI::IBitmap> image = app_->LoadImage2(U16(skin.attribute("src").value()));
      // Without an image the size checks would use a null pointer. The assertion leaves only this
      // callback, so the document's remaining skins are skipped and the next document is still
      // visited.
      ASSERT_TRUE(image) << where;
      ++skins;
      // A skin that declares no states has one, and any size divides by one. A declared count must
      // not be 0, since it is the divisor below.
      const int states = skin.attribute("states").as_int(1);
      if (std::string_view(skin.name()) == "scrollbar") {
        // Rail cells above thumb cells, one column per state.
        EXPECT_EQ(image->Width() % states, 0) << where;
        EXPECT_EQ(image->Height() % 2, 0) << where;
        continue;
      }
      const bool vertical = skin.attribute("vertical").as_bool();
      // States lie side by side unless the skin is vertical, when they are stacked. A vertical
      // picture 90 high with 3 states has cells of 30; at 91 one row is left over and the check
      // fails.
      EXPECT_EQ((vertical ? image->Height() : image->Width()) % states, 0) << where;
    }
  });
  EXPECT_GT(skins, 100);
}

// Every layout of both modules built headless at 100 and 150 %, with nothing the kit
// complains of; the pictures stay in the build folder to be looked at.
TEST_F(WholeBundle, EveryLayoutBuildsAndDrawsWithoutComplaint) {
  std::vector<std::string> complaints;
  // The sink turns the kit's messages into data the test can judge, stored in the local vector
  // above. The previous sink is kept so that it can be put back after the loops.
  SOUI::KitLogSink previous = SOUI::SetKitLogSink([&](const std::string& line) { complaints.push_back(line); });
  int drawn = 0;
  for (const KitResourceBundle* b : Bundles()) {
    for (uint32_t i = 0; i < b->entry_count; ++i) {
      const KitResourceEntry& e = b->entries[i];
      // The prefix takes in both LAYOUT and LAYOUTGLOBAL entries.
      if (std::string_view(e.type).rfind("LAYOUT", 0) != 0) continue;
      pugi::xml_document doc;
      ASSERT_TRUE(doc.load_buffer(e.data, e.size));
      pugi::xml_node root = doc.document_element();
      // Taken before root may move to a template's first child, so the later branches still see
      // "template". It is a view into doc and depends on doc staying alive.
      const std::string_view kind = root.name();
      if (kind.rfind("menu", 0) == 0) continue;  // menus build their items when they open
      // An item template is drawn by its row, a page inside a window of the content card's size.
      if (kind == "template") root = root.first_child();
      const std::string id = std::string(e.type) + ":" + e.name;
      // Collected in advance because the complaints are filtered only after the window is gone.
      std::vector<std::string> themed;
      for (pugi::xpath_node x : doc.select_nodes("/SOUI/themeStyle/style/class"))
        themed.push_back(x.node().attribute("name").value());
      for (int scale : {100, 150}) {
        // Emptied for each scale, so that a message is reported against the layout and scale that
        // caused it.
        complaints.clear();
        // A window's own skins and classes, as the window that shows the layout loads them.
        SOUI::LayoutResources own;
        // Loaded before the window is made, so that the layout's own names resolve while it
        // builds. It is declared ahead of host and stays in place until host has been destroyed.
        if (kind == "SOUI") own.Load(root);
        // Only a SOUI layout is opened by its id; the other kinds receive their content from
        // CreateChildren once the window exists.
        auto host = std::make_unique<SOUI::SHostWnd>(kind == "SOUI" ? U16(id) : SStringW());
        // Set before Create, so that the window is built at this scale from the start.
        host->SetScale(scale);
        // Pages take the content card's size; a window sized by its content gets a dialog's.
        const bool fixed = kind == "SOUI" && root.attribute("width").as_int(-1) > 0;
        // A SOUI root with width 600 is fixed and passes 0 by 0, leaving the size to the layout.
        // Without a width, as_int yields -1 and the window gets 400 by 240; the other kinds get
        // 760 by 545.
        ASSERT_TRUE(host->Create(nullptr, 0, 0,
                                 fixed            ? 0
                                 : kind == "SOUI" ? 400
                                                  : 760,
                                 fixed            ? 0
                                 : kind == "SOUI" ? 240
                                                  : 545))
            << id;
        if (kind == "include") {
          // A part's layout: the part builds the include root's children.
          ASSERT_TRUE(host->GetRoot()->CreateChildren(root)) << id;
        } else if (kind != "SOUI") {
          // CreateChildren builds what lies beneath the node it is given, so passing root itself
          // would leave root out. A copy under a temporary parent makes root a child, and doc
          // stays unchanged.
          pugi::xml_document wrap;
          wrap.append_child("wrap").append_copy(root);
          ASSERT_TRUE(host->GetRoot()->CreateChildren(wrap.document_element())) << id;
        }
        // SW_SHOWNA shows the window without activating it; this comes before the snapshot so that
        // a shown window is captured.
        sarnovel::platform::ShowWindow(host->GetHwnd(), sarnovel::platform::SW_SHOWNA);
        // A window sized by its content stays empty until its dialog fills and sizes it.
        SOUI::IBitmap* image = kit::test::Snapshot(*host);
        const bool content_sized = kind == "SOUI" && !fixed;
        // A missing picture is accepted only for a SOUI layout without a fixed width; for the
        // other kinds it means that nothing was drawn.
        EXPECT_TRUE(image || content_sized) << id;
        if (image) {
          // The scale is part of the name, so the two pictures of a layout do not overwrite each
          // other: "LAYOUT_page_junk_100.png" and "LAYOUT_page_junk_150.png".
          const std::string file = std::string(e.type) + "_" + e.name + "_" + std::to_string(scale) + ".png";
          EXPECT_TRUE(kit::test::WritePng(image, std::string(BUNDLE_SHOTS) + "/" + file)) << file;
        }
        // Destroyed before the complaints are read, so that messages logged while the window is
        // torn down count as well.
        host.reset();
        // A message is excused only if it holds a theme class's name in double quotes. The quotes
        // keep a class "btn" from excusing a message about "btn_strong".
        for (const std::string& line : complaints) {
          // Theme-bound classes of a layout's own are chosen by the dialog that shows it.
          if (std::any_of(themed.begin(), themed.end(),
                          [&](const std::string& c) { return line.find("\"" + c + "\"") != std::string::npos; }))
            continue;
          ADD_FAILURE() << id << " at " << scale << "%: " << line;
        }
        ++drawn;
      }
    }
  }
  SOUI::SetKitLogSink(previous);
  // Each layout counts once per scale, so passing takes at least 21 layouts (42 drawings).
  EXPECT_GT(drawn, 40);
}

// The caption's divider and shadows and the sidebar's edge take their colours from the
// program's named colours, not from colours written into the layout.
TEST_F(WholeBundle, TheMainWindowsDecorationTakesTheProgramsColourValues) {
  // Compares two documents: the main window's layout, which must refer to the colours, and the
  // program's colour values, which must define them.
  SOUI::SXmlDoc layout, colours;
  ASSERT_TRUE(app_->LoadXmlDocment(&layout, u"LAYOUT:XML_MAINWND"));
  ASSERT_TRUE(app_->LoadXmlDocment(&colours, u"values:sarnovel_color"));
  const struct {
    const char* window;
    const char* colour;
  } kDecoration[] = {
      {"shell_caption_divider", "caption_divider"},
      {"shell_caption_shadow_near", "caption_shadow_near"},
      {"shell_caption_shadow_mid", "caption_shadow_mid"},
      {"shell_caption_shadow_far", "caption_shadow_far"},
      {"shell_vline", "sidebar_line"},
      {"shell_vshadow", "sidebar_shadow"},
  };
  for (const auto& d : kDecoration) {
    SCOPED_TRACE(d.window);
    // find_node searches the whole tree and returns the first match, or a null node that the
    // assertion below catches. A node without a name attribute yields an empty text, not a null
    // pointer, so building the view is valid.
    const pugi::xml_node w = layout.root().find_node(
        [&](pugi::xml_node n) { return std::string_view(n.attribute("name").value()) == d.window; });
    ASSERT_TRUE(w);
    // The attribute must hold the reference itself: for "shell_vline" exactly
    // "@color/sidebar_line". A literal colour fails even if it looks the same.
    EXPECT_EQ(std::string(w.attribute("colorBkgnd").value()), std::string("@color/") + d.colour);
    // A colour's name is its element's tag, hence the search by tag directly under the root.
    EXPECT_TRUE(colours.root().child(d.colour)) << "the program's own value";
    // Compared as text, so a missing attribute or a value of "true" fails too.
    EXPECT_STREQ(w.attribute("msgTransparent").value(), "1");
  }
}

// Checks the named colours and strings against the kit's name limit; a name of exactly
// kMaxNameLength still fits.
TEST_F(WholeBundle, ColourAndStringNamesFitTheirTables) {
  for (const char16_t* id : {u"values:color", u"values:string", u"values:sarnovel_color", u"values:sarnovel_string"}) {
    SOUI::SXmlDoc doc;
    ASSERT_TRUE(app_->LoadXmlDocment(&doc, id)) << U8(id);
    int names = 0;
    for (pugi::xml_node n : doc.root().children()) {
      // Comments and text are passed over, so that names counts definitions only and a document
      // holding nothing but comments fails the last check.
      if (n.type() != pugi::node_element) continue;
      ++names;
      // The length is that of NodeName16's result, not the byte count of n.name(), which serves
      // only for the message.
      EXPECT_LE(SOUI::NodeName16(n).size(), SOUI::kMaxNameLength) << U8(id) << " " << n.name();
    }
    EXPECT_GT(names, 0) << U8(id);
  }
}

// The defined symbols a shared object exports, read from its dynamic symbol table.
std::set<std::string> ExportedSymbols(const char* path) {
  // Reads the file's bytes without loading the module, so none of its code runs. A file that
  // cannot be opened or mapped gives an empty set, which the caller's comparison reports as a
  // difference.
  std::set<std::string> out;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st {};
  fstat(fd, &st);
  void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after its descriptor is closed, so the failure path below has no
  // descriptor left to release.
  close(fd);
  if (map == MAP_FAILED) return out;
  const auto* base = static_cast<const unsigned char*>(map);
  // The headers are read in place as 64-bit ELF structures in the machine's own byte order; the
  // path must name such a file, for the identification bytes are not examined.
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_DYNSYM) continue;
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sh[i].sh_offset);
    // A symbol table's sh_link is the index of the section holding its names, and each st_name is
    // an offset into that section.
    const char* names = reinterpret_cast<const char*>(base + sh[sh[i].sh_link].sh_offset);
    // The entry count comes from the section's size: an Elf64_Sym takes 24 bytes, so 240 bytes
    // hold 10 symbols.
    for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k) {
      const int bind = ELF64_ST_BIND(syms[k].st_info);
      // SHN_UNDEF marks a symbol the module imports, and local symbols are invisible to others;
      // both are left out. An st_name of 0 means no name, as in the table's reserved first entry.
      if (syms[k].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK) && syms[k].st_name) {
        // The name is copied into a std::string, so the set remains usable after the mapping is
        // removed.
        out.insert(names + syms[k].st_name);
      }
    }
  }
  munmap(map, static_cast<size_t>(st.st_size));
  return out;
}

// Reads the export table from the file first, then loads the module and checks that a provider
// made from it finds a known layout.
TEST(MakerModule, ExportsOnlyItsBundle) {
  // Set equality works both ways: an additional export fails as surely as a missing bundle symbol.
  EXPECT_EQ(ExportedSymbols(ZTBLL_MODULE), std::set<std::string>{kKitResourceSymbol});
  void* module = MakerModule();
  ASSERT_TRUE(module) << dlerror();
  auto provider = CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
  ASSERT_TRUE(provider->Init(static_cast<SOUI::HINSTANCE>(module)));
  EXPECT_TRUE(provider->HasResource(u"LAYOUT", u"dlg_tip_common"));
  // Takes the file name after the last slash: "lib/ZtBLL.dll" has it at 3, so the name starts at
  // 4. Without a slash, npos + 1 is 0 and the whole text is compared. Letter case counts.
  EXPECT_EQ(std::string(ZTBLL_MODULE).substr(std::string(ZTBLL_MODULE).rfind('/') + 1), "ZtBLL.dll");
}

}  // namespace
}  // namespace sarnovel::shell
