// ui_demo ball [--language CODE]
// The floating ball on the display, placed and docking as the program's ball does, its menu in
// the language CODE (a program translation such as "de"; default: the source texts). It prints
// "rect ball L T R B" once placed and shown, then "ready"; "command N" for each command the
// ball's menu sends it (0 when the menu is dismissed). The demo ends with 0 once the ball is
// hidden (the system close); there is no main window, so the menu's commands act on nothing.
// Bad usage exits 2.
#include "tools/ui_demo/ball_demo.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "app/ui/flow/dlg_flow.h"
#include "app/ui/theme/language_packages.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/res/res_provider.h"
#include "kit/x11/display_backend.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"
#include "tools/common/printable.h"

const KitResourceBundle* brevalo_ui_bundle();

namespace {

namespace pw = sarnovel::platform;
using namespace SOUI;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class DemoBall : public SDlgFlow {
 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == pw::WM_COMMAND) Say("command " + std::to_string(pw::LOWORD(static_cast<uintptr_t>(wparam))));
    if (msg == pw::WM_SHOWWINDOW && wparam == FALSE) pw::PostQuitMessage(0);
    return SDlgFlow::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }
};

}  // namespace

int RunBallDemo(int argc, char** argv) {
  std::u16string language;
  if (argc == 3 && std::string_view(argv[1]) == "--language") {
    language = U16(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: ui_demo ball [--language CODE]\n");
    return 2;
  }
  SComMgr com;
  auto render = com.CreateRender_Skia();
  render->SetImgDecoderFactory(com.CreateImgDecoder().get());
  int code = 0;
  {
    CAutoRefPtr<ITranslatorMgr> translator = com.CreateTranslator();  // outlives the application
    SApplication app(render.get(), nullptr, u"UiDemoHost");
    auto program = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    program->Init(brevalo_ui_bundle());
    app.AddResProvider(program.get());
    if (!language.empty()) {
      app.SetTranslator(translator.get());
      if (!LoadLanguagePackage(language, u"LANG", language, u"LANGGLOBAL")) {
        std::fprintf(stderr, "ui_demo ball: no translation \"%s\"\n", sarnovel::tools::Printable(argv[2]).c_str());
        return 2;
      }
    }
    __SetThemeNameV2(u"morvessa", u"morvessa");
    InstallDisplayBackend();
    SSouiResourceManager resources;  // the ball's and its menu's skins
    resources.Load(nullptr);
    DemoBall ball;
    if (!ball.CreateEx(nullptr, SDlgFlow::kStyle, SDlgFlow::kExStyle, 0, 0, 0, 0)) return 1;
    pw::SendMessageW(ball.GetHwnd(), pw::WM_INITDIALOG, 0, 0);
    pw::ShowWindow(ball.GetHwnd(), pw::SW_SHOWNOACTIVATE);
    ball.UpdateNow();
    RECT r{};
    pw::GetWindowRect(ball.GetHwnd(), &r);
    Say("rect ball " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
        std::to_string(r.bottom));
    Say("ready");
    code = app.Run(ball.GetHwnd());
    if (pw::IsWindow(ball.GetHwnd())) pw::DestroyWindow(ball.GetHwnd());
  }
  ShutdownDisplayBackend();
  return code;
}
