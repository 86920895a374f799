// Posted messages through the application's loop while a host carries the tool-tip manager
// (every message passes its filter and the common tool tip), beside the same loop and host
// without any tool tip. run_dialogs.sh prints the ratio.
#include <benchmark/benchmark.h>

#include "app/ui/dialogs/dlg_base_wnd.h"
#include "app/ui/dialogs/mgr_tooltip.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "kit/app/application.h"
#include "kit/res/res_provider.h"
#include "platform/win/message_queue.h"

const KitResourceBundle* brevalo_ui_bundle();

namespace {

namespace pw = sarnovel::platform;
using namespace SOUI;

constexpr int kBatch = 10000;  // messages per iteration; 100 iterations make 1,000,000

struct Fixture {
  explicit Fixture(bool manager) {
    SComMgr com;
    render = com.CreateRender_Skia();
    app = std::make_unique<SApplication>(render.get(), nullptr, u"UiBenchHost");
    provider = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    provider->Init(brevalo_ui_bundle());
    app->AddResProvider(provider.get());
    __SetThemeNameV2(u"morvessa", u"morvessa");
    InstallProgramToolTipFactory();
    shared.LoadWithOverride(u"UIDEFGLOBAL:grobal_resource_maindlg", u"");  // the mask's style class
    host = std::make_unique<SDlgBaseWnd>(u"LAYOUTGLOBAL:dlg_mask");
    host->Create(nullptr, 0, 0, 200, 100);
    if (!manager) host->SetToolTip(nullptr);
  }
  ~Fixture() {
    host.reset();
    SetToolTipFactory({});
  }
  CAutoRefPtr<IRenderFactory> render;
  std::unique_ptr<SApplication> app;
  CAutoRefPtr<SResProviderPE> provider;
  SSouiResourceFile shared;
  std::unique_ptr<SDlgBaseWnd> host;
};

void RunPosted(benchmark::State& state, bool manager) {
  Fixture f(manager);
  pw::MessageLoop* loop = f.host->GetMsgLoop();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) pw::PostMessageW(f.host->GetHwnd(), pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(5, 5));
    pw::PostQuitMessage(0);
    benchmark::DoNotOptimize(loop->Run());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_LoopWithToolTipManager(benchmark::State& state) { RunPosted(state, true); }
void BM_LoopWithoutToolTip(benchmark::State& state) { RunPosted(state, false); }
BENCHMARK(BM_LoopWithToolTipManager)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopWithoutToolTip)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
