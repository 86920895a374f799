// Start-up's required resources and the resource lookup they rely on.
#include "app/shell/required_resources.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/res/res_provider_mgr.h"

const KitResourceBundle* brevalo_ui_bundle();
const KitResourceBundle* shell_without_logo_fixture();

namespace sarnovel::shell {
namespace {

SOUI::CAutoRefPtr<SOUI::SResProviderPE> Provider(const KitResourceBundle* bundle) {
  auto p = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
  EXPECT_TRUE(p->Init(bundle));
  return p;
}

TEST(RequiredResources, TheProgramsOwnModuleHasAllThree) {
  // What start-up does: the provider over the program's own module (its exported bundle).
  auto program = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
  ASSERT_TRUE(program->Init(static_cast<SOUI::HINSTANCE>(nullptr)));
  EXPECT_EQ(program->bundle(), brevalo_ui_bundle());
  EXPECT_FALSE(FirstMissingRequiredResource(*program));
}

TEST(RequiredResources, AModuleWithoutTheLogoStopsAtTheThirdAndAnotherModulesCopyDoesNotCount) {
  auto program = Provider(shell_without_logo_fixture());
  auto other = Provider(brevalo_ui_bundle());  // holds all three, as the maker's module might
  SOUI::SResProviderMgr mgr;
  mgr.AddResProvider(program.get(), nullptr);
  mgr.AddResProvider(other.get(), nullptr);
  ASSERT_TRUE(mgr.HasResource(u"IMGX", u"imgx_app_logo"));

  const auto missing = FirstMissingRequiredResource(*program);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->type, u"IMGX");
  EXPECT_EQ(missing->name, u"imgx_app_logo");
  EXPECT_EQ(std::u16string_view(kIncompleteResourcesText),
            u"Sarnovel Product: embedded SOUI resources are incomplete.");
  mgr.RemoveAll();
}

TEST(RequiredResources, TheFirstMissingOneIsNamedInStartUpsOrder) {
  // A provider with nothing: the page comes first.
  const KitResourceBundle empty = {kKitResourceBundleVersion, 0, nullptr, 0, nullptr, nullptr};
  auto none = Provider(&empty);
  const auto missing = FirstMissingRequiredResource(*none);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->type, u"LAYOUT");
  EXPECT_EQ(missing->name, u"page_junk");
}

TEST(ResourceNames, TypeAndNameIgnoreCase) {
  auto program = Provider(brevalo_ui_bundle());
  std::string first;
  ASSERT_TRUE(program->GetRawBuffer(u"LAYOUT", u"page_junk", &first));
  for (auto [type, name] :
       {std::pair{u"LAYOUT", u"PAGE_JUNK"}, std::pair{u"layout", u"Page_Junk"}, std::pair{u"Layout", u"pAgE_jUnK"}}) {
    std::string bytes;
    ASSERT_TRUE(program->GetRawBuffer(type, name, &bytes)) << SOUI::U8(name);
    EXPECT_EQ(bytes, first) << SOUI::U8(name);
  }
}

// The ids the named-id table gives: the main window's explicit ids are kept.
TEST(ResourceNames, NamedIdsOfTheProgramsLayouts) {
  const KitResourceBundle* b = brevalo_ui_bundle();
  SOUI::SNamedIdTable table;
  table.Init(b->named_ids, static_cast<int>(b->named_id_count), true);
  EXPECT_EQ(table.Name2ID(u"_name_start"), 65535);
  ASSERT_GT(b->named_id_count, 1u);
  for (uint32_t i = 1; i < b->named_id_count; ++i) {
    EXPECT_LT(std::u16string_view(b->named_ids[i - 1].name), std::u16string_view(b->named_ids[i].name));
  }
  EXPECT_EQ(table.Name2ID(u"nav_junk"), 1101);
  EXPECT_EQ(table.Name2ID(u"nav_large"), 1102);
  EXPECT_EQ(table.Name2ID(u"nav_duplicate"), 1103);
  EXPECT_EQ(table.Name2ID(u"nav_virus"), 1104);
  EXPECT_EQ(table.ID2Name(1104), u"nav_virus");
}

}  // namespace
}  // namespace sarnovel::shell
