// Usage events of the analytics tracker and the value rules they follow.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sarnovel::analytics {

struct Event {
  std::string name;
  std::map<std::string, std::string> properties;  // ordered by the keys' bytes
};

// The three properties every event carries.
struct TrackerConfig {
  std::string app_version;
  std::string channel_id;
  std::string system_ver;
};

// 0 found something, 1 found nothing, anything else partial.
using ScanResultKind = int;

// The text when it is 1 to 64 bytes of ASCII letters, digits, '_', '-' and '.'; else "unknown".
std::string SanitizeEventValue(const std::string& text);
// "<prefix>_<UTC yyyymmdd>_<8 hex digits>": 32 random bits from getrandom, else the process id
// XOR the low bits of the monotonic tick.
std::string MakeTrackingId(const std::string& prefix);
// The first three numbers of a kernel release ("6.1.0-18-amd64" -> "6.1.0"), or
// "windows_unknown" when it has fewer.
std::string SystemVersionFromRelease(const std::string& release);
// "2.0.5", "098" and the running kernel's version.
TrackerConfig MakeDefaultTrackerConfig();
// sidebar_item_click, scan_cancel_click and retry_click.
bool IsClickEvent(const std::string& name);
// The feature text of a module ("junk_files" for a value outside 0..3).
const char* FeatureText(int module);

}  // namespace sarnovel::analytics
