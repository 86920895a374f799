// OvBrevaloTessin: the windowed program. Opens the main window on the display (X11) with the
// content host inside and runs until the window closes it. Takes no arguments.
#include <cstdio>

#include "app/foundation/diagnostic_log.h"
#include "app/foundation/single_exe.h"
#include "app/online/config_root.h"
#include "app/shell/identity_migration.h"
#include "app/shell/language_bootstrap.h"
#include "app/shell/main_window.h"
#include "app/shell/shell_services.h"
#include "app/shell/tray_icon.h"
#include "app/ui/ctrl_part.h"
#include "app/ui/mc_listview_ex.h"
#include "app/ui/mgr_tooltip.h"
#include "app/ui/motion_controls.h"
#include "app/ui/register_images.h"
#include "app/ui/resource_loading.h"
#include "app/ui/smenuex2.h"
#include "app/ui/theme_names.h"
#include "kit/app/application.h"
#include "kit/res/res_provider.h"
#include "kit/res/skin_pool.h"
#include "kit/res/ui_def.h"
#include "kit/values/named_value.h"
#include "kit/x11/display_backend.h"
#include "platform/win/message_queue.h"

// The program's own bundle (the build compiles it in); the exe provider finds it by this name.
const KitResourceBundle* brevalo_ui_bundle();
const KitResourceBundle* brevalo_maker_bundle();

namespace {

using namespace SOUI;

// The program's named colours and strings and its skin pool (until start-up loads them itself).
void LoadProgramValues(SApplication& app, SSkinPool& skins) {
  SXmlDoc doc;
  if (app.LoadXmlDocment(&doc, u"values:sarnovel_color")) {
    SNamedColor colors;
    colors.Init(doc.root());
    SUiDef::Get().GetUiDef()->NamedColors().Merge(colors);
  }
  if (app.LoadXmlDocment(&doc, u"values:sarnovel_string")) {
    SNamedString strings;
    strings.Init(doc.root());
    SUiDef::Get().GetUiDef()->NamedStrings().Merge(strings);
  }
  if (app.LoadXmlDocment(&doc, u"values:sarnovel_skin")) skins.LoadSkins(doc.root());
  SSkinPoolMgr::Get().PushSkinPool(&skins);
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: OvBrevaloTessin (no arguments)\n");
    return 2;
  }
  sarnovel::LogProcessIdentity();
  if (!sarnovel::shell::MigrateLegacyIdentity()) return 1603;

  SComMgr com;
  auto render = com.CreateRender_Skia();
  render->SetImgDecoderFactory(com.CreateImgDecoder().get());
  int code = 0;
  {
    SApplication app(render.get(), nullptr);
    RegisterPartControls(app);
    RegisterMotionControls(app);
    RegisterReportCheckControls(app);
    RegisterIconExControl(app);
    RegisterImageControls(app);
    RegisterListControls(app);
    RegisterMenuControls(app);
    app.TplRegisterFactory<SShellNotifyIcon>();
    auto program = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    program->Init(brevalo_ui_bundle());
    app.AddResProvider(program.get());
    auto maker = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    maker->Init(brevalo_maker_bundle());
    app.AddResProvider(maker.get());
    app.SetTranslator(com.CreateTranslator().get());
    __SetThemeNameV2(u"morvessa", u"morvessa");
    SSouiResourceManager resources;
    resources.Load(nullptr);
    SSkinPool skins;
    LoadProgramValues(app, skins);
    sarnovel::shell::BootstrapUiLanguage();
    InstallProgramToolTipFactory();
    InstallDisplayBackend();

    sarnovel::shell::ShellServicesImpl services;
    sarnovel::ui::SetShellServices(&services);
    sarnovel::CSingleExe& instance = sarnovel::SingleExeInstance();
    sarnovel::InitSingleInstanceGlobals();
    instance.SetMutexName(std::u16string(u"Local\\") + sarnovel::PRODUCT_IDENTITY);
    instance.SetWindowClass(app.GetHostClassName().c_str());
    instance.SetWindowTitle(sarnovel::PRODUCT_DISPLAY_NAME);
    if (!instance.Check()) {
      code = 0;  // the running instance was asked to come forward
    } else if (sarnovel::shell::CMainDlg* main = sarnovel::shell::GetMainDlg()) {
      code = app.Run(main->GetHwnd());
      sarnovel::shell::DestroyMainDlg();
      // Windows closed by the main window's widgets (the tray's hidden one) end on posted messages.
      sarnovel::platform::MSG msg{};
      while (sarnovel::platform::PeekMessageW(&msg, nullptr, 0, 0, sarnovel::platform::PM_REMOVE)) {
        sarnovel::platform::DispatchMessageW(&msg);
      }
    } else {
      code = 1;
    }
    sarnovel::ui::SetShellServices(nullptr);
    SSkinPoolMgr::Get().PopSkinPool(&skins);
    resources.Release();
  }
  SetToolTipFactory({});
  ShutdownDisplayBackend();
  return code;
}
