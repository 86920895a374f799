// The configuration root and its settings file "config.ini".
//
// The root is the environment's configuration home + /OvBrevaloTessin (by default
// $XDG_CONFIG_HOME, see platform::ConfigHome), or, for UI probes
// (SARNOVEL_UI_PROBE exactly "1" in the environment handed in), the folder named by
// SARNOVEL_UI_PROBE_CONFIG_ROOT made absolute, without trailing separators. Paths are POSIX
// paths with '/' kept.
#pragma once

#include <string>

#include "app/foundation/base/environment.h"

namespace sarnovel {

inline constexpr char16_t PRODUCT_IDENTITY[] = u"OvBrevaloTessin";
inline constexpr char16_t LEGACY_PRODUCT_IDENTITY[] = u"OvBrevalo";
inline constexpr char16_t PRODUCT_DISPLAY_NAME[] = u"Brevalo";
inline constexpr char16_t PRODUCT_VERSION[] = u"2.0.5";
inline constexpr char16_t PRODUCT_VERSION_CODE[] = u"205";
inline constexpr char16_t PRODUCT_CHANNEL[] = u"098";
inline constexpr char16_t PRODUCT_NUMBER[] = u"190";
inline constexpr char16_t PRODUCT_CODE[] = u"190205000";

// False when the configuration folder is unknown, or when a probe root is asked for and
// cannot be resolved (no fallback then). `probe`, when given, tells whether the probe root
// was used.
bool GetConfigRoot(const Environment& env, std::u16string& root, bool* probe = nullptr);

// The root, '/' and "config.ini"; empty when the root cannot be found.
std::u16string GetConfigIniPath(const Environment& env);

}  // namespace sarnovel
