// The engine request of a page's scan, and the folders it names: the home, the system root and
// the program folder, each overridable by the probe's hooks.
#pragma once

#include <string>
#include <vector>

#include "app/content/page_state.h"
#include "app/content/probe_hooks.h"
#include "app/foundation/base/environment.h"
#include "app/sessions/scan_session.h"

namespace sarnovel::content {

// The engine request of `module`'s scan over `folders`.
sessions::NativeScanRequest BuildNativeScanRequest(const ProbeHooks& hooks, UiPage module,
                                                   const std::vector<std::u16string>& folders);
std::u16string GetUserHomeDirectory(const ProbeHooks& hooks);
std::u16string GetSystemRootDirectory(const ProbeHooks& hooks);
std::u16string GetProgramDirectory(const Environment& env);

}  // namespace sarnovel::content
