// Opening the caption menu: the program's menu resource loaded, the language item and its
// twenty-row submenu added, both levels shown and painted, then closed. Once with each row's
// faces tested for its native name (as the program does at every opening), once with fixed
// English labels and no coverage test. Keys posted before tracking open the submenu (Up reaches
// the last item, Right opens it); a last message paints both levels and ends the menu.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include "app/shell/caption_menu.h"
#include "app/shell/language_tables.h"
#include "app/ui/menu/smenuex2.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "kit/app/application.h"
#include "kit/popup/simple_wnd.h"
#include "kit/res/res_provider.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"

const KitResourceBundle* brevalo_ui_bundle();

namespace {

namespace pw = sarnovel::platform;
namespace sh = sarnovel::shell;
using namespace SOUI;

constexpr UINT kFinish = pw::WM_APP + 7;

class Owner : public CSimpleWnd {
 public:
  Owner() { Create(u"owner", 0, 0, 0, 0, 0, 0, pw::HWND_MESSAGE); }
  SHostWnd* levels[2] = {};

 protected:
  bool ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result) override {
    if (msg != kFinish) return false;
    for (SHostWnd* level : levels) {
      if (level != nullptr) level->UpdateNow();
    }
    SMenuEx2::EndMenu(0);
    result = 0;
    return true;
  }
};

struct Fixture {
  Fixture() {
    // The stored language choice lives in a folder of the benchmark's own.
    char pattern[] = "/tmp/caption-menu-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    pw::FolderInputs inputs;
    inputs.program_folder = root;
    inputs.home = root;
    inputs.xdg_config_home = root;
    inputs.xdg_data_home = root;
    folders.emplace(inputs);
    __SetThemeNameV2(u"morvessa", u"morvessa");
    SComMgr com;
    render = com.CreateRender_Skia();
    app = std::make_unique<SApplication>(render.get(), nullptr, u"CaptionMenuBench");
    RegisterMenuControls(*app);
    provider = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    provider->Init(brevalo_ui_bundle());
    app->AddResProvider(provider.get());
    resources.Load(nullptr);
  }
  std::optional<pw::testing::ScopedFolders> folders;  // outlives the program objects below
  CAutoRefPtr<IRenderFactory> render;
  std::unique_ptr<SApplication> app;
  CAutoRefPtr<SResProviderPE> provider;
  SSouiResourceManager resources;
  Owner owner;
};

Fixture& F() {
  static Fixture f;
  return f;
}

// The program's way: each row's faces tested against its native name.
SMenuEx2* LanguageSubmenu(SMenuEx2& menu) {
  return sh::AddLanguageSubmenu(sarnovel::SystemEnvironment(), menu, u"语言");
}

// The same shape with the English labels and the face-less font text.
SMenuEx2* FixedEnglishSubmenu(SMenuEx2& menu) {
  menu.AppendMenu(MF_POPUP, sh::kLanguageMenuItemId, u"Language");
  sh::StyleMenuItem(menu, sh::kLanguageMenuItemId, u"", false);
  SMenuEx2* sub = menu.GetSubMenu(sh::kLanguageMenuItemId);
  for (const sh::UiLanguageEntry& row : sh::UiLanguageTable()) {
    sub->AppendMenu(row.id == sh::kSystemDefaultLanguageId ? MF_CHECKED : 0, row.id, row.label);
    sh::StyleMenuItem(*sub, row.id, u"name:sarnovel_language_item,size:14", row.id == sh::kSystemDefaultLanguageId);
  }
  return sub;
}

void Run(benchmark::State& state, SMenuEx2* (*add)(SMenuEx2&)) {
  Fixture& f = F();
  for (auto _ : state) {
    SMenuEx2 menu;
    menu.LoadMenu(u"SMENUEX:menu_caption_ovs");
    f.owner.levels[0] = &menu;
    f.owner.levels[1] = add(menu);
    pw::PostMessageW(f.owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_UP, 0);
    pw::PostMessageW(f.owner.m_hWnd, pw::WM_KEYDOWN, pw::VK_RIGHT, 0);
    f.owner.PostMessage(kFinish);
    benchmark::DoNotOptimize(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, f.owner.m_hWnd));
  }
}

// The coverage tests alone, for the share they take of an opening.
void BM_CoverageTests(benchmark::State& state) {
  F();
  for (auto _ : state) {
    for (const sh::UiLanguageEntry& row : sh::UiLanguageTable()) benchmark::DoNotOptimize(sh::PickLanguageFace(row));
  }
}

void BM_LanguageMenu(benchmark::State& state) { Run(state, &LanguageSubmenu); }
void BM_FixedEnglishMenu(benchmark::State& state) { Run(state, &FixedEnglishSubmenu); }
BENCHMARK(BM_LanguageMenu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedEnglishMenu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoverageTests)->Unit(benchmark::kMillisecond);

}  // namespace
