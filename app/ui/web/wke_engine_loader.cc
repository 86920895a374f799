/*
 * Opens the engine module, starts it and publishes its entry points through one pointer that the
 * static Api() returns. The constructor leaves early, with nothing published, when the folder is
 * not absolute, the module does not open or wkeInitializeEx is missing. DPI, host and local root
 * are handed to the engine before the table is published, and the destructor withdraws the table
 * before it shuts the engine down.
 */
#include "app/ui/web/wke_engine_loader.h"

#include <dlfcn.h>

#include "app/foundation/os_helpers/program_module.h"
#include "platform/sys/message_box.h"
#include "platform/sys/user_folders.h"
#include "platform/win/gdi.h"

namespace sarnovel::ui {
namespace {

const WkeApi* g_api = nullptr;
int g_dpi_percent = 100;

std::u16string Widen(const char* ascii) { return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii)); }

}  // namespace

WkeEngineLoader::WkeEngineLoader(kit_web::IWebHost* host, const std::string& folder) {
  const std::string dir = folder.empty() ? platform::ProgramFolder() : folder;
  if (dir.empty() || dir[0] != '/') return;  // only an absolute path, never a search
  module_ = OpenProgramModule(dir + "/" + kModuleName, dir);
  if (module_ == nullptr) return;
  api_.wkeInitializeEx = reinterpret_cast<decltype(api_.wkeInitializeEx)>(dlsym(module_, "wkeInitializeEx"));
  if (api_.wkeInitializeEx == nullptr) {
    dlclose(module_);
    module_ = nullptr;
    return;
  }
  api_.wkeInitializeEx(nullptr);
#define SARNOVEL_WKE_RESOLVE(name)                                                          \
  api_.name = reinterpret_cast<decltype(api_.name)>(dlsym(module_, #name));                 \
  if (api_.name == nullptr) {                                                               \
    const std::u16string caption = Widen(#name);                                            \
    platform::MessageBoxW(nullptr, u"wke api not found", caption.c_str(), platform::MB_OK); \
  }
  SARNOVEL_WKE_ENTRIES(SARNOVEL_WKE_RESOLVE)
#undef SARNOVEL_WKE_RESOLVE
  if (api_.wkeEnableHighDPISupport) api_.wkeEnableHighDPISupport();
  UpdateEngineDpiPercent();
  if (api_.brevaloWebSetDpiPercent) api_.brevaloWebSetDpiPercent(g_dpi_percent);
  if (api_.brevaloWebSetHost && host) api_.brevaloWebSetHost(host);
  if (api_.brevaloWebSetLocalRoot) api_.brevaloWebSetLocalRoot(dir.c_str());
  g_api = &api_;
}

WkeEngineLoader::~WkeEngineLoader() {
  if (module_ == nullptr) return;
  // Another loader may have published its own table since, and that one must stay.
  if (g_api == &api_) g_api = nullptr;
  // The host need only outlive the loader, so the engine is made to let go of it here.
  if (api_.brevaloWebSetHost) api_.brevaloWebSetHost(nullptr);
  if (api_.wkeShutdown) api_.wkeShutdown();
  // The module stays mapped: callbacks and texts it handed out may still be referenced.
}

const WkeApi* WkeEngineLoader::Api() { return g_api; }

int WkeEngineLoader::EngineDpiPercent() { return g_dpi_percent; }

void WkeEngineLoader::UpdateEngineDpiPercent() {
  platform::HDC dc = platform::GetDC(nullptr);
  const int dpi = platform::GetDeviceCaps(dc, platform::LOGPIXELSX);
  platform::ReleaseDC(nullptr, dc);
  // Integer division rounds down: 110 dpi gives 11000 / 96 = 114. A reading of zero or less falls
  // back to 100.
  g_dpi_percent = dpi > 0 ? dpi * 100 / 96 : 100;
}

}  // namespace sarnovel::ui
