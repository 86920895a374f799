// The engine's protected folders as a tool asks for them, to name a root a scan with --protect
// leaves alone. Header-only: only a tool that links the engine includes it.
#pragma once

#include <functional>
#include <string>

#include "platform/fs/scan_root.h"
#include "platform/text/utf.h"
#include "sarnovel_core.h"

namespace sarnovel::tools {

// Whether the engine protects the folder at a real path, for a scan with protection on over
// `system_root` and `home`: sn_is_in_whitelist with both resolved as the engine resolves them
// (as given when they cannot be). Nothing is protected without both, as in the engine.
inline std::function<bool(const std::string&)> EngineProtection(const std::string& system_root,
                                                                const std::string& home) {
  const auto real = [](const std::string& folder) {
    const std::string resolved = platform::ResolvedScanRoot(folder);
    return platform::Utf8ToUtf16Lossless(resolved.empty() ? folder : resolved);
  };
  const bool protects = !system_root.empty() && !home.empty();
  return [protects, root = real(system_root), home = real(home)](const std::string& real_path) {
    return protects &&
           sn_is_in_whitelist(platform::Utf8ToUtf16Lossless(real_path).c_str(), root.c_str(), home.c_str()) != 0;
  };
}

}  // namespace sarnovel::tools
