/*
 * Resolves the folder that holds the settings, and the ini path inside it. A UI probe that names
 * its own root is decided first and never falls through to the configuration home. On a false
 * return `root` is left as it was.
 */
#include "app/online/config_root.h"

#include <cstdlib>
#include <cstring>

#include "app/foundation/base/environment.h"
#include "app/foundation/base/program_folders.h"
#include "platform/text/utf.h"

namespace sarnovel {

bool GetConfigRoot(const Environment& env, std::u16string& root, bool* probe) {
  if (probe != nullptr) *probe = false;
  if (env.UiProbeOn()) {
    if (const std::optional<std::string> probe_root = env.Variable("SARNOVEL_UI_PROBE_CONFIG_ROOT")) {
      const std::u16string wide = platform::Utf8ToUtf16Lossless(*probe_root);
      std::u16string full;
      if (!GetFullPath(wide.c_str(), full)) return false;
      // A root such as "/" or "C:\" stays whole.
      while (full.size() > 3 && (full.back() == u'\\' || full.back() == u'/')) full.pop_back();
      // The loop stops at three characters to spare "C:\", so "/a/" still ends in a slash here and
      // becomes "/a"; a lone "/" stays.
      if (full.size() > 1 && full.size() <= 3 && full[0] == u'/' && full.back() == u'/') full.pop_back();
      root = std::move(full);
      if (probe != nullptr) *probe = true;
      return true;
    }
  }
  const std::string config_home = env.ConfigHome();
  if (config_home.empty()) return false;
  root = platform::Utf8ToUtf16Lossless(config_home);
  if (root.back() != u'/') root += u'/';
  root += PRODUCT_IDENTITY;
  return true;
}

std::u16string GetConfigIniPath(const Environment& env) {
  std::u16string path;
  if (!GetConfigRoot(env, path)) return {};
  // A probe root of "/" already ends in a separator and gives "/config.ini", not "//config.ini".
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'/';
  path += u"config.ini";
  return path;
}

}  // namespace sarnovel
