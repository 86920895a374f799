/*
 * Turns environment variables into the switches, page choice and path overrides that drive the
 * host. The free functions do the reading, and the ProbeHooks methods bind each one to a variable
 * name. Nothing is stored between calls, so a changed variable counts from the next call on. Path
 * overrides and switches pass through the probe check first, while the page choice does not.
 */
#include "app/content/probe_hooks.h"

#include <string_view>

#include "platform/text/utf.h"

namespace sarnovel::content {
namespace {

// Only A to Z are folded, whatever the locale; other bytes must match exactly. Lengths are
// compared first, so "duplicates" is not "duplicate" and " virus" is not "virus".
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // For 'L' this is 76 - 65 + 97 = 108, which is 'l'.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadEnvironmentVariable(const Environment& env, const char* name) {
  return env.Variable(name);
}

bool IsEnvFlagSet(const Environment& env, const char* name) { return env.IsExactlyOne(name); }

bool IsTestHookEnabled(const Environment& env, const char* name) { return env.UiProbeOn() && IsEnvFlagSet(env, name); }

UiPage GetAutoPage(const Environment& env) {
  const std::optional<std::string> value = ReadEnvironmentVariable(env, "SARNOVEL_AUTO_PAGE");
  if (!value) return UiPage::Junk;
  if (EqualsIgnoringAsciiCase(*value, "large")) return UiPage::Large;
  if (EqualsIgnoringAsciiCase(*value, "duplicate")) return UiPage::Duplicate;
  if (EqualsIgnoringAsciiCase(*value, "virus")) return UiPage::Virus;
  // An unknown name gives the same page as an unset variable; HasAutoPage tells the two apart.
  return UiPage::Junk;
}

std::optional<std::u16string> ProbeHooks::Text(const char* name) const {
  const std::optional<std::string> value = ReadEnvironmentVariable(env_, name);
  if (!value) return std::nullopt;
  return platform::Utf8ToUtf16Lossless(*value);
}

// With the probe off the variable is not even read, and callers see the same empty result as for
// an unset one.
std::optional<std::u16string> ProbeHooks::ProbedText(const char* name) const {
  if (!ProbeOn()) return std::nullopt;
  return Text(name);
}

bool ProbeHooks::ProbeOn() const { return env_.UiProbeOn(); }
// The home, the system root, the scan root and the rules decide what is protected and what a scan
// lists for removal, so outside a probed run they are the user's own, whatever the environment says.
std::optional<std::u16string> ProbeHooks::UserHome() const { return ProbedText("SARNOVEL_USER_HOME"); }
std::optional<std::u16string> ProbeHooks::SystemRoot() const { return ProbedText("SARNOVEL_SYSTEM_ROOT"); }
std::optional<std::u16string> ProbeHooks::ScanRoot() const { return ProbedText("SARNOVEL_SCAN_ROOT"); }
std::optional<std::u16string> ProbeHooks::JunkRulesPath() const { return ProbedText("SARNOVEL_JUNK_RULES_PATH"); }
// Not tied to the probe, so a page named alone is opened in an ordinary run too.
bool ProbeHooks::HasAutoPage() const { return ReadEnvironmentVariable(env_, "SARNOVEL_AUTO_PAGE").has_value(); }
UiPage ProbeHooks::AutoPage() const { return GetAutoPage(env_); }
bool ProbeHooks::AutoScan() const { return IsTestHookEnabled(env_, "SARNOVEL_AUTO_SCAN"); }
bool ProbeHooks::AutoClean() const { return IsTestHookEnabled(env_, "SARNOVEL_AUTO_CLEAN"); }
bool ProbeHooks::AutoCancelScan() const { return IsTestHookEnabled(env_, "SARNOVEL_AUTO_CANCEL_SCAN"); }
bool ProbeHooks::VirusThreatFixture() const { return IsTestHookEnabled(env_, "SARNOVEL_VIRUS_THREAT_FIXTURE"); }
bool ProbeHooks::ForceReportLayout() const { return IsTestHookEnabled(env_, "SARNOVEL_FORCE_REPORT_LAYOUT"); }

}  // namespace sarnovel::content
