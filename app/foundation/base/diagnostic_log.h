// The diagnostic event log: one process-wide writer of one line per event to
// "virusdb-download.log" (format: diagnostic_log_line.h, doc/foundation.md).
//
// A write tries the program folder, then the per-user folder ($XDG_DATA_HOME/Orvantis/Brevalo/
// logs), then the same folders below the per-user temporary folder, and when nothing can be
// written sends one line to the debugger output (standard error). Each attempt reports what
// failed, and the line that is finally stored carries the story of the attempts before it.
// The file is rotated to ".1" before it would pass 1 MiB. Writes are synchronous (flushed
// before return), never throw, and may come from any thread: a process-wide mutex serialises
// them, and across processes each line goes out in one append write so lines stay whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/foundation/base/diagnostic_log_line.h"
#include "platform/os/mutex.h"

namespace sarnovel {

inline constexpr uint64_t kDiagnosticLogMaxBytes = 1048576;
inline constexpr uint32_t kDiagnosticExceptionError = 574;

struct DiagnosticLogRotation {
  bool failed = false;
  std::string stage;  // "rotation.stat" or "rotation.replace" when failed
  uint32_t error = 0;
};

struct DiagnosticLogAttempt {
  bool ok = false;
  bool rotation_failed = false;
  std::u16string path;
  std::string stage;
  uint32_t error = 0;
};

struct DiagnosticLogResult {
  bool ok = false;
  bool fallback_used = false;
  bool rotation_failed = false;
  std::u16string path;
  std::string primary_stage;
  uint32_t primary_error = 0;
  std::string fallback_stage;
  uint32_t fallback_error = 0;
};

DiagnosticLogResult WriteDiagnosticLog(DiagnosticLogLevel level, std::string_view event, std::string_view detail);
bool LogDiagnosticEvent(DiagnosticLogLevel level, std::string_view event, std::string_view detail);
// Level 0, "process.identity", "product_version=2.0.5".
bool LogProcessIdentity();

platform::Mutex& GetDiagnosticLogMutex();

// The program folder; the per-user log folder (the emergency folder when the per-user data
// folder is unknown); the log folder below the per-user temporary folder (empty when there
// is none). Never throw.
std::u16string GetExecutableDirectory();
std::u16string GetDiagnosticLogFallbackDirectory();
std::u16string GetDiagnosticLogEmergencyDirectory();

std::u16string MakeDiagnosticLogPath(std::u16string_view folder);
std::u16string MakeDiagnosticLogRotationPath(std::u16string_view folder);

// Moves the log to the rotation path when it is not empty and the line would take it past
// `max_bytes` (0: never), then flushes the folder. A missing log is no failure; a size that
// cannot be read ("rotation.stat") or a move that fails ("rotation.replace") is.
DiagnosticLogRotation RotateDiagnosticLog(std::u16string_view log_path, std::u16string_view rotation_path,
                                          uint64_t max_bytes, uint64_t line_bytes);

// Appends `line` to the file with one write on an O_APPEND | O_NOFOLLOW | O_NONBLOCK descriptor
// (a link in the file's place is not followed; anything but a regular file, a FIFO above all, is
// refused at "file.open" with error 5), then flushes it. 0, or a Windows error number with *stage
// set to "file.open", "file.write" or "file.flush". Other logs of the program append the same way.
uint32_t AppendWholeLogLine(std::u16string_view path, std::string_view line, std::string* stage);

// One attempt in one folder, without the lock.
DiagnosticLogAttempt WriteDiagnosticLogLine(std::u16string_view folder, DiagnosticLogLevel level,
                                            std::string_view event, std::string_view detail, uint64_t max_bytes);
// The primary attempt and, when it fails, the fallback attempt, under the lock.
DiagnosticLogResult WriteDiagnosticLogPair(std::u16string_view primary, std::u16string_view fallback,
                                           DiagnosticLogLevel level, std::string_view event, std::string_view detail);
bool WriteDiagnosticLogLineLocked(std::u16string_view folder, DiagnosticLogLevel level, std::string_view event,
                                  std::string_view detail, uint64_t max_bytes);

}  // namespace sarnovel
