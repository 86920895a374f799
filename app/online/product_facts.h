// The facts about this installation that the online services read: the product constants,
// the machine code and the [Online] settings of config.ini (every address, key and switch,
// empty by default, so an unconfigured program sends nothing). See doc/online-services.md.
#pragma once

#include <optional>
#include <string>

#include "app/foundation/base/environment.h"

namespace sarnovel {

struct ProductFacts {
  std::u16string version;                 // the product's version text
  std::u16string current_version;         // compared with online_version by the update launcher
  std::u16string online_version;          // [Online] OnlineVersion
  std::u16string force_update;            // [Online] ForceUpdate, read as a decimal integer by its user
  std::u16string machine_code;            // application-specific digest of the machine id
  std::u16string user_id;                 // [Online] UserId
  std::u16string report_switch;           // [Online] ReportSwitch; "1" means usage reporting is on
  std::u16string reporter_url;            // [Online] ReporterUrl
  std::u16string usage_channel_id;        // [Online] UsageChannelId
  std::u16string usage_channel_key;       // [Online] UsageChannelKey
  std::u16string report_host_url;         // [Online] ReportHostUrl
  std::u16string resource_base_url;       // [Online] ResourceBaseUrl
  std::u16string resource_service_key;    // [Online] ResourceServiceKey
  std::u16string app_service_base_url;    // [Online] AppServiceBaseUrl
  std::u16string ca_file;                 // [Online] CaFile; empty means the system bundle
  std::u16string data_recovery_page_url;  // [Online] DataRecoveryPageUrl, opened by the bottom bar
};

inline constexpr char16_t kOnlineSection[] = u"Online";

// Nullopt when the configuration root (found through `env`) cannot be found. A missing
// config.ini, section or key reads as empty; nothing is created.
std::optional<ProductFacts> LoadProductFacts(const Environment& env);

// 32 upper-case hex digits: HMAC-SHA-256 of this product's identity keyed with the id in
// `machine_id_file`, cut to 128 bits, so the raw id never leaves the machine and other
// programs' digests of it cannot be linked to ours. Empty when the file holds no id.
std::u16string MachineCode(const std::string& machine_id_file = "/etc/machine-id");

}  // namespace sarnovel
