// OvBrevaloTessin: the windowed program. Opens the main window on the display (X11) with the
// content host inside and runs until the window closes it. Takes no arguments.
//
// Start-up runs in a fixed order and every step either succeeds, is skipped after a box, or
// ends the process with its exit code (the parent sees it modulo 256: 1603 as 67, -1 as 255):
// log lines, settings migration (1603), the display (2), the crash catcher, the kit with the
// program's controls and the web engine, resources (1), the language (-1), the one-instance
// decision (0 for a second start) and the message loop, then shutdown in reverse.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/base/environment.h"
#include "app/foundation/base/format_w.h"
#include "app/foundation/desktop/single_exe.h"
#include "app/foundation/os_helpers/program_module.h"
#include "app/online/config_root.h"
#include "app/online/dump_catch_upload.h"
#include "app/shell/identity_migration.h"
#include "app/shell/language_bootstrap.h"
#include "app/shell/main_window.h"
#include "app/shell/program/startup_boxes.h"
#include "app/shell/program_controls.h"
#include "app/shell/required_resources.h"
#include "app/shell/shell_services.h"
#include "app/shell/tip_question.h"
#include "app/ui/dialogs/mgr_tooltip.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "app/ui/web/web_engine_host.h"
#include "app/ui/web/wke_engine_loader.h"
#include "kit/app/application.h"
#include "kit/layout/layout_units.h"
#include "kit/res/res_provider.h"
#include "kit/res/skin_pool.h"
#include "kit/x11/display_backend.h"
#include "kit/x11/x11_backend.h"
#include "platform/os/open_file_limit.h"
#include "platform/os/standard_descriptors.h"
#include "platform/sys/message_box.h"
#include "platform/sys/trusted_file.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"
#include "platform/win/message_queue.h"

// The program's own bundle (the build compiles it in); the exe provider finds it by this name.
const KitResourceBundle* brevalo_ui_bundle();

