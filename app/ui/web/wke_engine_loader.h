// The web engine, loaded once before the first web view and shut down at exit: the module
// "node.dll" opened by its absolute path in the program folder, its entry points resolved by
// name (each missing one reported in a message box, and resolving goes on), the fetcher
// installed, and the engine DPI percent computed. Without the module or its wkeInitializeEx
// nothing is resolved and Api() answers null, so no caller reaches into the engine. UI thread.
#pragma once

#include <string>

#include "app/ui/web/wke_api.h"

namespace kit_web {
class IWebHost;
}

namespace sarnovel::ui {

class WkeEngineLoader {
 public:
  static constexpr const char* kModuleName = "node.dll";

  // `folder`: where the module lies (the program folder by default); `host`: the engine's
  // fetcher and UI-thread road (not owned; must outlive the loader), null for none.
  explicit WkeEngineLoader(kit_web::IWebHost* host = nullptr, const std::string& folder = {});
  ~WkeEngineLoader();
  WkeEngineLoader(const WkeEngineLoader&) = delete;
  WkeEngineLoader& operator=(const WkeEngineLoader&) = delete;

  // The loaded engine's entry points, or null when no engine is loaded.
  static const WkeApi* Api();
  // The screen's horizontal DPI × 100 / 96 (96 gives 100, 144 gives 150).
  static int EngineDpiPercent();
  static void UpdateEngineDpiPercent();

 private:
  void* module_ = nullptr;
  WkeApi api_;
};

}  // namespace sarnovel::ui
