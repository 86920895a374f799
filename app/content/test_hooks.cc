/*
 * Turns environment variables into optional strings, switches and a start page; the readers share
 * ReadEnvironmentVariable, so an empty variable counts as unset for them.
 */
#include "app/content/test_hooks.h"

#include <cstdlib>
#include <string_view>

namespace sarnovel::content {
namespace {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Equal lengths are settled first, which keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Maps only A to Z, so the result does not depend on the locale and other bytes must match
    // exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadEnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool IsEnvFlagSet(const char* name) {
  const std::optional<std::string> value = ReadEnvironmentVariable(name);
  return value && *value == "1";
}

// Asking for "SARNOVEL_UI_PROBE" itself just tests that flag twice.
bool IsTestHookEnabled(const char* name) { return IsEnvFlagSet("SARNOVEL_UI_PROBE") && IsEnvFlagSet(name); }

UiPage GetAutoPage() {
  const std::optional<std::string> value = ReadEnvironmentVariable("SARNOVEL_AUTO_PAGE");
  if (!value) return UiPage::Junk;
  if (EqualsIgnoringAsciiCase(*value, "large")) return UiPage::Large;
  if (EqualsIgnoringAsciiCase(*value, "duplicate")) return UiPage::Duplicate;
  if (EqualsIgnoringAsciiCase(*value, "virus")) return UiPage::Virus;
  return UiPage::Junk;
}

}  // namespace sarnovel::content
