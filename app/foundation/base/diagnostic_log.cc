/*
 * Stores a diagnostic event as one line in the first folder that accepts it. WriteDiagnosticLog
 * picks the folders and hands them to WriteDiagnosticLogPair, which holds the process-wide mutex
 * while WriteDiagnosticLogLine creates the folder, rotates a full log and appends. A failed step
 * comes back as a stage name and an error number, and both are put in front of the detail for the
 * next folder. The emergency folder is tried in a second pair call, after the first has released
 * the mutex.
 */
#include "app/foundation/base/diagnostic_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/foundation/base/file_queries.h"
#include "app/foundation/base/path_text.h"
#include "app/foundation/base/text_convert.h"
#include "platform/os/mutex.h"
#include "platform/os/win_error.h"
#include "platform/sys/debug_output.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

constexpr char16_t kLogName[] = u"virusdb-download.log";
constexpr char16_t kRotationName[] = u"virusdb-download.log.1";

std::u16string ProductLogFolder(const std::u16string& root) {
  // An empty root stays empty, so the writer stops at "directory.empty" and no path is built from
  // the subfolders alone.
  if (root.empty()) return {};
  return JoinPathComponent(JoinPathComponent(JoinPathComponent(root, u"Orvantis"), u"Brevalo"), u"logs");
}

std::string WithDetail(std::string prefix, std::string_view detail) {
  if (!detail.empty()) {
    prefix += ' ';
    prefix += detail;
  }
  return prefix;
}

void EmitDebuggerLine(std::string_view event, const DiagnosticLogResult& r) {
  try {
    const std::string line = "[virusdb-log] event=" + SanitizeLogField(event) + " primary_stage=" + r.primary_stage +
                             " primary_error=" + std::to_string(r.primary_error) +
                             " fallback_stage=" + r.fallback_stage +
                             " fallback_error=" + std::to_string(r.fallback_error) + "\r\n";
    const std::u16string wide = Utf8ZToWide(line);
    if (!wide.empty()) platform::OutputDebugStringW(wide);
  } catch (...) {
    // A fixed literal, because building the full line is what may have thrown.
    platform::OutputDebugStringW(u"[virusdb-log] diagnostic write failed\r\n");
  }
}

}  // namespace

platform::Mutex& GetDiagnosticLogMutex() {
  static platform::Mutex* mutex = new platform::Mutex;  // never destroyed: writes may come during exit
  return *mutex;
}

std::u16string GetExecutableDirectory() {
  try {
    return platform::Utf8ToUtf16Lossless(platform::ProgramFolder());
  } catch (...) {
    // An empty folder stands for "unknown": the attempt there fails and the caller moves on to the
    // next folder.
    return {};
  }
}

std::u16string GetDiagnosticLogEmergencyDirectory() {
  try {
    return ProductLogFolder(platform::Utf8ToUtf16Lossless(platform::UserTempFolder()));
  } catch (...) {
    return {};
  }
}

std::u16string GetDiagnosticLogFallbackDirectory() {
  try {
    const std::u16string data = platform::Utf8ToUtf16Lossless(platform::DataHome());
    // Without a data folder this equals the emergency folder; WriteDiagnosticLog compares the two
    // so that it is not tried twice.
    return data.empty() ? GetDiagnosticLogEmergencyDirectory() : ProductLogFolder(data);
  } catch (...) {
    return {};
  }
}

std::u16string MakeDiagnosticLogPath(std::u16string_view folder) { return JoinPathComponent(folder, kLogName); }

std::u16string MakeDiagnosticLogRotationPath(std::u16string_view folder) {
  return JoinPathComponent(folder, kRotationName);
}

