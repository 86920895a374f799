// ui_demo about URL
// The program's web dialog, type about, with URL as the about page, on the display. It prints
// "state loading" while the loading square shows, "state loaded W H" with "rect wke_test L T R B"
// (screen) once the page is in, and "state error" with "rect btn_flush L T R B" (screen) when
// the load failed or timed out; a retry prints "state loading" again. Closing the dialog ends
// the demo with its code; bad usage exits 2.
#include "tools/ui_demo/about_demo.h"

#include <cstdio>
#include <string>

#include "app/ui/dialogs/mgr_tooltip.h"
#include "app/ui/dialogs/shell_services.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "app/ui/web/swke_webkit.h"
#include "app/ui/web/web_engine_host.h"
#include "app/ui/web/wke_engine_loader.h"
#include "app/ui/web_dialogs/web_dialog.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/layout/layout_units.h"
#include "kit/res/res_provider.h"
#include "kit/x11/display_backend.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

const KitResourceBundle* brevalo_ui_bundle();

namespace {

namespace pw = sarnovel::platform;
using namespace SOUI;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The shell's answers a lone dialog needs: the about page is the demo's address.
class DemoShell : public sarnovel::ui::IShellServices {
 public:
  explicit DemoShell(std::u16string about) : about_(std::move(about)) { sarnovel::ui::SetShellServices(this); }
  ~DemoShell() override { sarnovel::ui::SetShellServices(nullptr); }
  std::u16string GetCustomerServiceAddress(std::u16string_view) override { return {}; }
  std::optional<sarnovel::ui::UiLanguage> ResolveUiLanguage(std::u16string_view) override { return std::nullopt; }
  std::u16string GetAboutPageAddress() override { return about_; }
  std::u16string GetConfigText(std::u16string_view) override { return {}; }
  void OpenCustomerService(std::u16string_view, std::u16string_view, std::u16string_view) override {}
  std::u16string GetSystemInfoText() override { return {}; }
  SDlgBaseWnd* GetMainDlg() override { return nullptr; }

 private:
  std::u16string about_;
};

// Tells what the dialog shows after each step that may change it.
class DemoDialog : public SDlgWke {
 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    const bool handled = SDlgWke::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
    if (msg == pw::WM_INITDIALOG || msg == SWkeWebkit::kLoadResultMessage) Report();
    return handled;
  }
  bool HandleEvent(EventArgs* e) override {
    const bool handled = SDlgWke::HandleEvent(e);
    if (e->id == EVT_CMD && e->nameFrom == u"btn_flush") Report();
    return handled;
  }

 private:
  void Report() {
    if (!pw::IsWindow(GetHwnd())) return;
    RECT rc{};
    pw::GetWindowRect(GetHwnd(), &rc);
    if (GetLastResult() == kNoResult) {
      Say("state loading");
    } else if (GetLastResult() == kLoaded) {
      Say("state loaded " + std::to_string(rc.right - rc.left) + " " + std::to_string(rc.bottom - rc.top));
      UpdateNow();
      SayRect(rc, "wke_test");
    } else {
      UpdateNow();
      Say("state error");
      SayRect(rc, "btn_flush");
    }
  }
  void SayRect(const RECT& rc, const std::string& name) {
    const RECT r = FindChildByName(U16(name))->GetWindowRect();
    Say("rect " + name + " " + std::to_string(rc.left + r.left) + " " + std::to_string(rc.top + r.top) + " " +
        std::to_string(rc.left + r.right) + " " + std::to_string(rc.top + r.bottom));
  }
};

}  // namespace

int RunAboutDemo(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_demo about URL\n");
    return 2;
  }
  SetDefaultUnit(LayoutUnit::dp);
  SComMgr com;
  auto render = com.CreateRender_Skia();
  render->SetImgDecoderFactory(com.CreateImgDecoder().get());
  int code = 0;
  {
    SApplication app(render.get(), nullptr, u"UiDemoHost");
    app.TplRegisterFactory<SWkeWebkit>();
    auto program = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    program->Init(brevalo_ui_bundle());
    app.AddResProvider(program.get());
    __SetThemeNameV2(u"morvessa", u"morvessa");
    InstallProgramToolTipFactory();
    InstallDisplayBackend();
    SSouiResourceManager resources;  // the program's skins, styles and the web dialog's classes
    resources.Load(nullptr);

    // The engine starts as the program starts it: its host first, then the loader.
    sarnovel::ui::WebEngineHost web_host;
    sarnovel::ui::WkeEngineLoader loader(web_host.host());
    if (!sarnovel::ui::WkeEngineLoader::Api()) {
      std::fprintf(stderr, "ui_demo: the web engine did not load\n");
      return 1;
    }
    DemoShell shell(U16(argv[1]));
    DemoDialog dialog;
    dialog.SetType(SDlgWke::kTypeAbout);
    code = dialog.DoModal(nullptr);
  }
  SetToolTipFactory({});
  ShutdownDisplayBackend();
  return code;
}
