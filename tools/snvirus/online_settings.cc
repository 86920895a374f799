/*
 * Checks, before a command goes online, that config.ini gives both the address and the key of the
 * resource service. It tests only that they are not empty, and each way of failing has its own
 * message, so the user learns which setting to add and in which file.
 */
#include <cstdio>
#include <optional>
#include <string>

#include "app/online/config_root.h"
#include "app/online/product_facts.h"
#include "tools/common/printable.h"
#include "tools/snvirus/commands.h"

namespace sarnovel::snvirus {

bool OnlineSettingsPresent(const Environment& env, const char* command) {
  const std::optional<ProductFacts> facts = LoadProductFacts(env);
  const std::u16string file = GetConfigIniPath(env);
  const std::string path = tools::Printable(file);
  if (!facts || file.empty()) {
    std::fprintf(stderr, "snvirus %s: no configuration folder is known (neither XDG_CONFIG_HOME nor HOME is set)\n",
                 command);
    return false;
  }
  const bool has_url = !facts->resource_base_url.empty();
  const bool has_key = !facts->resource_service_key.empty();
  if (has_url && has_key) return true;
  if (!has_url && !has_key) {
    std::fprintf(stderr,
                 "snvirus %s: [Online] in config.ini is empty, so no resource service is known: set "
                 "ResourceBaseUrl and ResourceServiceKey in %s\n",
                 command, path.c_str());
  } else {
    // Exactly one of the two is missing here, so a present address means that the key is the one
    // to name.
    std::fprintf(stderr, "snvirus %s: [Online] in config.ini has no %s: set it in %s\n", command,
                 has_url ? "ResourceServiceKey" : "ResourceBaseUrl", path.c_str());
  }
  return false;
}

}  // namespace sarnovel::snvirus