DiagnosticLogRotation RotateDiagnosticLog(std::u16string_view log_path, std::u16string_view rotation_path,
                                          uint64_t max_bytes, uint64_t line_bytes) {
  DiagnosticLogRotation r;
  if (max_bytes == 0) return r;
  const std::string log = ToFileSystemPath(log_path);
  struct stat st;
  if (::stat(log.c_str(), &st) != 0) {
    // A missing log is the normal first write; the append creates it.
    if (errno == ENOENT) return r;
    r.failed = true;
    r.stage = "rotation.stat";
    r.error = platform::WinErrorFromErrno(errno);
    return r;
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  // An empty log is never moved, so a line longer than the whole limit is still written to it.
  if (size == 0) return r;
  // The size is compared first so that the subtraction cannot wrap, and subtracting avoids an
  // overflowing sum. With a limit of 1048576 and a size of 1048500, a line of 76 bytes still fits
  // and one of 77 rotates.
  if (size > max_bytes || max_bytes - size < line_bytes) {
    // The rename replaces an earlier rotated file, so only one old log is kept.
    if (::rename(log.c_str(), ToFileSystemPath(rotation_path).c_str()) != 0) {
      r.failed = true;
      r.stage = "rotation.replace";
      r.error = platform::WinErrorFromErrno(errno);
      return r;
    }
    // The rename is the write-through part of the move: make it reach the disk.
    const size_t slash = log.rfind('/');
    // "/a/x.log" gives "/a", "/x.log" gives "/", and a bare "x.log" gives the current folder.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : log.substr(0, slash);
    // The rename has already taken effect, so a folder that cannot be opened is not reported as a
    // failed rotation.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return r;
}

uint32_t AppendWholeLogLine(std::u16string_view path, std::string_view line, std::string* stage) {
  const std::string file = ToFileSystemPath(path);
  // A link in the log's place is not followed and anything but a regular file is refused (a FIFO
  // would block every logging thread under the log lock).
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    *stage = "file.open";
    return platform::WinErrorForPath(errno, file);
  }
  struct stat opened;
  // Checked on the open descriptor, so the file tested is the one written. O_NONBLOCK alone does
  // not keep a FIFO out: the open succeeds when it has a reader.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    *stage = "file.open";
    return platform::kErrorAccessDenied;
  }
  // One write per line: appends of one process or several never interleave inside a line.
  const ssize_t n = ::write(fd, line.data(), line.size());
  if (n != static_cast<ssize_t>(line.size())) {
    *stage = "file.write";
    // The error is taken before close, which may change errno. A short write sets no errno, so it
    // gets a fixed number.
    const uint32_t e = n < 0 ? platform::WinErrorFromErrno(errno) : platform::kErrorWriteFault;
    ::close(fd);
    return e;
  }
  // On a failure here the line may already be in the file, so a retry in another folder can store
  // the event twice.
  if (::fdatasync(fd) != 0) {
    *stage = "file.flush";
    const uint32_t e = platform::WinErrorFromErrno(errno);
    ::close(fd);
    return e;
  }
  ::close(fd);
  return 0;
}

DiagnosticLogAttempt WriteDiagnosticLogLine(std::u16string_view folder, DiagnosticLogLevel level,
                                            std::string_view event, std::string_view detail, uint64_t max_bytes) {
  DiagnosticLogAttempt a;
  if (folder.empty()) {
    a.stage = "directory.empty";
    a.error = platform::kErrorPathNotFound;
    return a;
  }
  if (const uint32_t e = platform::CreateFolderChain(ToFileSystemPath(folder), 0755)) {
    a.stage = "directory.create";
    a.error = e;
    return a;
  }
  a.path = MakeDiagnosticLogPath(folder);
  std::string line = FormatDiagnosticLogLine(level, event, detail);
  const DiagnosticLogRotation rot =
      RotateDiagnosticLog(a.path, MakeDiagnosticLogRotationPath(folder), max_bytes, line.size());
  a.rotation_failed = rot.failed;
  // A failed rotation does not stop the write: the event goes to the unrotated log, and the line
  // is formatted again to carry the reason.
  if (rot.failed) {
    const std::string d =
        WithDetail("log_rotation_stage=" + rot.stage + " log_rotation_error=" + std::to_string(rot.error), detail);
    line = FormatDiagnosticLogLine(level, event, d);
  }
  // A link or a FIFO in the log's place fails the attempt and the next folder is tried.
  if (const uint32_t e = AppendWholeLogLine(a.path, line, &a.stage)) {
    a.error = e;
    return a;
  }
  a.ok = true;
  return a;
}

