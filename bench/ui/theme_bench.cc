// SSouiResourceManager::Load with the English packages on the program's real bundle, beside a
// loop that only parses the same documents with pugixml (the floor any loader pays).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <pugixml.hpp>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ui/theme/language_packages.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "kit/app/application.h"
#include "kit/res/res_bundle.h"
#include "kit/res/res_provider.h"
#include "kit/res/ui_def.h"

const KitResourceBundle* brevalo_ui_bundle();

namespace {

using namespace SOUI;

struct App {
  App() {
    SComMgr com;
    render = com.CreateRender_Skia();
    auto decoder = com.CreateImgDecoder();
    render->SetImgDecoderFactory(decoder.get());
    app = std::make_unique<SApplication>(render.get(), nullptr, u"UiThemeBenchHost");
    app->SetTranslator(com.CreateTranslator().get());
    __SetThemeNameV2(u"morvessa", u"morvessa");
  }
  CAutoRefPtr<IRenderFactory> render;
  std::unique_ptr<SApplication> app;
};

App& TheApp() {
  static App app;
  return app;
}

// The documents the loaders and the language packages read, each once.
std::vector<std::string_view> Documents() {
  static constexpr std::pair<std::string_view, std::string_view> kRead[] = {
      {"UIDEFGLOBAL", "global_skin"},
      {"UIDEFGLOBAL", "global_style"},
      {"UIDEFGLOBAL", "global_color"},
      {"UIDEFGLOBAL", "global_theme_style"},
      {"UIDEFGLOBAL", "grobal_resource_maindlg"},
      {"GLOBALOVERRIDE", "grobal_resource_maindlg_override"},
      {"LANG", "en"},
      {"LANGGLOBAL", "en"},
  };
  std::vector<std::string_view> out;
  const KitResourceBundle* b = brevalo_ui_bundle();
  for (auto [type, name] : kRead) {
    for (uint32_t i = 0; i < b->entry_count; ++i) {
      if (type == b->entries[i].type && name == b->entries[i].name) {
        out.emplace_back(b->entries[i].data, b->entries[i].size);
        break;
      }
    }
  }
  return out;
}

void BM_ManagerLoadAndEnglish(benchmark::State& state) {
  TheApp();
  for (auto _ : state) {
    SUiDef::Get().SetCurrent(std::make_shared<SUiDefInfo>());
    SSouiResourceManager manager;
    manager.Load(nullptr);
    bool ok = LoadLanguagePackage(u"en", u"lang", u"en", u"LANGGLOBAL");
    benchmark::DoNotOptimize(ok);
    manager.Release();
  }
}
BENCHMARK(BM_ManagerLoadAndEnglish)->Unit(benchmark::kMicrosecond);

// The two halves apart, to see where the time goes.
void BM_ManagerLoadOnly(benchmark::State& state) {
  TheApp();
  for (auto _ : state) {
    SUiDef::Get().SetCurrent(std::make_shared<SUiDefInfo>());
    SSouiResourceManager manager;
    manager.Load(nullptr);
    manager.Release();
  }
}
BENCHMARK(BM_ManagerLoadOnly)->Unit(benchmark::kMicrosecond);

void BM_EnglishOnly(benchmark::State& state) {
  auto provider = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
  provider->Init(brevalo_ui_bundle());
  TheApp().app->AddResProvider(provider.get(), nullptr);
  if (!LoadLanguagePackage(u"en", u"lang", u"en", u"LANGGLOBAL")) state.SkipWithError("the packages do not load");
  for (auto _ : state) benchmark::DoNotOptimize(LoadLanguagePackage(u"en", u"lang", u"en", u"LANGGLOBAL"));
  TheApp().app->RemoveResProvider(provider.get());
}
BENCHMARK(BM_EnglishOnly)->Unit(benchmark::kMicrosecond);

void BM_PlainPugixml(benchmark::State& state) {
  const std::vector<std::string_view> docs = Documents();
  if (docs.size() != 8) state.SkipWithError("the bundle lacks documents");
  for (auto _ : state) {
    for (std::string_view bytes : docs) {
      pugi::xml_document doc;
      benchmark::DoNotOptimize(doc.load_buffer(bytes.data(), bytes.size()));
    }
  }
}
BENCHMARK(BM_PlainPugixml)->Unit(benchmark::kMicrosecond);

// Every image of the bundle decoded once: what the skins pay on their first draws (they keep
// their "src" bytes at load and decode them then), outside the load.
void BM_DecodeImages(benchmark::State& state) {
  TheApp();
  std::vector<std::u16string> ids;
  const KitResourceBundle* b = brevalo_ui_bundle();
  for (uint32_t i = 0; i < b->entry_count; ++i) {
    if (std::string_view(b->entries[i].type).substr(0, 3) == "PNG") ids.emplace_back(b->resource_names[i]);
  }
  auto provider = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
  provider->Init(b);
  TheApp().app->AddResProvider(provider.get(), nullptr);
  if (!TheApp().app->LoadImage2(ids.at(0))) state.SkipWithError("the images do not decode");
  for (auto _ : state) {
    for (const std::u16string& id : ids) benchmark::DoNotOptimize(TheApp().app->LoadImage2(id));
  }
  TheApp().app->RemoveResProvider(provider.get());
}
BENCHMARK(BM_DecodeImages)->Unit(benchmark::kMicrosecond);

// The loops load and release the whole set again and again. glibc hands the freed top of the heap
// back to the system after a release and faults it in again on the next load (brk down and up,
// page faults, TLB flushes: several times the load itself on this machine), and whether it does
// follows from where the last long-lived allocation happens to sit, not from the work measured.
// The program loads once; keep the heap so every loop measures the work.
[[maybe_unused]] const bool kHeapKept = mallopt(M_TRIM_THRESHOLD, 256 << 20) == 1;

// The global skins are made on their first use, not in the load: the load followed by the first
// use of every skin the global documents define, what a run that shows every skin pays in all
// (images still decode on first draw, as BM_DecodeImages shows).
std::vector<std::u16string> GlobalSkinNames() {
  const std::vector<std::string_view> docs = Documents();
  std::vector<std::u16string> names;
  if (docs.size() != 8) return names;
  for (size_t i : {0, 4, 5}) {  // global_skin, the main-dialog resource and its override
    pugi::xml_document doc;
    if (!doc.load_buffer(docs[i].data(), docs[i].size())) return {};
    pugi::xml_node root = doc.document_element();
    for (pugi::xml_node skin : (i == 0 ? root : root.child("skin")).children()) {
      if (skin.type() == pugi::node_element) names.push_back(U16(skin.attribute("name").value()));
    }
  }
  return names;
}

void BM_ManagerLoadAndFirstUse(benchmark::State& state) {
  TheApp();
  const std::vector<std::u16string> names = GlobalSkinNames();
  {
    SUiDef::Get().SetCurrent(std::make_shared<SUiDefInfo>());
    SSouiResourceManager manager;
    manager.Load(nullptr);
    for (const std::u16string& name : names) {
      if (!SSkinPoolMgr::Get().GetSkin(name)) state.SkipWithError("a global skin is not made");
    }
    if (names.size() < 40) state.SkipWithError("the global documents lack skins");
  }
  for (auto _ : state) {
    SUiDef::Get().SetCurrent(std::make_shared<SUiDefInfo>());
    SSouiResourceManager manager;
    manager.Load(nullptr);
    for (const std::u16string& name : names) benchmark::DoNotOptimize(SSkinPoolMgr::Get().GetSkin(name));
    manager.Release();
  }
}
BENCHMARK(BM_ManagerLoadAndFirstUse)->Unit(benchmark::kMicrosecond);

}  // namespace
