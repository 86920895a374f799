/*
 * Turns one engine performance record into a single text line and appends it to a per-user log of
 * bounded size. AppendScanPerformanceLog finds the folder, checks the record's size and builds the
 * line with FormatScanPerformanceLine. Only then does it take the process-wide mutex, under which
 * it makes the folder, rotates if due and appends. A failed step or an exception ends the call
 * with false, so logging trouble reaches the caller only as a return value.
 */
#include "app/sessions/scan_performance_log.h"

#include <unistd.h>

#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/base/diagnostic_log_line.h"
#include "app/foundation/base/file_queries.h"
#include "app/foundation/base/path_text.h"
#include "app/foundation/base/text_convert.h"
#include "platform/os/mutex.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"

namespace sarnovel::sessions {
namespace {

constexpr char16_t kLogName[] = u"scan-performance.log";
constexpr char16_t kRotationName[] = u"scan-performance.log.1";

platform::Mutex& LogMutex() {
  static platform::Mutex* mutex = new platform::Mutex;  // never destroyed: a worker may write during exit
  return *mutex;
}

const char* ModuleName(uint32_t mode) {
  switch (mode) {
    case SN_MODE_JUNK:
      return "junk";
    case SN_MODE_LARGE:
      return "large";
    case SN_MODE_DUPLICATE:
      return "duplicate";
    default:
      return "unknown";
  }
}

const char* OutcomeName(int32_t result) {
  // Two statuses have a name of their own; whatever else the engine returns reads as failed, and
  // its number stays visible in result=.
  if (result == SN_OK) return "completed";
  if (result == SN_CANCELLED) return "cancelled";
  return "failed";
}

void Put(std::string& line, const char* key, uint64_t value) {
  line += ' ';
  line += key;
  line += '=';
  line += std::to_string(value);
}

}  // namespace

std::u16string ScanPerformanceLogFolder() {
  try {
    const std::string data = platform::DataHome();
    if (data.empty()) return {};
    std::u16string folder = platform::Utf8ToUtf16Lossless(data);
    for (const char16_t* part : {u"Orvantis", u"Brevalo", u"logs"}) folder = JoinPathComponent(folder, part);
    return folder;
  } catch (...) {
    return {};
  }
}

std::string FormatScanPerformanceLine(std::string_view timestamp, uint64_t run_id, const sn_scan_performance& p) {
  std::string line(timestamp);
  line += " event=scan.performance version=1";
  // Run ids begin at 1 in each process, so it takes pid and run_id together to tell the lines of
  // two processes apart.
  Put(line, "pid", static_cast<uint32_t>(::getpid()));
  Put(line, "run_id", run_id);
  line += " module=";
  line += ModuleName(p.mode);
  line += " outcome=";
  line += OutcomeName(p.result);
  // The result is the engine's unsigned status, shown as such.
  Put(line, "result", static_cast<uint32_t>(p.result));
  // Values and names pair up by index with phase_keys, so a new phase goes into both arrays at the
  // same place.
  const uint64_t phases[] = {p.root_filter_us,       p.rules_parse_us, p.enumerate_us,
                             p.size_group_us,        p.sample_hash_us, p.sample_group_us,
                             p.full_hash_prepare_us, p.full_hash_us,   p.result_group_us};
  const char* phase_keys[] = {"root_filter_us",       "rules_parse_us", "enumerate_us",
                              "size_group_us",        "sample_hash_us", "sample_group_us",
                              "full_hash_prepare_us", "full_hash_us",   "result_group_us"};
  Put(line, "total_us", p.total_us);
  uint64_t measured = 0;
  for (size_t i = 0; i < std::size(phases); ++i) {
    Put(line, phase_keys[i], phases[i]);
    measured += phases[i];
  }
  Put(line, "measured_phase_us", measured);
  // The guard keeps the unsigned subtraction from wrapping: phases of 5 and 7 against a total of
  // 10 give 0, against 100 they give 88.
  Put(line, "unattributed_us", measured < p.total_us ? p.total_us - measured : 0);
  Put(line, "files_visited", p.files_visited);
  Put(line, "bytes_visited", p.bytes_visited);
  Put(line, "candidate_files", p.candidate_files);
  Put(line, "sampled_files", p.sampled_files);
  Put(line, "full_hashed_files", p.full_hashed_files);
  Put(line, "duplicate_groups", p.duplicate_groups);
  Put(line, "report_records", p.report_records);
  Put(line, "cleanable_rows", p.cleanable_rows);
  line += '\n';
  return line;
}

bool AppendScanPerformanceLog(uint64_t run_id, const sn_scan_performance& performance) noexcept {
  try {
    const std::u16string folder = ScanPerformanceLogFolder();
    if (folder.empty()) return false;
    if (performance.struct_size < sizeof(sn_scan_performance)) return false;
    // Built before the lock is taken, since formatting shares nothing with other threads; the
    // rotation check below needs its length.
    const std::string line = FormatScanPerformanceLine(DiagnosticLogTimestamp(), run_id, performance);
    // Held until the function returns, so size check, rotation and append are one step. Otherwise
    // two threads could both find room and together pass the limit.
    platform::MutexLock lock(LogMutex());
    if (platform::CreateFolderChain(ToFileSystemPath(folder), 0755) != 0) return false;
    const std::u16string log = JoinPathComponent(folder, kLogName);
    // A size that cannot be read or a rotation that fails drops the line: no other folder.
    if (RotateDiagnosticLog(log, JoinPathComponent(folder, kRotationName), kScanPerformanceLogMaxBytes, line.size())
            .failed) {
      return false;
    }
    std::string stage;
    return AppendWholeLogLine(log, line, &stage) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace sarnovel::sessions
