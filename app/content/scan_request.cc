// The engine request of a page's scan.
#include "app/content/scan_request.h"

#include "platform/text/utf.h"

namespace sarnovel::content {

// The probe's home wins; only without one is the environment's folder converted from UTF-8.
std::u16string GetUserHomeDirectory(const ProbeHooks& hooks) {
  if (auto home = hooks.UserHome()) return *home;
  return platform::Utf8ToUtf16Lossless(hooks.environment().HomeFolder());
}

std::u16string GetSystemRootDirectory(const ProbeHooks& hooks) {
  if (auto root = hooks.SystemRoot()) return *root;
  return u"/";
}

std::u16string GetProgramDirectory(const Environment& env) {
  return platform::Utf8ToUtf16Lossless(env.ProgramFolder());
}

sessions::NativeScanRequest BuildNativeScanRequest(const ProbeHooks& hooks, UiPage module,
                                                   const std::vector<std::u16string>& folders) {
  sessions::NativeScanRequest request;
  // The engine's mode is the page's enum number, so reordering UiPage would change which scan is
  // requested.
  request.mode = uint32_t(module);
  request.user_home = GetUserHomeDirectory(hooks);
  // A test's home (only ever under the probe) is scanned as it is: nothing in it is spared.
  request.protect = !hooks.UserHome().has_value();
  request.system_root = GetSystemRootDirectory(hooks);
  // The probe's root replaces the page's folders and is not added to them: folders A and B with
  // root T give only T.
  if (auto root = hooks.ScanRoot()) {
    request.roots = {*root};
  } else {
    request.roots = folders;
  }
  if (auto rules = hooks.JunkRulesPath()) {
    request.rules_path = *rules;
  } else {
    const std::u16string program = GetProgramDirectory(hooks.environment());
    // With program folder "/opt/p" the path is "/opt/p/package/junkfileconfig.xml"; an empty
    // folder gives a relative path, which depends on the working directory.
    request.rules_path = program.empty() ? u"package/junkfileconfig.xml" : program + u"/package/junkfileconfig.xml";
  }
  return request;
}

}  // namespace sarnovel::content
