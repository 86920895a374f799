/*
 * Builds the blank-separated details for the downloader's log records and turns error numbers and
 * service messages into readable text. DetailText gathers pairs through chained calls. Each
 * diagnostics function fills one and returns its string, which a caller splices into a longer
 * record with Pairs. SystemMessage works backwards from a Windows error number to an errno and
 * takes the system's text for that.
 */
#include "app/virus/virus_db_download_details.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/foundation/base/environment.h"
#include "app/virus/virus_db_store.h"
#include "platform/os/win_error.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"

namespace sarnovel::virus {
namespace {

// The errno the store's or the file layer's error number came from.
int ErrnoFor(uint32_t error) {
  // These cases are settled before the scan, which returns the lowest match. Without the
  // access-denied case the scan would stop at EPERM, which is below EACCES, and give a different
  // text.
  if (error == kVirusDbInvalidArgument) return EINVAL;
  if (error == kVirusDbNotPermitted) return EPERM;
  if (error == platform::kErrorPathNotFound) return ENOENT;
  if (error == platform::kErrorAccessDenied) return EACCES;  // EPERM maps there too
  // Inverts the platform's errno mapping by trying each errno in turn; 0 tells SystemMessage that
  // none matched.
  for (int e = 1; e < 134; ++e) {
    if (platform::WinErrorFromErrno(e) == error) return e;
  }
  return 0;
}

}  // namespace

DetailText& DetailText::Add(std::string_view key, std::string_view value) {
  if (!text_.empty()) text_ += ' ';
  text_.append(key).append("=").append(value);
  return *this;
}

DetailText& DetailText::Add(std::string_view key, const std::u16string& value) {
  // The converted string is a temporary that lives until the return expression ends, so the view
  // stays valid while it is appended.
  return Add(key, std::string_view(platform::Utf16ToUtf8Lossless(value)));
}

DetailText& DetailText::Add(std::string_view key, int64_t value) { return Add(key, std::to_string(value)); }

DetailText& DetailText::Flag(std::string_view key, bool value) {
  return Add(key, std::string_view(value ? "true" : "false"));
}

DetailText& DetailText::Pairs(std::string_view pairs) {
  // Leaving early keeps an empty argument from adding a stray blank.
  if (pairs.empty()) return *this;
  if (!text_.empty()) text_ += ' ';
  text_.append(pairs);
  return *this;
}

std::string ProxyDiagnostics(const Environment& env) {
  DetailText d;
  d.Flag("proxy_env_http", env.Present("HTTP_PROXY"))
      .Flag("proxy_env_https", env.Present("HTTPS_PROXY"))
      .Flag("proxy_env_all", env.Present("ALL_PROXY"))
      .Flag("proxy_env_no", env.Present("NO_PROXY"));
  return d.str();
}

std::string LocalFileDiagnostics(const std::u16string& path) {
  const std::string bytes = platform::Utf16ToUtf8Lossless(path);
  struct stat st;
  DetailText d;
  if (::stat(bytes.c_str(), &st) != 0) {
    // Saved at once, because the string building below may overwrite errno.
    const int err = errno;
    return d.Flag("local_file_present", false)
        .Add("local_bytes", int64_t{0})
        .Add("local_size_error", static_cast<int64_t>(platform::WinErrorForPath(err, bytes)))
        .str();
  }
  // Only a regular file counts as present. A folder passes stat, yet gives false and 0 bytes, with
  // no error number.
  const bool regular = S_ISREG(st.st_mode);
  return d.Flag("local_file_present", regular).Add("local_bytes", regular ? static_cast<int64_t>(st.st_size) : 0).str();
}

std::string_view SchemeLabel(const std::u16string& url) {
  if (url.empty()) return "empty";
  if (platform::StartsWithAsciiFolded(url, u"https://")) return "https";
  if (platform::StartsWithAsciiFolded(url, u"http://")) return "http";
  return "other";
}

std::string SchemeDiagnostics(const ResourceEntry& entry) {
  bool upgraded = false;
  const std::u16string effective = UpgradeVirusDbUrlScheme(entry, entry.url, &upgraded);
  DetailText d;
  return d.Add("source_scheme", SchemeLabel(entry.url))
      .Add("effective_scheme", SchemeLabel(effective))
      .Flag("scheme_upgraded", upgraded)
      .Flag("all_speed_available", !entry.url_allspeed.empty())
      .str();
}

std::string SystemMessage(uint32_t error) {
  const int err = ErrnoFor(error);
  if (err == 0) return "error " + std::to_string(error);
  std::string text = std::strerror(err);
  // Strips repeatedly, so "text.\r\n" loses all three trailing characters; the empty check guards
  // back().
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

std::u16string WithoutCurlDiagnostics(const std::u16string& text) {
  const size_t at = text.find(u" [curl_code=");
  // The marker begins with its blank, so "-2;x [curl_code=7]" becomes "-2;x" with nothing
  // trailing.
  return at == std::u16string::npos ? text : text.substr(0, at);
}

}  // namespace sarnovel::virus
