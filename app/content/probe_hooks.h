// The "SARNOVEL_" variables that let the host be driven and watched without a person. Each is
// read through the program's environment at the moment it acts, never cached, and each has one
// reader below, the only place it is looked up. A switch is on only when its value is exactly
// "1"; the driving hooks, and the overrides of what is protected or removed, work only while the
// UI probe is on as well.
#pragma once

#include <optional>
#include <string>

#include "app/content/page_state.h"
#include "app/foundation/base/environment.h"

namespace sarnovel::content {

// The value, or none when the variable is unset or empty.
std::optional<std::string> ReadEnvironmentVariable(const Environment& env, const char* name);
// Present and exactly "1".
bool IsEnvFlagSet(const Environment& env, const char* name);
// "SARNOVEL_UI_PROBE" and `name` both set to "1".
bool IsTestHookEnabled(const Environment& env, const char* name);
// "SARNOVEL_AUTO_PAGE" without regard to ASCII case: "large", "duplicate", "virus"; anything
// else, or nothing, is the junk page.
UiPage GetAutoPage(const Environment& env);

// The content host's hooks, one reader each.
class ProbeHooks {
 public:
  explicit ProbeHooks(const Environment& env) : env_(env) {}

  // "SARNOVEL_UI_PROBE": probe documents are written.
  bool ProbeOn() const;
  // Folder and file overrides; none when unset or empty, and none while the probe is off.
  std::optional<std::u16string> UserHome() const;       // "SARNOVEL_USER_HOME"
  std::optional<std::u16string> SystemRoot() const;     // "SARNOVEL_SYSTEM_ROOT"
  std::optional<std::u16string> ScanRoot() const;       // "SARNOVEL_SCAN_ROOT"
  std::optional<std::u16string> JunkRulesPath() const;  // "SARNOVEL_JUNK_RULES_PATH"
  // "SARNOVEL_AUTO_PAGE": present, and the page it names.
  bool HasAutoPage() const;
  UiPage AutoPage() const;
  // The driving hooks.
  bool AutoScan() const;            // "SARNOVEL_AUTO_SCAN"
  bool AutoClean() const;           // "SARNOVEL_AUTO_CLEAN"
  bool AutoCancelScan() const;      // "SARNOVEL_AUTO_CANCEL_SCAN"
  bool VirusThreatFixture() const;  // "SARNOVEL_VIRUS_THREAT_FIXTURE"
  bool ForceReportLayout() const;   // "SARNOVEL_FORCE_REPORT_LAYOUT"

  const Environment& environment() const { return env_; }

 private:
  std::optional<std::u16string> Text(const char* name) const;
  std::optional<std::u16string> ProbedText(const char* name) const;

  const Environment& env_;
};

}  // namespace sarnovel::content
