// The texts the virus-database downloader writes into its diagnostic event details and shows
// to the user. Details are blank-separated key=value pairs, values unquoted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/foundation/base/environment.h"
#include "app/online/resource_entry.h"

namespace sarnovel::virus {

inline constexpr std::string_view kInitialSchemeDiagnostics =
    "source_scheme=unknown effective_scheme=unknown scheme_upgraded=false all_speed_available=false";

// Appends " key=value" (no leading blank on an empty text).
class DetailText {
 public:
  DetailText& Add(std::string_view key, std::string_view value);
  DetailText& Add(std::string_view key, const std::u16string& value);
  DetailText& Add(std::string_view key, int64_t value);
  DetailText& Flag(std::string_view key, bool value);
  // Pairs already formatted.
  DetailText& Pairs(std::string_view pairs);
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// "proxy_env_http", "proxy_env_https", "proxy_env_all", "proxy_env_no": whether HTTP_PROXY,
// HTTPS_PROXY, ALL_PROXY and NO_PROXY are set in `env`.
std::string ProxyDiagnostics(const Environment& env);
// "local_file_present", "local_bytes" and, when the file could not be looked at,
// "local_size_error" (a Windows error number).
std::string LocalFileDiagnostics(const std::u16string& path);
// "https", "http" (any letter case), "empty" or "other".
std::string_view SchemeLabel(const std::u16string& url);
// The four scheme pairs for the entry's address and the one the service downloads from.
std::string SchemeDiagnostics(const ResourceEntry& entry);
// The system's text for a Windows error number (the errno behind it), without a trailing
// full stop, line end or blank; "error N" when no errno maps to it.
std::string SystemMessage(uint32_t error);
// The service's text up to its first " [curl_code=" (whole when the marker is absent).
std::u16string WithoutCurlDiagnostics(const std::u16string& text);

}  // namespace sarnovel::virus
