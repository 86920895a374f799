// ui_demo mask
// An 800 x 600 translucent white host at 100,100 and a modal dialog over it, dimmed by the
// modal mask. Once both are on the screen it prints "host l t r b", "tip x y" (the screen
// centre of the dialog's widget that has a tool tip) and "ready". The dialog's OK button, or
// closing it, ends the demo with code 0; bad usage exits 2.
#include "tools/ui_demo/mask_demo.h"

#include <cstdio>
#include <string>

#include "app/ui/dialogs/ctrl_part.h"
#include "app/ui/dialogs/dlg_base.h"
#include "app/ui/dialogs/mgr_tooltip.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "kit/app/application.h"
#include "kit/layout/layout_units.h"
#include "kit/res/res_provider.h"
#include "kit/x11/display_backend.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

const KitResourceBundle* brevalo_ui_bundle();
const KitResourceBundle* ui_demo_mask_bundle();

namespace {

namespace pw = sarnovel::platform;
using namespace SOUI;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

constexpr UINT kReportPlaces = pw::WM_APP + 1;

// Reports where things are once the kit has placed and shown it.
class DemoDialog : public SDlgBase {
 public:
  DemoDialog(HWND host) : SDlgBase(u"LAYOUT:mask_dialog"), host_(host) {
    SetMessageHandler(pw::WM_INITDIALOG,
                      [](SDlgBase& dlg, WPARAM, LPARAM) { pw::PostMessageW(dlg.GetHwnd(), kReportPlaces, 0, 0); });
  }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg != kReportPlaces) return SDlgBase::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
    RECT host{};
    pw::GetWindowRect(host_, &host);
    Say("host " + std::to_string(host.left) + " " + std::to_string(host.top) + " " + std::to_string(host.right) + " " +
        std::to_string(host.bottom));
    const RECT tipped = FindChildByName(u"tipped")->GetWindowRect();
    POINT centre{(tipped.left + tipped.right) / 2, (tipped.top + tipped.bottom) / 2};
    pw::ClientToScreen(hwnd, &centre);
    Say("tip " + std::to_string(centre.x) + " " + std::to_string(centre.y));
    Say("ready");
    result = 0;
    return true;
  }

 private:
  HWND host_;
};

CAutoRefPtr<SResProviderPE> Provider(const KitResourceBundle* bundle) {
  auto provider = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
  provider->Init(bundle);
  return provider;
}

}  // namespace

int RunMaskDemo(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: ui_demo mask\n");
    return 2;
  }
  SComMgr com;
  auto render = com.CreateRender_Skia();
  render->SetImgDecoderFactory(com.CreateImgDecoder().get());
  {
    SApplication app(render.get(), nullptr, u"UiDemoHost");
    auto program = Provider(brevalo_ui_bundle());
    auto demo = Provider(ui_demo_mask_bundle());
    app.AddResProvider(program.get());
    app.AddResProvider(demo.get());
    __SetThemeNameV2(u"morvessa", u"morvessa");
    RegisterPartControls(app);
    InstallProgramToolTipFactory();
    InstallDisplayBackend();
    SSouiResourceFile shared;  // the mask's "vur_mask_bkgnd"
    shared.LoadWithOverride(u"UIDEFGLOBAL:grobal_resource_maindlg", u"");

    SDlgBaseWnd host(u"LAYOUT:mask_host");
    if (!host.Create(nullptr, 100, 100, 0, 0)) return 1;
    pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
    host.UpdateNow();

    DemoDialog dialog(host.GetHwnd());
    dialog.DoModal(host.GetHwnd());
  }
  SetToolTipFactory({});
  ShutdownDisplayBackend();
  return 0;
}