DiagnosticLogResult WriteDiagnosticLogPair(std::u16string_view primary, std::u16string_view fallback,
                                           DiagnosticLogLevel level, std::string_view event, std::string_view detail) {
  DiagnosticLogResult result;
  try {
    // One lock spans both attempts and ends with the try block.
    platform::MutexLock lock(GetDiagnosticLogMutex());
    const DiagnosticLogAttempt a = WriteDiagnosticLogLine(primary, level, event, detail, kDiagnosticLogMaxBytes);
    result.rotation_failed = a.rotation_failed;
    if (a.ok) {
      result.ok = true;
      result.path = a.path;
      return result;
    }
    // Kept even when the fallback succeeds, so a result with ok set can still tell why the primary
    // folder was passed over.
    result.primary_stage = a.stage;
    result.primary_error = a.error;
    const std::string fallback_detail =
        WithDetail("log_target=fallback primary_stage=" + a.stage + " primary_error=" + std::to_string(a.error) +
                       " primary_log=" + WideToUtf8(MakeDiagnosticLogPath(primary)),
                   detail);
    const DiagnosticLogAttempt b =
        WriteDiagnosticLogLine(fallback, level, event, fallback_detail, kDiagnosticLogMaxBytes);
    result.rotation_failed = result.rotation_failed || b.rotation_failed;
    if (b.ok) {
      result.ok = true;
      result.fallback_used = true;
      result.path = b.path;
      return result;
    }
    result.fallback_stage = b.stage;
    result.fallback_error = b.error;
  } catch (...) {
    // The exception is charged to the attempt it interrupted: the primary stage is filled only
    // once the first attempt has failed, so a filled one means the fallback was under way.
    if (!result.primary_stage.empty()) {
      result.fallback_stage = "exception";
      result.fallback_error = kDiagnosticExceptionError;
    } else {
      result.primary_stage = "exception";
      result.primary_error = kDiagnosticExceptionError;
    }
  }
  EmitDebuggerLine(event, result);  // outside the lock
  return result;
}

DiagnosticLogResult WriteDiagnosticLog(DiagnosticLogLevel level, std::string_view event, std::string_view detail) {
  try {
    const std::u16string primary = GetExecutableDirectory();
    const std::u16string fallback = GetDiagnosticLogFallbackDirectory();
    DiagnosticLogResult r = WriteDiagnosticLogPair(primary, fallback, level, event, detail);
    if (r.ok) return r;
    const std::u16string emergency = GetDiagnosticLogEmergencyDirectory();
    if (emergency.empty()) return r;
    // Compares absolute forms, so two spellings of one folder match; a path that cannot be
    // resolved is compared as it stands.
    const auto normal = [](std::u16string_view p) { return ResolveAbsoluteLexically(p).value_or(std::u16string(p)); };
    if (normal(emergency) == normal(fallback)) return r;  // the fallback already was it
    const std::string emergency_detail = WithDetail(
        "log_target=emergency primary_stage=" + r.primary_stage + " primary_error=" + std::to_string(r.primary_error) +
            " fallback_stage=" + r.fallback_stage + " fallback_error=" + std::to_string(r.fallback_error),
        detail);
    // The empty fallback fails at once with "directory.empty", which makes this pair a single
    // attempt.
    DiagnosticLogResult m = WriteDiagnosticLogPair(emergency, u"", level, event, emergency_detail);
    if (m.ok) {
      // The path is the emergency one, while the stages and errors are those of the two folders
      // that failed before it.
      m.fallback_used = true;
      m.primary_stage = r.primary_stage;
      m.primary_error = r.primary_error;
      m.fallback_stage = r.fallback_stage;
      m.fallback_error = r.fallback_error;
      return m;
    }
    // Both stories share one field: "file.open" followed by a failed folder creation reads
    // "file.open; emergency.directory.create". A nonzero emergency error replaces the fallback's
    // number.
    r.fallback_stage += "; emergency." + m.primary_stage;
    if (m.primary_error != 0) r.fallback_error = m.primary_error;
    EmitDebuggerLine(event, r);
    return r;
  } catch (...) {
    DiagnosticLogResult r;
    r.primary_stage = "process_path.exception";
    r.primary_error = kDiagnosticExceptionError;
    EmitDebuggerLine(event, r);
    return r;
  }
}

bool LogDiagnosticEvent(DiagnosticLogLevel level, std::string_view event, std::string_view detail) {
  return WriteDiagnosticLog(level, event, detail).ok;
}

bool LogProcessIdentity() {
  try {
    return LogDiagnosticEvent(0, "process.identity", "product_version=2.0.5");
  } catch (...) {
    return false;
  }
}

// Tries just the given folder, with no fallback and no debugger line; the caller learns only
// success or failure. A `max_bytes` of 0 turns rotation off.
bool WriteDiagnosticLogLineLocked(std::u16string_view folder, DiagnosticLogLevel level, std::string_view event,
                                  std::string_view detail, uint64_t max_bytes) {
  try {
    platform::MutexLock lock(GetDiagnosticLogMutex());
    return WriteDiagnosticLogLine(folder, level, event, detail, max_bytes).ok;
  } catch (...) {
    return false;
  }
}

}  // namespace sarnovel
