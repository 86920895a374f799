// The one-time migration of the previous identity's settings: its folder
// ($XDG_CONFIG_HOME/OvBrevalo) into the configuration root, and its per-user registry key
// (HKEY_CURRENT_USER "SOFTWARE\OvBrevalo") into the new one. Both only add what is missing, so
// a migration broken off half way completes at a later start; each is done once its mark
// exists (the marker file in the root, the completion value in the new key).
#pragma once

#include <cstdint>
#include <string>

#include "app/foundation/base/environment.h"
#include "platform/sys/registry.h"

namespace sarnovel::shell {

inline constexpr char16_t kMigrationMarkerName[] = u"identity-migration-v1.complete";
inline constexpr char16_t kRegistryMigrationValue[] = u"LegacyIdentityMigrationCompleteV1";

// Copies the values and sub-keys of `source` into `destination`, `depth` levels below the
// start (callers pass 0), keeping each value's type and bytes. Values that exist in the
// destination stay as they are. More than 64 levels give 161; the first error stops the copy.
platform::LSTATUS CopyRegistryTree(platform::HKEY source, platform::HKEY destination, int depth);

// Copies HKEY_CURRENT_USER\`legacy_key` into HKEY_CURRENT_USER\`new_key` unless the completion
// value says it was done, then writes that value (REG_DWORD 1). 0 when there is no legacy key
// or the copy was done before; 13 when the completion value has another type, size or value.
platform::LSTATUS MigrateLegacyRegistry(const std::u16string& legacy_key, const std::u16string& new_key);

// The whole migration at start-up. With a probe root (asked for through `env`) only makes sure
// the root is a folder. False on any failure (the program then ends); what was copied before
// stays.
bool MigrateLegacyIdentity(const Environment& env);

}  // namespace sarnovel::shell
