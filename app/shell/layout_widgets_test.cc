// The widgets code finds by name: each present in its layout with the tag code expects.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <string>

#include "kit/core/kit_string.h"
#include "kit/res/res_provider.h"

const KitResourceBundle* brevalo_ui_bundle();

namespace sarnovel::shell {
namespace {

struct LayoutWidget {
  const char* layout;   // "TYPE:name"
  const char* name;     // the widget's name
  const char* tag;      // its element tag (case ignored, as the kit does)
  const char* inside;   // the name of an element holding it, or null
  const char* pending;  // the page that brings the layout, while it has not landed; else null
};

// Rows marked pending are checked once their layout is in the bundle and reported as pending
// until then; clear the mark when the page lands.
constexpr LayoutWidget kLayoutWidgets[] = {
    {"LAYOUT:page_junk", "page_junk", "window", nullptr, nullptr},
    {"LAYOUT:page_junk", "button_scan", "button", nullptr, nullptr},
    {"LAYOUT:state_scanning_junk", "state_scanning_junk", "window", nullptr, nullptr},
    {"LAYOUT:state_scanning_junk", "scan_phase", "text", "state_scanning_junk", nullptr},
    {"LAYOUT:state_scanning_junk", "scan_directory", "text", "state_scanning_junk", nullptr},
    {"LAYOUT:state_scanning_junk", "scan_current_file", "text", "state_scanning_junk", nullptr},
    {"LAYOUT:state_scanning_junk", "scan_found_size", "text", "state_scanning_junk", nullptr},
    {"LAYOUT:state_scanning_junk", "button_stop", "button", nullptr, nullptr},
    {"LAYOUT:state_scanning_large", "state_scanning_large", "window", nullptr, nullptr},
    {"LAYOUT:state_scanning_large", "scan_phase", "text", "state_scanning_large", nullptr},
    {"LAYOUT:state_scanning_large", "scan_directory", "text", "state_scanning_large", nullptr},
    {"LAYOUT:state_scanning_large", "scan_current_file", "text", "state_scanning_large", nullptr},
    {"LAYOUT:state_scanning_large", "scan_found_size", "text", "state_scanning_large", nullptr},
    {"LAYOUT:state_scanning_large", "button_stop", "button", nullptr, nullptr},
    {"LAYOUT:state_scanning_duplicate", "state_scanning_duplicate", "window", nullptr, nullptr},
    {"LAYOUT:state_scanning_duplicate", "scan_phase", "text", "state_scanning_duplicate", nullptr},
    {"LAYOUT:state_scanning_duplicate", "scan_directory", "text", "state_scanning_duplicate", nullptr},
    {"LAYOUT:state_scanning_duplicate", "scan_current_file", "text", "state_scanning_duplicate", nullptr},
    {"LAYOUT:state_scanning_duplicate", "scan_found_size", "text", "state_scanning_duplicate", nullptr},
    {"LAYOUT:state_scanning_duplicate", "button_stop", "button", nullptr, nullptr},
    {"LAYOUT:state_scanning_virus", "state_scanning_virus", "window", nullptr, nullptr},
    {"LAYOUT:state_scanning_virus", "scan_phase", "text", "state_scanning_virus", nullptr},
    {"LAYOUT:state_scanning_virus", "scan_directory", "text", "state_scanning_virus", nullptr},
    {"LAYOUT:state_scanning_virus", "scan_current_file", "text", "state_scanning_virus", nullptr},
    {"LAYOUT:state_scanning_virus", "scan_found_size", "text", "state_scanning_virus", nullptr},
    {"LAYOUT:state_scanning_virus", "button_stop", "button", nullptr, nullptr},
    {"LAYOUT:state_generate_report", "state_generate_report", "window", nullptr, nullptr},
    {"LAYOUT:state_generate_report", "scan_phase", "text", nullptr, nullptr},
    {"LAYOUT:state_generate_report", "scan_found_size", "text", nullptr, nullptr},
    {"LAYOUT:state_generate_report", "button_stop", "button", nullptr, nullptr},
    {"LAYOUT:state_cleaning", "state_cleaning", "window", nullptr, nullptr},
    {"LAYOUT:state_cleaning", "clean_progress_track", "window", "state_cleaning", nullptr},
    {"LAYOUT:state_cleaning", "clean_progress_fill", "window", "state_cleaning", nullptr},
    {"LAYOUT:state_cleaning", "clean_phase", "text", nullptr, nullptr},
    {"LAYOUT:state_cleaning", "clean_current_file", "text", nullptr, nullptr},
    {"LAYOUT:state_cleaning", "clean_found_size", "text", nullptr, nullptr},
    {"LAYOUT:state_cleaning", "button_stop", "button", nullptr, nullptr},
    {"LAYOUT:report_tree_item", "report_row_check", "report_check_hit", nullptr, nullptr},
    {"LAYOUT:report_tree_item", "report_check_icon", "report_check_glyph", "report_row_check", nullptr},
    {"LAYOUT:report_tree_item", "report_row_icon", "img", nullptr, nullptr},
    {"LAYOUT:report_tree_item", "report_row_name", "text", nullptr, nullptr},
    {"LAYOUT:report_tree_item", "report_row_path", "text", nullptr, nullptr},
    {"LAYOUT:report_tree_item", "report_row_size", "text", nullptr, nullptr},
    {"LAYOUT:REPORT_LIST_ITEM", "report_row_check", "report_check_hit", nullptr, nullptr},
    {"LAYOUT:REPORT_LIST_ITEM", "report_check_icon", "report_check_glyph", "report_row_check", nullptr},
    {"LAYOUT:REPORT_LIST_ITEM", "report_row_icon", "img", nullptr, nullptr},
    {"LAYOUT:REPORT_LIST_ITEM", "report_row_name", "text", nullptr, nullptr},
    {"LAYOUT:REPORT_LIST_ITEM", "report_row_path", "text", nullptr, nullptr},
    {"LAYOUT:REPORT_LIST_ITEM", "report_row_size", "text", nullptr, nullptr},
    {"LAYOUT:REPORT_LIST_ITEM", "report_row_detail", "text", nullptr, nullptr},
    {"LAYOUT:report_large_item", "report_row_check", "report_check_hit", nullptr, nullptr},
    {"LAYOUT:report_large_item", "report_check_icon", "report_check_glyph", "report_row_check", nullptr},
    {"LAYOUT:report_large_item", "report_row_icon", "img", nullptr, nullptr},
    {"LAYOUT:report_large_item", "report_row_name", "text", nullptr, nullptr},
    {"LAYOUT:report_large_item", "report_row_path", "text", nullptr, nullptr},
    {"LAYOUT:report_large_item", "report_row_size", "text", nullptr, nullptr},
    {"LAYOUT:report_virus_item", "report_row_check", "report_check_hit", nullptr, nullptr},
    {"LAYOUT:report_virus_item", "report_check_icon", "report_check_glyph", "report_row_check", nullptr},
    {"LAYOUT:report_virus_item", "report_row_name", "text", nullptr, nullptr},
    {"LAYOUT:report_virus_item", "report_row_path", "text", nullptr, nullptr},
    {"LAYOUT:report_virus_item", "report_row_detail", "text", nullptr, nullptr},
    {"LAYOUT:report_duplicate_group_item", "report_row_check", "report_check_hit", nullptr, nullptr},
    {"LAYOUT:report_duplicate_group_item", "report_check_icon", "report_check_glyph", "report_row_check", nullptr},
    {"LAYOUT:report_duplicate_group_item", "report_row_icon", "img", nullptr, nullptr},
    {"LAYOUT:report_duplicate_group_item", "report_row_name", "text", nullptr, nullptr},
    {"LAYOUT:report_duplicate_group_item", "report_row_path", "text", nullptr, nullptr},
    {"LAYOUT:report_duplicate_member_item", "report_row_check", "report_check_hit", nullptr, nullptr},
    {"LAYOUT:report_duplicate_member_item", "report_check_icon", "report_check_glyph", "report_row_check", nullptr},
    {"LAYOUT:report_duplicate_member_item", "report_row_name", "text", nullptr, nullptr},
    {"LAYOUT:report_duplicate_member_item", "report_row_path", "text", nullptr, nullptr},
    {"LAYOUT:report_duplicate_member_item", "report_row_size", "text", nullptr, nullptr},
    {"LAYOUT:report_tree_item", "report_tree_expand", "report_tree_toggle", nullptr, nullptr},
    {"LAYOUT:report_tree_item", "report_row_text", "window", nullptr, nullptr},
    {"LAYOUT:report_virus_item", "report_row_action", "report_check_hit", nullptr, nullptr},
    {"LAYOUT:sort_popup", "sort_size", "button", nullptr, nullptr},
    {"LAYOUT:sort_popup", "sort_name", "button", nullptr, nullptr},
    {"LAYOUT:sort_popup", "sort_ascending", "button", nullptr, nullptr},
    {"LAYOUT:sort_popup", "sort_descending", "button", nullptr, nullptr},
    {"LAYOUTGLOBAL:XML_WKEDLG", "btn_close", "button", nullptr, nullptr},
    {"LAYOUTGLOBAL:dlg_tip", "btn_close", "imgbtn", nullptr, nullptr},
    {"LAYOUT:XML_MAINWND", "sarnovel_content_root", "window", nullptr, "main window"},
    {"LAYOUT:XML_MAINWND", "shell_caption_surface", "window", nullptr, "main window"},
    {"LAYOUT:XML_MAINWND", "part_caption", "part", nullptr, "main window"},
    {"LAYOUT:XML_MAINWND", "part_bottom", "part", nullptr, "main window"},
    {"LAYOUT:XML_MAINWND", "tray_ui", "shellnotifyicon", nullptr, "main window"},
    {"LAYOUT:XML_MAINWND", "content_card", "window", nullptr, "main window"},
    {"LAYOUT:XML_MAINWND", "content_host", "window", nullptr, "main window"},
    {"LAYOUT:XML_MAINWND", "shell_report_footer", "window", nullptr, "main window"},
    {"LAYOUT:XML_MAINWND", "status_message", "text", nullptr, "main window"},
    {"LAYOUT:XML_MAINWND", "report_result_motion", "result_motion", nullptr, "main window"},
    {"LAYOUT:XML_MAINWND", "button_rescan", "button", nullptr, "main window"},
    {"LAYOUT:XML_MAINWND", "button_clean", "button", nullptr, "main window"},
    {"LAYOUT:XML_MAINWND", "nav_junk", "imgbtn", "sarnovel_content_root", "main window"},
    {"LAYOUT:XML_MAINWND", "nav_junk_marker", "window", "sarnovel_content_root", "main window"},
    {"LAYOUT:XML_MAINWND", "nav_large", "imgbtn", "sarnovel_content_root", "main window"},
    {"LAYOUT:XML_MAINWND", "nav_large_marker", "window", "sarnovel_content_root", "main window"},
    {"LAYOUT:XML_MAINWND", "nav_duplicate", "imgbtn", "sarnovel_content_root", "main window"},
    {"LAYOUT:XML_MAINWND", "nav_duplicate_marker", "window", "sarnovel_content_root", "main window"},
    {"LAYOUT:XML_MAINWND", "nav_virus", "imgbtn", "sarnovel_content_root", "main window"},
    {"LAYOUT:XML_MAINWND", "nav_virus_marker", "window", "sarnovel_content_root", "main window"},
    {"LAYOUT:XML_MAINWND", "content_host", "window", "content_card", "main window"},
    {"LAYOUT:part_main_caption_ovs_dark", "text_title", "text", nullptr, "main window"},
    {"LAYOUT:part_main_caption_ovs_dark", "btn_menu", "imgbtn", "caption_operate", "main window"},
    {"LAYOUT:part_main_caption_ovs_dark", "btn_min", "imgbtn", "caption_operate", "main window"},
    {"LAYOUT:part_main_caption_ovs_dark", "btn_max", "imgbtn", "caption_operate", "main window"},
    {"LAYOUT:part_main_caption_ovs_dark", "btn_restore", "imgbtn", "caption_operate", "main window"},
    {"LAYOUT:part_main_caption_ovs_dark", "btn_close", "imgbtn", "caption_operate", "main window"},
    {"LAYOUTGLOBAL:part_main_bottom", "btn_web", "button", nullptr, "bottom bar"},
    {"LAYOUTGLOBAL:part_main_bottom_ovs", "btn_web", "imgbtn", nullptr, "bottom bar"},
    {"LAYOUT:report_junk", "report_junk_tree", "treeview", nullptr, "report pages"},
    {"LAYOUT:report_large", "report_large_list", "listview", "large_list_pane", "report pages"},
    {"LAYOUT:report_large", "combo_report_sort", "combobox", "large_report_toolbar", "report pages"},
    {"LAYOUT:report_large", "report_select_all", "window", "large_report_toolbar", "report pages"},
    {"LAYOUT:report_large", "report_check_icon", "report_check_glyph", "report_select_all", "report pages"},
    {"LAYOUT:report_duplicate", "report_duplicate_tree", "treeview", "duplicate_body", "report pages"},
    {"LAYOUT:report_duplicate", "report_duplicate_members", "listview", "duplicate_body", "report pages"},
    {"LAYOUT:report_duplicate", "duplicate_preview_image", "img", "duplicate_body", "report pages"},
    {"LAYOUT:report_virus", "report_virus_list", "listview", nullptr, "report pages"},
    {"LAYOUT:page_virus", "virus_db_progress", "progress", nullptr, "Start and result pages"},
    {"LAYOUT:page_virus", "button_check_engine", "button", nullptr, "Start and result pages"},
    {"LAYOUT:page_virus", "button_scan", "button", nullptr, "Start and result pages"},
    {"LAYOUT:page_large", "start_add_folder", "button", nullptr, "Start and result pages"},
    {"LAYOUT:page_large", "start_clear", "button", nullptr, "Start and result pages"},
    {"LAYOUT:state_found_nothing", "found_nothing_text", "text", nullptr, "Start and result pages"},
    {"LAYOUT:state_found_nothing", "button_rescan", "button", nullptr, "Start and result pages"},
    {"LAYOUT:state_clean_complete", "clean_result_motion", "result_motion", nullptr, "Start and result pages"},
    {"LAYOUT:state_clean_complete", "button_done", "button", nullptr, "Start and result pages"},
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

pugi::xml_node Named(pugi::xml_node from, std::string_view name) {
  return from.find_node([&](pugi::xml_node n) { return n.attribute("name").value() == name; });
}

TEST(LayoutWidgets, EachWidgetCodeLooksUpIsInItsLayoutWithItsTag) {
  auto program = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
  ASSERT_TRUE(program->Init(brevalo_ui_bundle()));
  std::string pending;
  for (const LayoutWidget& w : kLayoutWidgets) {
    SOUI::SStringW type, name;
    ASSERT_TRUE(SOUI::SplitResId(SOUI::U16(w.layout), &type, &name)) << w.layout;
    std::string bytes;
    if (!program->GetRawBuffer(type, name, &bytes)) {
      EXPECT_TRUE(w.pending) << w.layout << " is missing";
      if (w.pending && pending.find(w.layout) == std::string::npos) pending += std::string(" ") + w.layout;
      continue;
    }
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(bytes.data(), bytes.size())) << w.layout;
    // The layout's own root may carry the name too (a page names itself).
    const pugi::xml_node root = doc.document_element();
    pugi::xml_node scope = root;
    if (w.inside) {
      scope = root.attribute("name").value() == std::string_view(w.inside) ? root : Named(root, w.inside);
      ASSERT_TRUE(scope) << w.layout << ": no \"" << w.inside << "\"";
    }
    const pugi::xml_node widget =
        scope.attribute("name").value() == std::string_view(w.name) ? scope : Named(scope, w.name);
    ASSERT_TRUE(widget) << w.layout << ": no \"" << w.name << "\"" << (w.inside ? " inside " : "")
                        << (w.inside ? w.inside : "");
    EXPECT_TRUE(EqualsNoCase(widget.name(), w.tag))
        << w.layout << " \"" << w.name << "\" is a <" << widget.name() << ">, code expects <" << w.tag << ">";
  }
  if (!pending.empty()) {
    RecordProperty("pending_layouts", pending);
    std::printf("layouts pending (other pages):%s\n", pending.c_str());
  }
}

}  // namespace
}  // namespace sarnovel::shell
