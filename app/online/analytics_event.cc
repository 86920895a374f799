/*
 * Builds the pieces that analytics events are made of: cleaned values, tracking ids, fixed event
 * names and the default configuration. Bad input turns into a fixed fallback text rather than an
 * error, so callers can send a result without checking it.
 */
#include "app/online/analytics_event.h"

#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "app/foundation/base/text_convert.h"
#include "app/online/config_root.h"
#include "platform/os/file_time.h"

namespace sarnovel::analytics {

std::string SanitizeEventValue(const std::string& text) {
  // The size is tested in bytes, and text that is too long is replaced as a whole, not cut.
  if (text.empty() || text.size() > 64) return "unknown";
  for (const char c : text) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return "unknown";
  }
  return text;
}

std::string MakeTrackingId(const std::string& prefix) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  uint32_t number = 0;
  // GRND_NONBLOCK makes the call fail instead of waiting for the kernel's random pool, so a start
  // early after boot is not held up.
  if (getrandom(&number, sizeof number, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof number)) {
    number = static_cast<uint32_t>(::getpid()) ^ static_cast<uint32_t>(platform::TickCountMs());
  }
  char buffer[64];
  // The part after the prefix takes 18 bytes, so a prefix over 45 bytes makes snprintf cut the end
  // of the id.
  std::snprintf(buffer, sizeof buffer, "%s_%04u%02u%02u_%08x", prefix.c_str(),
                static_cast<unsigned>(utc.tm_year + 1900), static_cast<unsigned>(utc.tm_mon + 1),
                static_cast<unsigned>(utc.tm_mday), number);
  return buffer;
}

std::string SystemVersionFromRelease(const std::string& release) {
  std::string out;
  size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    const size_t start = i;
    while (i < release.size() && release[i] >= '0' && release[i] <= '9') ++i;
    // Each part needs one to nine digits, so "6..1" is refused.
    if (i == start || i - start > 9) return "windows_unknown";
    out += release.substr(start, i - start);
    if (part < 2) {
      // A dot is required after the first two parts only; whatever follows the third number is
      // ignored, while "5.10" fails here.
      if (i >= release.size() || release[i] != '.') return "windows_unknown";
      out += '.';
      ++i;
    }
  }
  return out;
}

TrackerConfig MakeDefaultTrackerConfig() {
  TrackerConfig config;
  config.app_version = WideToUtf8(PRODUCT_VERSION);
  config.channel_id = WideToUtf8(PRODUCT_CHANNEL);
  utsname name{};
  config.system_ver = ::uname(&name) == 0 ? SystemVersionFromRelease(name.release) : "windows_unknown";
  return config;
}

bool IsClickEvent(const std::string& name) {
  return name == "sidebar_item_click" || name == "scan_cancel_click" || name == "retry_click";
}

const char* FeatureText(int module) {
  switch (module) {
    case 1:
      return "large_files";
    case 2:
      return "duplicate_files";
    case 3:
      return "virus_scan";
    default:
      return "junk_files";
  }
}

}  // namespace sarnovel::analytics
