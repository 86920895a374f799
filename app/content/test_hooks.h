// The "SARNOVEL_" variables that let the host be driven and watched without a person: each is
// read from the environment at the moment it acts, never cached. A switch is on only when its
// value is exactly "1"; the driving hooks work only while the UI probe is on as well.
#pragma once

#include <optional>
#include <string>

#include "app/content/page_state.h"

namespace sarnovel::content {

// The value, or none when the variable is unset or empty.
std::optional<std::string> ReadEnvironmentVariable(const char* name);
// Present and exactly "1".
bool IsEnvFlagSet(const char* name);
// "SARNOVEL_UI_PROBE" and `name` both set to "1".
bool IsTestHookEnabled(const char* name);
// "SARNOVEL_AUTO_PAGE" without regard to ASCII case: "large", "duplicate", "virus"; anything
// else, or nothing, is the junk page.
UiPage GetAutoPage();

}  // namespace sarnovel::content
