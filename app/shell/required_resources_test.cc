// Start-up's required resources and the resource lookup they rely on.
#include "app/shell/required_resources.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>
#include <string_view>

#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/res/res_provider_mgr.h"

// Declared at global scope on purpose: inside sarnovel::shell these lines would name two different
// functions, and the link would find no definition for them.
const KitResourceBundle* brevalo_ui_bundle();
const KitResourceBundle* shell_without_logo_fixture();

namespace sarnovel::shell {
namespace {

// Builds a provider over one bundle for the tests below. The check is EXPECT_TRUE because
// ASSERT_TRUE returns without a value, which does not compile in a function that returns
// something; a failed Init is therefore recorded and the provider is still handed back.
SOUI::CAutoRefPtr<SOUI::SResProviderPE> Provider(const KitResourceBundle* bundle) {
  auto p = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
  EXPECT_TRUE(p->Init(bundle));
  return p;
}

// Covers the success path: the search runs through the whole table without a miss and gives back
// nullopt, which reads as false in the last check.
TEST(RequiredResources, TheProgramsOwnModuleHasAllThree) {
  // What start-up does: the provider over the program's own module (its exported bundle).
  auto program = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
  // The typed null is passed as a module handle, where the helper above gives Init a bundle
  // pointer. A failure ends the test here, before the provider is used.
  ASSERT_TRUE(program->Init(static_cast<SOUI::HINSTANCE>(nullptr)));
  // Compares addresses, so the provider must hold the very bundle this function returns and not an
  // equal copy of it.
  EXPECT_EQ(program->bundle(), brevalo_ui_bundle());
  EXPECT_FALSE(FirstMissingRequiredResource(*program));
}

// Puts an incomplete and a complete provider side by side, to show that the search asks only the
// provider it is given.
TEST(RequiredResources, AModuleWithoutTheLogoStopsAtTheThirdAndAnotherModulesCopyDoesNotCount) {
  // Both providers are declared before the manager, so they are destroyed after it and outlive the
  // raw pointers handed to it.
  auto program = Provider(shell_without_logo_fixture());
  auto other = Provider(brevalo_ui_bundle());  // holds all three, as the maker's module might
  SOUI::SResProviderMgr mgr;
  mgr.AddResProvider(program.get(), nullptr);
  mgr.AddResProvider(other.get(), nullptr);
  // Sets up the contrast: the manager does find the logo, through `other`, so a search that went
  // through the manager would report nothing missing.
  ASSERT_TRUE(mgr.HasResource(u"IMGX", u"imgx_app_logo"));

  // The page and the skin are found and the logo is not, so the loop returns its third entry, IMGX
  // with imgx_app_logo.
  const auto missing = FirstMissingRequiredResource(*program);
  // Has to be an ASSERT: the lines below dereference the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->type, u"IMGX");
  EXPECT_EQ(missing->name, u"imgx_app_logo");
  // The text is spelled out again so that a change to the constant shows up here. The string_view
  // makes this a comparison of characters; two bare arrays would be compared by address.
  EXPECT_EQ(std::u16string_view(kIncompleteResourcesText),
            u"Sarnovel Product: embedded SOUI resources are incomplete.");
  // Empties the manager while both providers are certainly still alive.
  mgr.RemoveAll();
}

// With more than one resource missing, the order of the table decides which is reported; moving
// its entries changes this result.
TEST(RequiredResources, TheFirstMissingOneIsNamedInStartUpsOrder) {
  // A provider with nothing: the page comes first.
  const KitResourceBundle empty = {kKitResourceBundleVersion, 0, nullptr, 0, nullptr, nullptr};
  // The bundle carries the current version with zeros and nulls for the rest, and Init is expected
  // to accept it. It is passed by address, so it is declared before the provider and outlives it.
  auto none = Provider(&empty);
  // None of the three is there, so the loop returns on its first pass, before the skin or the logo
  // is asked for.
  const auto missing = FirstMissingRequiredResource(*none);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->type, u"LAYOUT");
  EXPECT_EQ(missing->name, u"page_junk");
}

// Reads one page under several spellings and compares the content, since a lookup that merely
// succeeds could still have found a different resource.
TEST(ResourceNames, TypeAndNameIgnoreCase) {
  auto program = Provider(brevalo_ui_bundle());
  // The bytes read under the spelling used in kRequiredResources; the other spellings are measured
  // against them.
  std::string first;
  ASSERT_TRUE(program->GetRawBuffer(u"LAYOUT", u"page_junk", &first));
  // The pairs vary the name alone, then the type and the name together in two ways, so a lookup
  // that folds only one of the two fails.
  for (auto [type, name] :
       {std::pair{u"LAYOUT", u"PAGE_JUNK"}, std::pair{u"layout", u"Page_Junk"}, std::pair{u"Layout", u"pAgE_jUnK"}}) {
    std::string bytes;
    // The name is converted to UTF-8 for the failure message, which tells which of the three
    // spellings went wrong.
    ASSERT_TRUE(program->GetRawBuffer(type, name, &bytes)) << SOUI::U8(name);
    EXPECT_EQ(bytes, first) << SOUI::U8(name);
  }
}

// The ids the named-id table gives: the main window's explicit ids are kept.
TEST(ResourceNames, NamedIdsOfTheProgramsLayouts) {
  // Checks the generated table itself as well as the lookups made through it, because both tests
  // of ids feed the same array to SNamedIdTable.
  const KitResourceBundle* b = brevalo_ui_bundle();
  SOUI::SNamedIdTable table;
  table.Init(b->named_ids, static_cast<int>(b->named_id_count), true);
  // The marker entry sits just below 65536, where the ids of names without an explicit one begin.
  EXPECT_EQ(table.Name2ID(u"_name_start"), 65535);
  // The loop below compares neighbours, so with fewer than two entries it would pass without
  // checking anything.
  ASSERT_GT(b->named_id_count, 1u);
  // Starts at 1 because each step looks back at entry i - 1; with three entries it compares 0 with
  // 1, then 1 with 2.
  for (uint32_t i = 1; i < b->named_id_count; ++i) {
    // Strictly less, so the names must ascend and the same name may not appear twice.
    EXPECT_LT(std::u16string_view(b->named_ids[i - 1].name), std::u16string_view(b->named_ids[i].name));
  }
  // The explicit ids run from 1101 to 1104 in the order junk, large, duplicate, virus, which is
  // not the alphabetical order of the table. A renumbering would be caught here.
  EXPECT_EQ(table.Name2ID(u"nav_junk"), 1101);
  EXPECT_EQ(table.Name2ID(u"nav_large"), 1102);
  EXPECT_EQ(table.Name2ID(u"nav_duplicate"), 1103);
  EXPECT_EQ(table.Name2ID(u"nav_virus"), 1104);
  // The way back from id to name, tried on one of the explicit ids.
  EXPECT_EQ(table.ID2Name(1104), u"nav_virus");
}

// Every name the layouts of the shell, the content host and the shared dialogs use, those only
// the maker's dialogs carry among them, has an id of its own: the explicit ones, else one from
// 65536 up.
TEST(ResourceNames, EveryNameOfTheLayoutsHasAnIdOfItsOwn) {
  // Works in two passes: first over the whole table for ids used twice, then over a fixed list of
  // names that must be found in it.
  const KitResourceBundle* b = brevalo_ui_bundle();
  SOUI::SNamedIdTable table;
  table.Init(b->named_ids, static_cast<int>(b->named_id_count), true);
  std::set<int> ids;
  for (uint32_t i = 0; i < b->named_id_count; ++i) {
    // insert gives false in `second` when the id is already in the set, so the message names the
    // later of two entries that share an id.
    EXPECT_TRUE(ids.insert(b->named_ids[i].id).second) << SOUI::U8(b->named_ids[i].name) << " shares its id";
  }
  // Written out by hand and not taken from the table, so a name that drops out of the table is
  // noticed. A name added to a layout is covered by this test only once it is listed here.
  const std::u16string_view names[] = {u"bg_mask",
                                       u"btn_cancel",
                                       u"btn_close",
                                       u"btn_customer",
                                       u"btn_customer_icon",
                                       u"btn_fail_cutomer",
                                       u"btn_flush",
                                       u"btn_max",
                                       u"btn_menu",
                                       u"btn_min",
                                       u"btn_no",
                                       u"btn_ok",
                                       u"btn_outset_close",
                                       u"btn_restore",
                                       u"btn_share",
                                       u"btn_update",
                                       u"btn_web",
                                       u"btn_web_icon",
                                       u"button_clean",
                                       u"button_rescan",
                                       u"caption_operate",
                                       u"caption_text",
                                       u"caption_wke",
                                       u"caption_zoom_slot",
                                       u"sarnovel_content_root",
                                       u"cls_tip_txt",
                                       u"content_card",
                                       u"content_card_outline",
                                       u"content_description",
                                       u"content_host",
                                       u"content_title",
                                       u"edit_txt",
                                       u"icon",
                                       u"icon_logo",
                                       u"imgLogo",
                                       u"img_header",
                                       u"img_qrcode",
                                       u"img_tip",
                                       u"lnk_install",
                                       u"lv_filter",
                                       u"nav_duplicate",
                                       u"nav_duplicate_icon",
                                       u"nav_duplicate_marker",
                                       u"nav_junk",
                                       u"nav_junk_icon",
                                       u"nav_junk_marker",
                                       u"nav_large",
                                       u"nav_large_icon",
                                       u"nav_large_marker",
                                       u"nav_virus",
                                       u"nav_virus_icon",
                                       u"nav_virus_marker",
                                       u"part_bottom",
                                       u"part_caption",
                                       u"report_footer_divider",
                                       u"report_notice",
                                       u"report_result_motion",
                                       u"report_standard_summary",
                                       u"report_summary_size",
                                       u"report_summary_total",
                                       u"report_threat_count",
                                       u"report_virus_selected",
                                       u"report_virus_summary",
                                       u"shell_caption_divider",
                                       u"shell_caption_shadow_far",
                                       u"shell_caption_shadow_mid",
                                       u"shell_caption_shadow_near",
                                       u"shell_caption_surface",
                                       u"shell_report_footer",
                                       u"shell_vline",
                                       u"shell_vshadow",
                                       u"status_message",
                                       u"text_header",
                                       u"text_message",
                                       u"text_title",
                                       u"tipcls_btn_area",
                                       u"tipcls_btn_no",
                                       u"tipcls_btn_ok",
                                       u"tipcls_caption",
                                       u"tipcls_close_btn",
                                       u"tipcls_content",
                                       u"tipcls_content_img",
                                       u"tipcls_content_sv",
                                       u"tipcls_hline",
                                       u"tipcls_root",
                                       u"tipcls_root2",
                                       u"tipcls_title",
                                       u"title_name",
                                       u"tray_ui",
                                       u"txt_banner",
                                       u"txt_error_file",
                                       u"txt_error_type",
                                       u"txt_tip",
                                       u"ui_ad",
                                       u"version",
                                       u"window_bottom",
                                       u"wke_test",
                                       u"wnd_bkgnd",
                                       u"wnd_content",
                                       u"wnd_error",
                                       u"wnd_error_container",
                                       u"wnd_loading",
                                       u"wnd_root",
                                       u"wnd_tip"};
  for (std::u16string_view name : names) {
    const int id = table.Name2ID(name);
    // These four have ids below 65536 and would fail the range check; their exact values are
    // checked in the test above.
    const bool explicit_id =
        name == u"nav_junk" || name == u"nav_large" || name == u"nav_duplicate" || name == u"nav_virus";
    // A lookup that gives back a number under 65536 for another name fails here, and the message
    // shows that number.
    EXPECT_TRUE(explicit_id || id >= 65536) << SOUI::U8(name) << " has " << id;
    // Going back from the id must give the same name, which ties the id to this name and not just
    // to the right range.
    EXPECT_EQ(table.ID2Name(id), name);
  }
}

}  // namespace
}  // namespace sarnovel::shell
