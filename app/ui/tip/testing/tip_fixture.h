// A kit application for the tip dialog and toast tests: the program's bundle and global
// resources, and as second provider the maker's bundle or a fixture of the tip layout's shape;
// a set skin theme, the fake clock and an empty parent-window registry.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/foundation/desktop/parent_window_registry.h"
#include "app/ui/testing/theme_test_app.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "kit/core/kit_log.h"
#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"

const KitResourceBundle* brevalo_ui_bundle();
const KitResourceBundle* ui_tip_maker_bundle();
const KitResourceBundle* ui_tip_plain_fixture();
const KitResourceBundle* ui_tip_broken_fixture();

namespace SOUI::testing {

class TipTest : public ::testing::Test {
 protected:
  // `second`: the provider of "LAYOUT:dlg_tip_common".
  explicit TipTest(const KitResourceBundle* second = ui_tip_maker_bundle()) : app(/*with_translator=*/false) {
    __SetThemeNameV2(u"morvessa", u"morvessa");
    app.AddBundle(brevalo_ui_bundle());
    app.AddBundle(second);
    globals.Load(nullptr);
    SetDefaultUnit(LayoutUnit::px);
    old_sink_ = SetKitLogSink([this](const std::string& line) { log.push_back(line); });
  }
  ~TipTest() override {
    kit::test::RunUntilIdle();
    SetKitLogSink(old_sink_);
    globals.Release();
    auto& registry = sarnovel::ParentWindowRegistry::Instance();
    while (!registry.hosts().empty()) registry.RemoveWindow(registry.hosts().back());
    registry.main_window = nullptr;
    registry.mode = sarnovel::ParentWindowRegistry::kRecallAbove;
    __SetThemeNameV2(u"", u"");
  }
  bool Logged(const std::string& part) const {
    for (const std::string& line : log)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  ThemeTestApp app;
  SSouiResourceManager globals;
  kit::test::FakeClockScope clock;
  std::vector<std::string> log;

 private:
  KitLogSink old_sink_;
};

}  // namespace SOUI::testing
