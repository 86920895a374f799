// The widgets code finds by name: each present in its layout with the tag code expects.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/kit_string.h"
#include "kit/res/res_provider.h"

// Declared at global scope, outside sarnovel::shell, because that is where the bundle function
// lives; inside the namespace this would name a different function.
const KitResourceBundle* brevalo_ui_bundle();

namespace sarnovel::shell {
namespace {

// One row stands for one lookup. The last field narrows the search to the subtree below the named
// element; when it is null the whole layout is searched and the first widget with the name is
// taken.
struct LayoutWidget {
  const char* layout;  // "TYPE:name"
  const char* name;    // the widget's name
  const char* tag;     // its element tag (case ignored, as the kit does)
  const char* inside;  // the name of an element holding it, or null
};

// Rows are independent, since the layout is loaded afresh for each, so their order has no effect.
// A widget may have two rows: content_host is listed once for being anywhere in XML_MAINWND and
// once for being inside content_card. When code starts to look up another widget by name, or a
// layout renames one, the table has to follow.
constexpr LayoutWidget kLayoutWidgets[] = {
    {"LAYOUT:page_junk", "page_junk", "window", nullptr},
    {"LAYOUT:page_junk", "button_scan", "button", nullptr},
    {"LAYOUT:state_scanning_junk", "state_scanning_junk", "window", nullptr},
    {"LAYOUT:state_scanning_junk", "scan_phase", "text", "state_scanning_junk"},
    {"LAYOUT:state_scanning_junk", "scan_directory", "text", "state_scanning_junk"},
    {"LAYOUT:state_scanning_junk", "scan_current_file", "text", "state_scanning_junk"},
    {"LAYOUT:state_scanning_junk", "scan_found_size", "text", "state_scanning_junk"},
    {"LAYOUT:state_scanning_junk", "button_stop", "button", nullptr},
    {"LAYOUT:state_scanning_large", "state_scanning_large", "window", nullptr},
    {"LAYOUT:state_scanning_large", "scan_phase", "text", "state_scanning_large"},
    {"LAYOUT:state_scanning_large", "scan_directory", "text", "state_scanning_large"},
    {"LAYOUT:state_scanning_large", "scan_current_file", "text", "state_scanning_large"},
    {"LAYOUT:state_scanning_large", "scan_found_size", "text", "state_scanning_large"},
    {"LAYOUT:state_scanning_large", "button_stop", "button", nullptr},
    {"LAYOUT:state_scanning_duplicate", "state_scanning_duplicate", "window", nullptr},
    {"LAYOUT:state_scanning_duplicate", "scan_phase", "text", "state_scanning_duplicate"},
    {"LAYOUT:state_scanning_duplicate", "scan_directory", "text", "state_scanning_duplicate"},
    {"LAYOUT:state_scanning_duplicate", "scan_current_file", "text", "state_scanning_duplicate"},
    {"LAYOUT:state_scanning_duplicate", "scan_found_size", "text", "state_scanning_duplicate"},
    {"LAYOUT:state_scanning_duplicate", "button_stop", "button", nullptr},
    {"LAYOUT:state_scanning_virus", "state_scanning_virus", "window", nullptr},
    {"LAYOUT:state_scanning_virus", "scan_phase", "text", "state_scanning_virus"},
    {"LAYOUT:state_scanning_virus", "scan_directory", "text", "state_scanning_virus"},
    {"LAYOUT:state_scanning_virus", "scan_current_file", "text", "state_scanning_virus"},
    {"LAYOUT:state_scanning_virus", "scan_found_size", "text", "state_scanning_virus"},
    {"LAYOUT:state_scanning_virus", "button_stop", "button", nullptr},
    {"LAYOUT:state_generate_report", "state_generate_report", "window", nullptr},
    {"LAYOUT:state_generate_report", "scan_phase", "text", nullptr},
    {"LAYOUT:state_generate_report", "scan_found_size", "text", nullptr},
    {"LAYOUT:state_generate_report", "button_stop", "button", nullptr},
    {"LAYOUT:state_cleaning", "state_cleaning", "window", nullptr},
    {"LAYOUT:state_cleaning", "clean_progress_track", "window", "state_cleaning"},
    {"LAYOUT:state_cleaning", "clean_progress_fill", "window", "state_cleaning"},
    {"LAYOUT:state_cleaning", "clean_phase", "text", nullptr},
    {"LAYOUT:state_cleaning", "clean_current_file", "text", nullptr},
    {"LAYOUT:state_cleaning", "clean_found_size", "text", nullptr},
    {"LAYOUT:state_cleaning", "button_stop", "button", nullptr},
    {"LAYOUT:report_tree_item", "report_row_check", "report_check_hit", nullptr},
    {"LAYOUT:report_tree_item", "report_check_icon", "report_check_glyph", "report_row_check"},
    {"LAYOUT:report_tree_item", "report_row_icon", "img", nullptr},
    {"LAYOUT:report_tree_item", "report_row_name", "text", nullptr},
    {"LAYOUT:report_tree_item", "report_row_path", "text", nullptr},
    {"LAYOUT:report_tree_item", "report_row_size", "text", nullptr},
    {"LAYOUT:REPORT_LIST_ITEM", "report_row_check", "report_check_hit", nullptr},
    {"LAYOUT:REPORT_LIST_ITEM", "report_check_icon", "report_check_glyph", "report_row_check"},
    {"LAYOUT:REPORT_LIST_ITEM", "report_row_icon", "img", nullptr},
    {"LAYOUT:REPORT_LIST_ITEM", "report_row_name", "text", nullptr},
    {"LAYOUT:REPORT_LIST_ITEM", "report_row_path", "text", nullptr},
    {"LAYOUT:REPORT_LIST_ITEM", "report_row_size", "text", nullptr},
    {"LAYOUT:REPORT_LIST_ITEM", "report_row_detail", "text", nullptr},
    {"LAYOUT:report_large_item", "report_row_check", "report_check_hit", nullptr},
    {"LAYOUT:report_large_item", "report_check_icon", "report_check_glyph", "report_row_check"},
    {"LAYOUT:report_large_item", "report_row_icon", "img", nullptr},
    {"LAYOUT:report_large_item", "report_row_name", "text", nullptr},
    {"LAYOUT:report_large_item", "report_row_path", "text", nullptr},
    {"LAYOUT:report_large_item", "report_row_size", "text", nullptr},
    {"LAYOUT:report_virus_item", "report_row_check", "report_check_hit", nullptr},
    {"LAYOUT:report_virus_item", "report_check_icon", "report_check_glyph", "report_row_check"},
    {"LAYOUT:report_virus_item", "report_row_name", "text", nullptr},
    {"LAYOUT:report_virus_item", "report_row_path", "text", nullptr},
    {"LAYOUT:report_virus_item", "report_row_detail", "text", nullptr},
    {"LAYOUT:report_duplicate_group_item", "report_row_check", "report_check_hit", nullptr},
    {"LAYOUT:report_duplicate_group_item", "report_check_icon", "report_check_glyph", "report_row_check"},
    {"LAYOUT:report_duplicate_group_item", "report_row_icon", "img", nullptr},
    {"LAYOUT:report_duplicate_group_item", "report_row_name", "text", nullptr},
    {"LAYOUT:report_duplicate_group_item", "report_row_path", "text", nullptr},
    {"LAYOUT:report_duplicate_member_item", "report_row_check", "report_check_hit", nullptr},
    {"LAYOUT:report_duplicate_member_item", "report_check_icon", "report_check_glyph", "report_row_check"},
    {"LAYOUT:report_duplicate_member_item", "report_row_name", "text", nullptr},
    {"LAYOUT:report_duplicate_member_item", "report_row_path", "text", nullptr},
    {"LAYOUT:report_duplicate_member_item", "report_row_size", "text", nullptr},
    {"LAYOUT:report_tree_item", "report_tree_expand", "report_tree_toggle", nullptr},
    {"LAYOUT:report_tree_item", "report_row_text", "window", nullptr},
    {"LAYOUT:report_virus_item", "report_row_action", "report_check_hit", nullptr},
    {"LAYOUT:sort_popup", "sort_size", "button", nullptr},
    {"LAYOUT:sort_popup", "sort_name", "button", nullptr},
    {"LAYOUT:sort_popup", "sort_ascending", "button", nullptr},
    {"LAYOUT:sort_popup", "sort_descending", "button", nullptr},
    {"LAYOUTGLOBAL:XML_WKEDLG", "btn_close", "button", nullptr},
    {"LAYOUTGLOBAL:dlg_tip", "btn_close", "imgbtn", nullptr},
    {"LAYOUT:XML_MAINWND", "sarnovel_content_root", "window", nullptr},
    {"LAYOUT:XML_MAINWND", "shell_caption_surface", "window", nullptr},
    {"LAYOUT:XML_MAINWND", "part_caption", "part", nullptr},
    {"LAYOUT:XML_MAINWND", "part_bottom", "part", nullptr},
    {"LAYOUT:XML_MAINWND", "tray_ui", "shellnotifyicon", nullptr},
    {"LAYOUT:XML_MAINWND", "content_card", "window", nullptr},
    {"LAYOUT:XML_MAINWND", "content_host", "window", nullptr},
    {"LAYOUT:XML_MAINWND", "shell_report_footer", "window", nullptr},
    {"LAYOUT:XML_MAINWND", "status_message", "text", nullptr},
    {"LAYOUT:XML_MAINWND", "report_result_motion", "result_motion", nullptr},
    {"LAYOUT:XML_MAINWND", "button_rescan", "button", nullptr},
    {"LAYOUT:XML_MAINWND", "button_clean", "button", nullptr},
    {"LAYOUT:XML_MAINWND", "nav_junk", "imgbtn", "sarnovel_content_root"},
    {"LAYOUT:XML_MAINWND", "nav_junk_marker", "window", "sarnovel_content_root"},
    {"LAYOUT:XML_MAINWND", "nav_large", "imgbtn", "sarnovel_content_root"},
    {"LAYOUT:XML_MAINWND", "nav_large_marker", "window", "sarnovel_content_root"},
    {"LAYOUT:XML_MAINWND", "nav_duplicate", "imgbtn", "sarnovel_content_root"},
    {"LAYOUT:XML_MAINWND", "nav_duplicate_marker", "window", "sarnovel_content_root"},
    {"LAYOUT:XML_MAINWND", "nav_virus", "imgbtn", "sarnovel_content_root"},
    {"LAYOUT:XML_MAINWND", "nav_virus_marker", "window", "sarnovel_content_root"},
    {"LAYOUT:XML_MAINWND", "content_host", "window", "content_card"},
    {"LAYOUT:part_main_caption_ovs_dark", "text_title", "text", nullptr},
    {"LAYOUT:part_main_caption_ovs_dark", "btn_menu", "imgbtn", "caption_operate"},
    {"LAYOUT:part_main_caption_ovs_dark", "btn_min", "imgbtn", "caption_operate"},
    {"LAYOUT:part_main_caption_ovs_dark", "btn_max", "imgbtn", "caption_operate"},
    {"LAYOUT:part_main_caption_ovs_dark", "btn_restore", "imgbtn", "caption_operate"},
    {"LAYOUT:part_main_caption_ovs_dark", "btn_close", "imgbtn", "caption_operate"},
    {"LAYOUTGLOBAL:part_main_bottom", "btn_web", "imgbtn", nullptr},
    {"LAYOUTGLOBAL:part_main_bottom_ovs", "btn_web", "button", nullptr},
    {"LAYOUT:report_junk", "report_junk_tree", "listview", nullptr},
    {"LAYOUT:report_large", "report_large_list", "listview", "large_list_pane"},
    {"LAYOUT:report_large", "combo_report_sort", "combobox", "large_report_toolbar"},
    {"LAYOUT:report_large", "report_select_all", "report_check_hit", "large_report_toolbar"},
    {"LAYOUT:report_large", "report_check_icon", "report_check_glyph", "report_select_all"},
    {"LAYOUT:report_duplicate", "report_duplicate_tree", "treeview", "duplicate_body"},
    {"LAYOUT:report_duplicate", "report_duplicate_members", "listview", "duplicate_body"},
    {"LAYOUT:report_duplicate", "duplicate_preview_image", "img", "duplicate_body"},
    {"LAYOUT:report_virus", "report_virus_list", "listview", nullptr},
    {"LAYOUT:page_virus", "virus_db_progress", "progress", nullptr},
    {"LAYOUT:page_virus", "button_check_engine", "button", nullptr},
    {"LAYOUT:page_virus", "button_scan", "button", nullptr},
    {"LAYOUT:page_large", "start_add_folder", "button", nullptr},
    {"LAYOUT:page_large", "start_clear", "button", nullptr},
    {"LAYOUT:state_found_nothing", "found_nothing_text", "text", nullptr},
    {"LAYOUT:state_found_nothing", "button_rescan", "button", nullptr},
    {"LAYOUT:state_clean_complete", "clean_result_motion", "result_motion", nullptr},
    {"LAYOUT:state_clean_complete", "button_done", "button", nullptr},
};

// Comparing the sizes first is what allows the three-iterator std::equal, which would otherwise
// read past the end of a shorter second text. So "img" and "imgbtn" differ by length alone, while
// "ImgBtn" and "imgbtn" go through the letter comparison and match.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts are needed because tolower is undefined for negative values other than EOF,
           // which a plain char can hold for bytes above 127.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Searches the descendants of `from` depth first and returns the first match, or a null node,
// which tests as false. The start node itself is not looked at, so callers that accept it must
// compare its name themselves. Names are compared with their case, unlike tags.
pugi::xml_node Named(pugi::xml_node from, std::string_view name) {
  return from.find_node([&](pugi::xml_node n) { return n.attribute("name").value() == name; });
}

// The shipped layout `id` ("LAYOUT:name") as the program's bundle holds it, into `doc`.
::testing::AssertionResult LoadShippedLayout(std::string_view id, pugi::xml_document* doc) {
  // A provider is made for each call, so no test depends on what an earlier one loaded. Each step
  // that can fail has its own message, which tells a missing layout from one that is present but
  // is not well-formed XML.
  auto program = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
  if (!program->Init(brevalo_ui_bundle())) return ::testing::AssertionFailure() << "the bundle does not open";
  SOUI::SStringW type, name;
  // Separates an id such as "LAYOUT:page_junk" into the type and the name under which the provider
  // looks up the bytes.
  if (!SOUI::SplitResId(SOUI::U16(id), &type, &name)) return ::testing::AssertionFailure() << id << " is no id";
  std::string bytes;
  if (!program->GetRawBuffer(type, name, &bytes)) return ::testing::AssertionFailure() << id << " is missing";
  // load_buffer makes its own copy of the bytes, so the document stays valid after the local
  // string is gone.
  if (!doc->load_buffer(bytes.data(), bytes.size())) return ::testing::AssertionFailure() << id << " does not parse";
  return ::testing::AssertionSuccess();
}

// Works in two steps: find the holding element, then the widget below it. For the
// report_check_icon row of report_large, the scope becomes report_select_all, and a glyph
// elsewhere in that layout would not satisfy the row. A missing layout, holder or widget ends the
// test at that row, while a wrong tag is recorded and the loop goes on.
TEST(LayoutWidgets, EachWidgetCodeLooksUpIsInItsLayoutWithItsTag) {
  for (const LayoutWidget& w : kLayoutWidgets) {
    pugi::xml_document doc;
    ASSERT_TRUE(LoadShippedLayout(w.layout, &doc));
    // The layout's own root may carry the name too (a page names itself).
    const pugi::xml_node root = doc.document_element();
    // Without a holder the scope stays the root, which makes the whole layout the search area.
    pugi::xml_node scope = root;
    if (w.inside) {
      // The root is compared first because Named skips the node it starts from; a holder that is
      // the root itself would otherwise count as missing.
      scope = root.attribute("name").value() == std::string_view(w.inside) ? root : Named(root, w.inside);
      ASSERT_TRUE(scope) << w.layout << ": no \"" << w.inside << "\"";
    }
    // The scope is tested before its descendants for the same reason, which lets rows name the
    // layout's root as the widget.
    const pugi::xml_node widget =
        scope.attribute("name").value() == std::string_view(w.name) ? scope : Named(scope, w.name);
    ASSERT_TRUE(widget) << w.layout << ": no \"" << w.name << "\"" << (w.inside ? " inside " : "")
                        << (w.inside ? w.inside : "");
    // The tag counts as much as the name, since code asks for a widget of a certain class: the
    // main window looks up part_caption as an SCtrlPart, so that row expects the tag "part".
    EXPECT_TRUE(EqualsNoCase(widget.name(), w.tag))
        << w.layout << " \"" << w.name << "\" is a <" << widget.name() << ">, code expects <" << w.tag << ">";
  }
}

// Width and height of a "pos" of four parts whose last two are sizes ("@w,@h"); {-1, -1} else.
std::pair<int, int> SizeOfPos(std::string_view pos) {
  // Splits at the commas and keeps empty parts, so the number of parts is always the number of
  // commas plus one. For "10,20,@80,@60" the parts are "10", "20", "@80" and "@60", and the result
  // is {80, 60}.
  std::vector<std::string> parts;
  std::string part;
  for (char c : pos) {
    if (c == ',') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // The last part has no comma after it, so the loop leaves it in `part`. An empty text therefore
  // gives one empty part and ends as {-1, -1}.
  parts.push_back(part);
  // Both of the last two parts must be sizes: "48,2,-152,@44" has a fixed height only and gives
  // {-1, -1}.
  if (parts.size() != 4 || !parts[2].starts_with('@') || !parts[3].starts_with('@')) return {-1, -1};
  // Drops the '@' before converting. stoi needs a number to follow it and throws when there is
  // none.
  return {std::stoi(parts[2].substr(1)), std::stoi(parts[3].substr(1))};
}

// Every animated picture of the shipped layouts, by layout, name and size: one spinner on the
// report-building page and a smaller one on the cleaning page, the scan motion on each
// scanning page, and the result pictures, of which only the report footer shows the report's.
TEST(LayoutWidgets, TheMotionsAreWhereTheirLayoutsPutThemAtTheirSizes) {
  // Each text is built the same way as the rows below: layout id, tag, widget name, size, and the
  // footer suffix where it applies. Since whole sets are compared, an animated picture added to
  // any layout fails the test just as a removed, renamed or resized one does.
  const std::set<std::string> expected = {
      "LAYOUT:state_generate_report scan_wait report_wait 80x80",
      "LAYOUT:state_cleaning scan_wait clean_wait 20x20",
      "LAYOUT:state_scanning_junk scan_motion scan_motion 184x184",
      "LAYOUT:state_scanning_large scan_motion scan_motion 184x184",
      "LAYOUT:state_scanning_duplicate scan_motion scan_motion 184x184",
      "LAYOUT:state_scanning_virus scan_motion scan_motion 184x184",
      "LAYOUT:XML_MAINWND result_motion report_result_motion 52x52 in shell_report_footer",
      "LAYOUT:state_clean_complete result_motion clean_result_motion 120x120",
      "LAYOUT:state_found_nothing result_motion empty_result_motion 128x128",
  };
  const KitResourceBundle* bundle = brevalo_ui_bundle();
  std::set<std::string> found;
  // Walks the bundle's entries directly rather than loading known ids, so that pictures in layouts
  // this test does not name are found too.
  for (uint32_t i = 0; i < bundle->entry_count; ++i) {
    const KitResourceEntry& e = bundle->entries[i];
    // The prefix takes in both resource types used for layouts here, LAYOUT and LAYOUTGLOBAL.
    if (!std::string_view(e.type).starts_with("LAYOUT")) continue;
    pugi::xml_document doc;
    // An entry that does not parse is passed over without a message; if it is one of the expected
    // layouts, its row is then absent and the final comparison fails.
    if (!doc.load_buffer(e.data, e.size)) continue;
    // The expression selects the elements at every depth, the root included.
    for (const pugi::xpath_node& n : doc.select_nodes("//*")) {
      const pugi::xml_node node = n.node();
      const std::string tag = node.name();
      // The filter ignores case, but the row keeps the tag as the layout spells it, so a tag
      // written with other capitals is found and then differs from the expected text.
      if (!EqualsNoCase(tag, "scan_wait") && !EqualsNoCase(tag, "scan_motion") && !EqualsNoCase(tag, "result_motion"))
        continue;
      // A picture whose pos does not end in two sizes appears as "-1x-1", which matches no
      // expected row.
      const auto [w, h] = SizeOfPos(node.attribute("pos").value());
      std::string row = std::string(e.type) + ":" + e.name + " " + tag + " " + node.attribute("name").value() + " " +
                        std::to_string(w) + "x" + std::to_string(h);
      // Looks at the direct parent only. The suffix is part of the row, so moving the report's
      // picture out of the footer, or into a box nested within it, changes the text and fails the
      // test.
      if (std::string_view(node.parent().attribute("name").value()) == "shell_report_footer")
        row += " in shell_report_footer";
      // Rows that are equal in every part merge into one, as the set keeps a single copy.
      found.insert(row);
    }
  }
  EXPECT_EQ(found, expected);
}

// Values the layouts must carry as written: the footer's rescan button, the duplicate member
// row's columns (an unnamed box is named by the widget it holds), the mask's corners, the tip
// dialog's warning icon in its two themes that show one, the toast's one bordered frame on its
// root around a box kept off it by a margin, and the floating ball's menu's icon and text
// places. An empty value: the attribute is absent.
TEST(LayoutWidgets, PlacesAndAttributesTheProgramShipsAsWritten) {
  // One attribute of one element. The first character of `name` selects how the element is found:
  // '/' for an XPath, '^' for the parent of a named widget, anything else for the widget itself.
  struct Value {
    const char* layout;
    const char* name;  // "^name": the element holding the named one; "/…": an XPath
    const char* attribute;
    const char* value;
  };
  // Values are compared as text and not as numbers, so "-0" and "0" would differ. The positions
  // also depend on each other: button_rescan runs from -410 to -182 and button_clean from -170 to
  // -20, which leaves 12 between them. In the duplicate member row, the name's box ends at -152
  // and the size starts at -140, again 12 apart. Change such a pair together.
  const Value values[] = {
      {"LAYOUT:XML_MAINWND", "button_rescan", "pos", "-410,10,-182,-10"},
      {"LAYOUT:XML_MAINWND", "button_clean", "pos", "-170,10,-20,-10"},
      {"LAYOUT:report_duplicate_member_item", "^report_row_name", "pos", "48,2,-152,@44"},
      {"LAYOUT:report_duplicate_member_item", "report_row_size", "pos", "-140,13,-20,-13"},
      {"LAYOUT:report_junk", "report_junk_tree", "pos", "10,0,-10,-0"},
      {"LAYOUTGLOBAL:dlg_mask", "bg_mask", "round", "14,14"},
      {"LAYOUTGLOBAL:dlg_tip", "/SOUI/themeStyle/style[@theme='qev']/class[@name='tipcl_icon']", "pos",
       "24,24,@24,@24"},
      {"LAYOUTGLOBAL:dlg_tip", "/SOUI/themeStyle/style[@theme='qev']/class[@name='tipcl_icon']", "skin",
       "skin_icon_warning_qev"},
      {"LAYOUTGLOBAL:dlg_tip", "/SOUI/themeStyle/style[@theme='selvan']/class[@name='tipcl_icon']", "pos",
       "24,24,@24,@24"},
      {"LAYOUTGLOBAL:dlg_tip", "/SOUI/themeStyle/style[@theme='selvan']/class[@name='tipcl_icon']", "skin",
       "skin_icon_warning_selvan"},
      {"LAYOUTGLOBAL:dlg_toast", "/SOUI/skin/colorrect[@name='tsd_bg']", "normal", "#333333"},
      {"LAYOUTGLOBAL:dlg_toast", "/SOUI/skin/colorrect[@name='tsd_bg']", "border", "#666666"},
      {"LAYOUTGLOBAL:dlg_toast", "/SOUI/skin/colorrect[@name='tsd_bg']", "borderWidth", "1"},
      {"LAYOUTGLOBAL:dlg_toast", "/SOUI/skin/colorrect[@name='tsd_bg']", "radius", "4"},
      {"LAYOUTGLOBAL:dlg_toast", "/SOUI/root", "skin", "tsd_bg"},
      {"LAYOUTGLOBAL:dlg_toast", "/SOUI/root", "padding", "1,1,1,1"},
      {"LAYOUTGLOBAL:dlg_toast", "/SOUI/root/window", "margin", "16,10,16,10"},
      {"LAYOUTGLOBAL:dlg_toast", "/SOUI/root/window", "padding", ""},
      {"LAYOUTGLOBAL:dlg_toast", "/SOUI/root/window", "skin", ""},
      {"SMENUEX:XML_MENU_PAGE", "/menuRoot", "iconPos", "8"},
      {"SMENUEX:XML_MENU_PAGE", "/menuRoot", "iconMargin", "4"},
      {"SMENUEX:XML_MENU_PAGE", "/menuRoot", "textMargin", "8"},
      {"SMENUEX:XML_MENU_PAGE", "/menuRoot", "textOffset", "16"},
  };
  for (const Value& v : values) {
    pugi::xml_document doc;
    ASSERT_TRUE(LoadShippedLayout(v.layout, &doc));
    pugi::xml_node node;
    // An XPath reaches what a name search cannot: elements without a name, and the document
    // element itself, such as menuRoot, which Named would skip.
    if (v.name[0] == '/') {
      const pugi::xpath_node_set found = doc.select_nodes(v.name);
      // Exactly one match is required. With two styles of the same theme and class, checking only
      // the first could pass while the other held a different value.
      ASSERT_EQ(found.size(), 1u) << v.layout << ": " << v.name;
      node = found.first().node();
    } else {
      // The mark is not part of the name, so the search starts one character later. For
      // "^report_row_name" it finds report_row_name and then steps up to the box around it, whose
      // pos is the one compared.
      const bool holder = v.name[0] == '^';
      node = Named(doc.document_element(), v.name + (holder ? 1 : 0));
      // Checked before stepping to the parent, so that a missing widget is reported by its name
      // instead of as a wrong attribute value.
      ASSERT_TRUE(node) << v.layout << ": no \"" << v.name << "\"";
      if (holder) node = node.parent();
    }
    // pugixml returns an empty text for an attribute that does not exist, which is how an empty
    // expected value checks for absence. The string_view makes this a comparison of characters and
    // not of pointers.
    EXPECT_EQ(std::string_view(node.attribute(v.attribute).value()), v.value)
        << v.layout << " \"" << v.name << "\" " << v.attribute;
  }
  // The toast's frame is drawn by the root alone: the layout defines no other skin.
  pugi::xml_document toast;
  ASSERT_TRUE(LoadShippedLayout("LAYOUTGLOBAL:dlg_toast", &toast));
  // The loop above has already found tsd_bg under the same element, so a count of one means that
  // no further skin stands beside it.
  EXPECT_EQ(toast.select_nodes("/SOUI/skin/*").size(), 1u);
}

// Every report page has its select all, the check glyph inside.
TEST(LayoutWidgets, EveryReportPageHasItsSelectAll) {
  // The widget table has the select all of report_large alone; this test asks the same of the four
  // report pages, and the first page without one ends it.
  for (const char* page :
       {"LAYOUT:report_junk", "LAYOUT:report_large", "LAYOUT:report_duplicate", "LAYOUT:report_virus"}) {
    pugi::xml_document doc;
    ASSERT_TRUE(LoadShippedLayout(page, &doc));
    const pugi::xml_node all = Named(doc.document_element(), "report_select_all");
    ASSERT_TRUE(all) << page << " has no select all";
    EXPECT_TRUE(EqualsNoCase(all.name(), "report_check_hit")) << page;
    // The search starts at the select all and not at the page, so a check glyph belonging to
    // something else on the page does not count.
    const pugi::xml_node glyph = Named(all, "report_check_icon");
    // A missing glyph and a glyph with the wrong tag fail the same expectation; the page name in
    // the message tells where.
    EXPECT_TRUE(glyph && EqualsNoCase(glyph.name(), "report_check_glyph")) << page;
  }
}

}  // namespace
}  // namespace sarnovel::shell
