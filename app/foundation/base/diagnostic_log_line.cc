/*
 * Builds the text of one event-log line from a level, an event and a detail, and does no file work
 * itself. The formatter stamps the local time, adds the process and thread ids, and passes both
 * caller texts through the sanitizer, so neither can close its quotes or start a new line.
 */
#include "app/foundation/base/diagnostic_log_line.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/os/file_time.h"

namespace sarnovel {

std::string SanitizeLogField(std::string_view text) {
  std::string out;
  out.reserve(text.size() < kDiagnosticFieldMaxBytes ? text.size() : kDiagnosticFieldMaxBytes);
  for (const char ch : text) {
    if (out.size() == kDiagnosticFieldMaxBytes) break;
    const auto b = static_cast<unsigned char>(ch);
    if (b < 32 || b == 127)
      out.push_back(' ');
    else if (b == '"')
      out.push_back('\'');
    else
      out.push_back(ch);
  }
  // An input of 5000 bytes leaves 4096 in out; trimming to 4093 makes room for the dots, so the
  // result is 4096 again.
  if (text.size() > kDiagnosticFieldMaxBytes) {
    out.resize(kDiagnosticFieldMaxBytes - 3);
    out += "...";
  }
  return out;
}

std::string DiagnosticLogTimestamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Local time through the shared offset seam, so tests control the zone.
  const int64_t offset_s = platform::CurrentLocalOffsetTicks() / 10'000'000;
  const time_t local = now.tv_sec + offset_s;
  tm parts{};
  gmtime_r(&local, &parts);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", static_cast<unsigned>(parts.tm_year + 1900),
                static_cast<unsigned>(parts.tm_mon + 1), static_cast<unsigned>(parts.tm_mday),
                static_cast<unsigned>(parts.tm_hour), static_cast<unsigned>(parts.tm_min),
                static_cast<unsigned>(parts.tm_sec), static_cast<unsigned>(now.tv_nsec / 1'000'000));
  return buf;
}

std::string FormatDiagnosticLogLine(DiagnosticLogLevel level, std::string_view event, std::string_view detail) {
  const char* name = level == 1 ? "WARN" : level == 2 ? "ERROR" : "INFO";
  std::string line = DiagnosticLogTimestamp();
  line += " level=";
  line += name;
  line += " pid=" + std::to_string(static_cast<uint32_t>(::getpid()));
  line += " tid=" + std::to_string(static_cast<uint32_t>(::syscall(SYS_gettid)));
  line += " event=\"" + SanitizeLogField(event) + "\"";
  if (!detail.empty()) line += " detail=\"" + SanitizeLogField(detail) + "\"";
  line += '\n';
  return line;
}

}  // namespace sarnovel