namespace {

using namespace SOUI;
namespace pw = sarnovel::platform;

constexpr int kExitMigrationFailed = 1603;
constexpr int kExitResourcesMissing = 1;
constexpr int kExitLanguageNotSaved = -1;
constexpr int kExitNoDisplay = 2;

constexpr char16_t kMainWindowClass[] = u"MainClsSARNOVEL";
constexpr char16_t kInstanceMutexName[] = u"MUTEX_SARNOVEL";
constexpr uint32_t kFindWindowTimeoutMs = 3000;

using sarnovel::kLogError;
using sarnovel::kLogInfo;
using sarnovel::kLogWarn;

void Log(sarnovel::DiagnosticLogLevel level, const char* event, const std::string& detail = {}) {
  sarnovel::LogDiagnosticEvent(level, event, detail);
}

void FatalBox(const char16_t* text) { pw::MessageBoxW(nullptr, text, u"Brevalo", pw::MB_ICONERROR); }

// Before the user's language is installed, the locale's: a box of the kit then speaks it, as the
// boxes before the kit (zenity's) do. Start-up ends after such a box, so the translator the
// language step would make comes now where it is not there yet.
void InstallTheLocalesLanguage(SApplication& app, const SComMgr& com) {
  if (app.GetTranslator() == nullptr) app.SetTranslator(com.CreateTranslator().get());
  sarnovel::shell::InstallLocaleUiLanguage();
}

// A box with an English text (no catalogue text) and buttons in the locale's language.
void FatalBoxBeforeTheLanguage(SApplication& app, const SComMgr& com, const char16_t* text) {
  InstallTheLocalesLanguage(app, com);
  FatalBox(text);
}

int Exit(int code) {
  Log(kLogInfo, "process.exit", "exit_code=" + std::to_string(code));
  return code;
}

// The reason the display cannot be used, empty once it is open.
std::string OpenDisplay(const sarnovel::Environment& env) {
  const std::optional<std::string> name = env.Variable("DISPLAY");
  if (InstallDisplayBackend() == DisplayKind::kX11) return {};
  return name ? "cannot open the display \"" + *name + "\"" : "DISPLAY is not set";
}

// Empty when the program and the engine library beside it, and their folder, could only have
// been put there by root or by this user. Nothing of the program folder is mapped yet (the
// engine is loaded at the first call of one of its functions): a folder others can write is
// refused at once, before anything is loaded or started from it.
std::string UntrustedProgramFolder() {
  const std::string folder = pw::ProgramFolder();
  for (const std::string& file : {pw::ExecutablePath(), folder + "/libsarnovel_core.so"}) {
    const sarnovel::platform::TrustVerdict verdict = sarnovel::platform::CheckTrustedFile(file, folder);
    if (!verdict.trusted && !(verdict.missing && verdict.entry == file && verdict.mode == 0)) {
      return verdict.Describe();
    }
  }
  return {};
}

// The worker's test database ("SARNOVEL_VIRUS_DB_FILE") stands in for the whole virus database:
// a program a user starts scans with the installed one whatever its environment holds. Only a
// probed run hands it on to the workers it starts (scans, database checks, a restart's program).
// Called before any thread starts.
void WithholdTestDatabaseUnlessProbed(const sarnovel::Environment& env) {
  if (!env.UiProbeOn()) ::unsetenv("SARNOVEL_VIRUS_DB_FILE");
}

// The maker's resource library, opened by its absolute path in the program folder (never
// through a library search) and never unloaded; null when it is missing.
void* OpenMakerModule() {
  const std::string folder = pw::ProgramFolder();
  if (folder.empty() || folder.front() != '/') return nullptr;
  const std::string path = folder + "/ZtBLL.dll";
  void* module = sarnovel::OpenProgramModule(path, folder);
  if (module == nullptr) {
    const char* error = dlerror();
    Log(kLogError, "bootstrap.maker_module_missing", "path=" + path + " error=" + (error ? error : ""));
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

// The main window keeps five descriptors open for good (the ad module, the hot-plug module and the
// engine, and a pipe's two ends) and opens files for a moment beside them, a font on the UI thread
// while the downloader's thread writes the log. With the last descriptor gone a font fails to load
// and the window never shows, with nothing said: it is refused here instead, with the line and
// the box that name what ran out.
constexpr int kMainWindowDescriptors = 5 + 2;
// The box's text, in the user's language ("%s": the limit).
constexpr char16_t kDescriptorsExhaustedText[] =
    u"Brevalo 无法打开主窗口：打开的文件过多（上限为 %s）。请提高打开文件数的上限后重新启动。";

bool EnoughDescriptorsForTheMainWindow() {
  const int left = pw::DescriptorsFree(kMainWindowDescriptors);
  if (left >= kMainWindowDescriptors) return true;
  const std::string count = std::to_string(pw::OpenFileLimit(std::numeric_limits<long>::max()));
  Log(kLogError, "bootstrap.descriptors_exhausted",
      "left=" + std::to_string(left) + " needed=" + std::to_string(kMainWindowDescriptors) + " limit=" + count);
  std::fprintf(stderr,
               "Brevalo: not starting: too many open files: %d descriptors left of the limit of %s, the main window "
               "needs %d (ulimit -n)\n",
               left, count.c_str(), kMainWindowDescriptors);
  // The box needs a descriptor of its own for its font: with none left it would wait unseen.
  if (left > 0) {
    const std::u16string text =
        sarnovel::FormatW(sarnovel::shell::TranslateText(kDescriptorsExhaustedText), pw::Utf8ToUtf16Lossless(count));
    FatalBox(text.c_str());
  }
  return false;
}

// The one-instance decision and, for the first instance, the main window's life.
int RunOneInstance(SApplication& app, const sarnovel::Environment& env) {
  sarnovel::CSingleExe& instance = sarnovel::SingleExeInstance();
  instance.SetWindowTitle(sarnovel::PRODUCT_DISPLAY_NAME);
  instance.SetMutexName(kInstanceMutexName);
  instance.SetWindowClass(kMainWindowClass);
  instance.SetTimeout(kFindWindowTimeoutMs);
  instance.Release();
  if (!instance.Check()) {
    if (instance.GetMutexHandle() == nullptr) {
      std::fprintf(stderr, "Brevalo: the single-instance lock could not be made; not starting\n");
      Log(kLogError, "bootstrap.instance_lock_failed");
    } else {
      Log(kLogInfo, "bootstrap.second_instance");  // the running one was asked to come forward
    }
    return 0;
  }
  if (!EnoughDescriptorsForTheMainWindow()) return kExitResourcesMissing;
  sarnovel::shell::CMainDlg* main = sarnovel::shell::GetMainDlg(env);
  if (main == nullptr) {
    Log(kLogError, "bootstrap.main_window_failed");
    return 1;
  }
  // A session's logout (SIGTERM), Ctrl+C or a hang-up closes the window as a confirmed close
  // does while the loop runs; after it, the default end.
  SX11Backend* x11 = GetX11Backend();
  if (x11 != nullptr && !x11->WatchTerminationSignals([main](int signal) { main->OnTerminationSignal(signal); })) {
    Log(kLogWarn, "bootstrap.signals_not_watched");
  }
  const int code = app.Run(main->GetHwnd());
  if (x11 != nullptr) x11->WatchTerminationSignals(nullptr);
  Log(kLogInfo, "shutdown.message_loop_ended", "exit_code=" + std::to_string(code));
  sarnovel::shell::DestroyMainDlg();
  // Windows closed by the main window's widgets (the tray's hidden one) end on posted messages.
  pw::MSG msg{};
  while (pw::PeekMessageW(&msg, nullptr, 0, 0, pw::PM_REMOVE)) pw::DispatchMessageW(&msg);
  Log(kLogInfo, "shutdown.main_window_destroyed");
  return code;
}

// Descriptors loading a module takes at once: the check's folder and file, and the loader's own.
constexpr int kModuleLoadDescriptors = 3;

// The module box's text, in the locale's language as its buttons are ("%s": the module, the limit).
constexpr char16_t kModuleDescriptorsText[] =
    u"Brevalo 无法加载模块 %s：打开的文件过多（上限为 %s）。请提高打开文件数的上限后重新启动。";

// A module that failed to load with fewer descriptors left than a load takes failed for want of
// them, not for the module: the line and the box say so and name the limit, as the start check
// before the main window does. False, saying nothing, otherwise.
bool SayModuleFailedForDescriptors(SApplication& app, const SComMgr& com, const char* module) {
  const int left = pw::DescriptorsFree(kModuleLoadDescriptors);
  if (left >= kModuleLoadDescriptors) return false;
  const std::string count = std::to_string(pw::OpenFileLimit(std::numeric_limits<long>::max()));
  Log(kLogError, "bootstrap.descriptors_exhausted",
      std::string("module=") + module + " left=" + std::to_string(left) + " limit=" + count);
  std::fprintf(stderr,
               "Brevalo: not starting: too many open files: %s could not be loaded with %d descriptors left of the "
               "limit of %s (ulimit -n)\n",
               module, left, count.c_str());
  if (left > 0) {
    InstallTheLocalesLanguage(app, com);
    const std::u16string text = sarnovel::FormatW(sarnovel::shell::TranslateText(kModuleDescriptorsText),
                                                  pw::Utf8ToUtf16Lossless(module), pw::Utf8ToUtf16Lossless(count));
    FatalBox(text.c_str());
  }
  return true;
}

// Everything that needs the application object: resources, language, the instance decision.
int RunApplication(const sarnovel::Environment& env, SApplication& app, const SComMgr& com,
                   std::optional<sarnovel::ui::WebEngineHost>& web_host,
                   std::optional<sarnovel::ui::WkeEngineLoader>& web_engine) {
  sarnovel::shell::RegisterProgramControls(app, [&web_host, &web_engine] {
    web_host.emplace();
    if (!web_host->ok()) Log(kLogWarn, "bootstrap.web_engine_host_missing");
    web_engine.emplace(web_host->host());
    if (sarnovel::ui::WkeEngineLoader::Api() == nullptr) {
      Log(kLogWarn, "bootstrap.web_engine_missing",
          "module=" + std::string(sarnovel::ui::WkeEngineLoader::kModuleName));
    }
  });
  auto program = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
  program->Init(brevalo_ui_bundle());
  app.AddResProvider(program.get());
  sarnovel::shell::UseKitBoxes();
  void* maker_module = OpenMakerModule();
  auto maker = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
  if (maker_module == nullptr || !maker->Init(maker_module)) {
    if (!SayModuleFailedForDescriptors(app, com, "ZtBLL.dll"))
      FatalBoxBeforeTheLanguage(app, com, u"Sarnovel Product: embedded ZtBLL resources failed to initialize.");
    return kExitResourcesMissing;
  }
  app.AddResProvider(maker.get());
  if (sarnovel::shell::FirstMissingRequiredResource(*program)) {
    FatalBoxBeforeTheLanguage(app, com, sarnovel::shell::kIncompleteResourcesText);
    return kExitResourcesMissing;
  }
  sarnovel::shell::LoadProgramNamedValues(app);
  SSkinPool skins;
  bool skins_pushed = false;
  LoadProgramSkins(app, skins, &skins_pushed);
  app.SetTranslator(com.CreateTranslator().get());
  if (!sarnovel::shell::BootstrapUiLanguage(env)) {
    FatalBoxBeforeTheLanguage(
        app, com, u"Unable to save the language setting. Check access to the configuration folder and restart.");
    if (skins_pushed) SSkinPoolMgr::Get().PopSkinPool(&skins);
    return kExitLanguageNotSaved;
  }
  __SetThemeNameV2(u"morvessa", u"morvessa");
  SSouiResourceManager resources;
  resources.Load(maker_module);
  InstallProgramToolTipFactory();

  sarnovel::shell::ShellServicesImpl services(env);
  sarnovel::ui::SetShellServices(&services);
  const int code = RunOneInstance(app, env);
  sarnovel::ui::SetShellServices(nullptr);
  resources.Release();
  if (skins_pushed) SSkinPoolMgr::Get().PopSkinPool(&skins);
  SetToolTipFactory({});
  Log(kLogInfo, "shutdown.resources_released");
  return code;
}

// The kit's part of the process: components, the application and what it runs.
int RunKit(const sarnovel::Environment& env) {
  SComMgr com;
  // Modules and data are found beside the program whatever folder it was started from.
  const std::string folder = pw::ProgramFolder();
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) Log(kLogWarn, "bootstrap.chdir_failed", "folder=" + folder);
  auto render = com.CreateRender_Skia();
  render->SetImgDecoderFactory(com.CreateImgDecoder().get());
  std::optional<sarnovel::ui::WebEngineHost> web_host;      // the engine's fetcher, gone after the engine
  std::optional<sarnovel::ui::WkeEngineLoader> web_engine;  // shut down after the application
  int code = 0;
  {
    SApplication app(render.get(), nullptr, kMainWindowClass);
    code = RunApplication(env, app, com, web_host, web_engine);
    sarnovel::shell::UseEarlyBoxes(true);  // the kit's dialogs go with the application object
  }
  Log(kLogInfo, "shutdown.application_destroyed");
  if (web_engine && sarnovel::ui::WkeEngineLoader::Api() != nullptr) {
    web_engine.reset();
    Log(kLogInfo, "shutdown.web_engine_shut_down");
  }
  return code;
}

}  // namespace

int main(int argc, char**) {
  // Started with 0-2 closed, the lock or the log would take those numbers and a line meant for
  // standard error would be written into it.
  if (!pw::OpenClosedStandardDescriptors()) return kExitResourcesMissing;
  pw::RaiseOpenFileLimit();
  // Every thread allocates from the one main heap. glibc would give other threads heaps of their
  // own, which grow a page per system call: the report builder took thousands of such calls for a
  // 200,000-row report, and its time depended on how the last build had left those heaps
  // (doc/content-host.md, the flow benchmark). Set before any thread starts.
  mallopt(M_ARENA_MAX, 1);
  const sarnovel::Environment& env = sarnovel::SystemEnvironment();
  WithholdTestDatabaseUnlessProbed(env);
  if (argc > 1) {
    std::fprintf(stderr, "usage: OvBrevaloTessin (no arguments)\n");
    return 2;
  }
  sarnovel::WriteDiagnosticLog(kLogInfo, "process.entered",
                               std::string("build_date=") + __DATE__ + " build_time=" + __TIME__ +
                                   " pointer_bits=" + std::to_string(sizeof(void*) * 8));
  sarnovel::LogProcessIdentity();
  sarnovel::shell::UseEarlyBoxes(env.Variable("DISPLAY").has_value());
  // Its own path comes from /proc: without it no module could be judged or found, and each box
  // would name a module that is there.
  if (const std::string self = pw::ExecutablePath(); self.empty() || self.front() != '/') {
    Log(kLogError, "bootstrap.program_folder_unknown");
    std::fprintf(stderr, "Brevalo: not starting: it cannot find its own folder (is /proc mounted?)\n");
    FatalBox(u"Brevalo cannot find its own folder, so it cannot check or load its modules.");
    return Exit(kExitResourcesMissing);
  }
  if (const std::string problem = UntrustedProgramFolder(); !problem.empty()) {
    Log(kLogError, "bootstrap.program_folder_untrusted", "reason=" + problem);
    std::fprintf(stderr, "Brevalo: not starting: %s\n", problem.c_str());
    const std::u16string text =
        u"Brevalo cannot start from a folder others can change: " + sarnovel::platform::Utf8ToUtf16Lossless(problem);
    FatalBox(text.c_str());
    return Exit(kExitResourcesMissing);
  }
  if (!sarnovel::shell::MigrateLegacyIdentity(env)) {
    FatalBox(u"Unable to migrate previous settings. Close Brevalo and retry.");
    return Exit(kExitMigrationFailed);
  }
  SetDefaultUnit(LayoutUnit::dp);
  if (const std::string reason = OpenDisplay(env); !reason.empty()) {
    std::fprintf(stderr, "Brevalo needs an X display (%s)\n", reason.c_str());
    Log(kLogError, "bootstrap.no_display", "reason=" + reason);
    return Exit(kExitNoDisplay);
  }
  sarnovel::shell::UseEarlyBoxes(true);
  sarnovel::RegisterDumpCatchUpload();
  const int code = RunKit(env);
  sarnovel::shell::UsePlainBoxes();
  ShutdownDisplayBackend();
  Log(kLogInfo, "shutdown.display_closed");
  return Exit(code);
}
