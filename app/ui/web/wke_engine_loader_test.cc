/*
 * Points the loader at folders with no usable module, a partial one and the full engine, then
 * checks what it publishes and which message boxes appear. The headless desktop records the boxes,
 * so each test creates it before the loader. Expected captions are built from the entry list
 * itself, so they follow changes to that list.
 */
#include "app/ui/web/wke_engine_loader.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_tree.h"
#include "platform/win/headless_desktop.h"

namespace sarnovel::ui {
namespace {

std::vector<std::u16string> BoxCaptions(const platform::HeadlessDesktop& desktop) {
  std::vector<std::u16string> out;
  for (const auto& box : desktop.MessageBoxes()) {
    EXPECT_EQ(box.text, u"wke api not found");
    out.push_back(box.caption);
  }
  return out;
}

TEST(WkeEngineLoaderTest, WithoutTheModuleOrItsInitializeNothingIsResolved) {
  platform::HeadlessDesktop desktop;
  platform::testing::TempTree empty;
  for (const std::string& folder : {empty.root(), std::string(WKE_NO_INIT_DIR)}) {
    WkeEngineLoader loader(nullptr, folder);
    EXPECT_EQ(WkeEngineLoader::Api(), nullptr) << folder;
  }
  EXPECT_TRUE(desktop.MessageBoxes().empty());
}

TEST(WkeEngineLoaderTest, EachMissingEntryShowsOneBoxAndResolvingGoesOn) {
  platform::HeadlessDesktop desktop;
  {
    // The inner scope ends the loader, so that the check after it sees the table withdrawn.
    WkeEngineLoader loader(nullptr, WKE_PARTIAL_DIR);
    const WkeApi* api = WkeEngineLoader::Api();
    ASSERT_NE(api, nullptr);
    EXPECT_NE(api->wkeShutdown, nullptr);
    EXPECT_EQ(api->wkeCreateWebView, nullptr);
    ASSERT_NE(api->brevaloWebScriptLog, nullptr);  // the last entry: resolving went on
    EXPECT_EQ(api->brevaloWebScriptLog(nullptr, nullptr, 0), 7u);
  }
  EXPECT_EQ(WkeEngineLoader::Api(), nullptr);
  std::vector<std::u16string> expected;
// Expects a caption for each listed entry but the two the partial module exports. Comparing whole
// vectors also proves the order and that no entry is reported twice.
#define SARNOVEL_EXPECTED(name)                                                                     \
  if (std::string_view(#name) != "wkeShutdown" && std::string_view(#name) != "brevaloWebScriptLog") \
    expected.push_back(std::u16string(std::string_view(#name).begin(), std::string_view(#name).end()));
  SARNOVEL_WKE_ENTRIES(SARNOVEL_EXPECTED)
#undef SARNOVEL_EXPECTED
  EXPECT_EQ(BoxCaptions(desktop), expected);
}

TEST(WkeEngineLoaderTest, TheEngineResolvesEveryEntry) {
  platform::HeadlessDesktop desktop;
  WkeEngineLoader loader(nullptr, WKE_ENGINE_DIR);
  ASSERT_NE(WkeEngineLoader::Api(), nullptr);
  EXPECT_TRUE(desktop.MessageBoxes().empty());
  EXPECT_GT(WkeEngineLoader::EngineDpiPercent(), 0);
}

}  // namespace
}  // namespace sarnovel::ui
