// OvBrevaloTessin: the windowed program. Opens the main window on the display (X11) with the
// content host inside and runs until the window closes it. Takes no arguments.
#include <dlfcn.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/foundation/diagnostic_log.h"
#include "app/foundation/single_exe.h"
#include "app/online/config_root.h"
#include "app/shell/identity_migration.h"
#include "app/shell/language_bootstrap.h"
#include "app/shell/main_window.h"
#include "app/shell/program_controls.h"
#include "app/shell/required_resources.h"
#include "app/shell/shell_services.h"
#include "app/ui/mgr_tooltip.h"
#include "app/ui/resource_loading.h"
#include "app/ui/theme_names.h"
#include "app/ui/wke_engine_loader.h"
#include "kit/app/application.h"
#include "kit/res/res_provider.h"
#include "kit/res/skin_pool.h"
#include "kit/x11/display_backend.h"
#include "platform/sys/message_box.h"
#include "platform/sys/user_folders.h"
#include "platform/win/message_queue.h"

// The program's own bundle (the build compiles it in); the exe provider finds it by this name.
const KitResourceBundle* brevalo_ui_bundle();

namespace {

using namespace SOUI;
namespace pw = sarnovel::platform;

constexpr sarnovel::DiagnosticLogLevel kError = 2;

// The maker's resource library, opened by its absolute path in the program folder (never
// through a library search) and never unloaded; null when it is missing.
void* OpenMakerModule() {
  const std::string folder = pw::ProgramFolder();
  if (folder.empty() || folder.front() != '/') return nullptr;
  const std::string path = folder + "/ZtBLL.dll";
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* error = dlerror();
    sarnovel::LogDiagnosticEvent(kError, "bootstrap.maker_module_missing",
                                 "path=" + path + " error=" + (error ? error : ""));
  }
  return module;
}

// The program's skins, when its skin document yields any.
void LoadProgramSkins(const SApplication& app, SSkinPool& skins, bool* pushed) {
  SXmlDoc doc;
  if (app.LoadXmlDocment(&doc, u"values:sarnovel_skin") && skins.LoadSkins(doc.root()) > 0) {
    SSkinPoolMgr::Get().PushSkinPool(&skins);
    *pushed = true;
  }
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
  std::optional<sarnovel::ui::WkeEngineLoader> web_engine;  // shut down after the application
  {
    SApplication app(render.get(), nullptr);
    sarnovel::shell::RegisterProgramControls(app, [&web_engine] { web_engine.emplace(); });
    auto program = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    program->Init(brevalo_ui_bundle());
    app.AddResProvider(program.get());
    void* maker_module = OpenMakerModule();
    auto maker = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    if (maker_module == nullptr || !maker->Init(maker_module)) {
      pw::MessageBoxW(nullptr, u"Sarnovel Product: embedded ZtBLL resources failed to initialize.", u"Brevalo",
                      pw::MB_ICONERROR);
      return 1;
    }
    app.AddResProvider(maker.get());
    if (sarnovel::shell::FirstMissingRequiredResource(*program)) {
      pw::MessageBoxW(nullptr, sarnovel::shell::kIncompleteResourcesText, u"Brevalo", pw::MB_ICONERROR);
      return 1;
    }
    sarnovel::shell::LoadProgramNamedValues(app);
    SSkinPool skins;
    bool skins_pushed = false;
    LoadProgramSkins(app, skins, &skins_pushed);
    app.SetTranslator(com.CreateTranslator().get());
    sarnovel::shell::BootstrapUiLanguage();
    __SetThemeNameV2(u"morvessa", u"morvessa");
    SSouiResourceManager resources;
    resources.Load(maker_module);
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
    resources.Release();
    if (skins_pushed) SSkinPoolMgr::Get().PopSkinPool(&skins);
  }
  SetToolTipFactory({});
  ShutdownDisplayBackend();
  return code;
}
