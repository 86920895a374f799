// The line format of the diagnostic event log (see doc/foundation.md):
//   <local time> level=<INFO|WARN|ERROR> pid=<n> tid=<n> event="<event>"[ detail="<detail>"]\n
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sarnovel {

using DiagnosticLogLevel = int32_t;  // 1 WARN, 2 ERROR, anything else INFO
inline constexpr DiagnosticLogLevel kLogInfo = 0, kLogWarn = 1, kLogError = 2;

inline constexpr size_t kDiagnosticFieldMaxBytes = 4096;

// A yes/no fact in a detail field.
inline const char* LogBool(bool value) { return value ? "true" : "false"; }

// Control bytes (below 32, and 127) become blanks and '"' becomes '\''; a field longer than
// 4096 bytes keeps its first 4093 bytes followed by "..." (the cut may split a UTF-8 sequence).
std::string SanitizeLogField(std::string_view text);

// One whole line, ending in a single line feed. The detail field is left out when empty.
std::string FormatDiagnosticLogLine(DiagnosticLogLevel level, std::string_view event, std::string_view detail);

// "%04u-%02u-%02uT%02u:%02u:%02u.%03u" of the current local time.
std::string DiagnosticLogTimestamp();

}  // namespace sarnovel
