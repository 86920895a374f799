/*
 * Turns a selection into row ids, removes those rows through the engine and reports the outcome.
 * ChooseRows comes first; its ids go to RunClean, which runs the clean under RunCancellable, polls
 * the counters afterwards and, when files failed, reads the report again to say why duplicates
 * stayed. The scan handle is the state they share, so it must outlive both steps. Rows are read by
 * index but chosen by row id, a separate field of the row.
 */
#include "tools/sncli/clean.h"

#include <sys/stat.h>

#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "platform/fs/left_duplicates.h"
#include "platform/os/open_file_limit.h"
#include "platform/text/utf.h"
#include "tools/common/exit_codes.h"
#include "tools/common/interrupt.h"
#include "tools/common/printable.h"
#include "tools/common/scan_failed.h"
#include "tools/sncli/options.h"

namespace sarnovel::tools {

// A list is parsed before any row is read, then checked against the ids the report holds. A
// keyword picks its rows during the walk instead, appending to `ids`, so a row that fails to read
// can leave a partial choice there; use `ids` only after true.
bool ChooseRows(sn_product_scan* scan, const std::string& selection, std::vector<uint64_t>* ids, std::string* error) {
  std::vector<uint64_t> asked;
  const bool keyword = IsRowKeyword(selection);
  if (!keyword && !ParseRowIds(selection, &asked, error)) return false;
  uint64_t count = 0;
  if (sn_product_scan_report_count(scan, &count) != SN_OK) {
    *error = "cannot count the rows";
    return false;
  }
  std::set<uint64_t> known;
  std::map<uint64_t, bool> group_seen;
  for (uint64_t index = 0; index < count; ++index) {
    sn_report_row_info info{};
    // No room is given for the texts, as only `info` is wanted, so SN_BUFFER_TOO_SMALL is as good
    // as SN_OK here.
    const sn_status status = sn_product_scan_report_row(scan, index, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                                        0, nullptr, nullptr, 0, nullptr, &info);
    if (status != SN_OK && status != SN_BUFFER_TOO_SMALL) {
      *error = "cannot read row " + std::to_string(index);
      return false;
    }
    // Headers carry one common marker instead of an id, so they can be neither picked nor named in
    // a list.
    if (info.row_id == SN_HEADER_ROW_ID) continue;
    known.insert(info.row_id);
    if (!keyword) continue;
    if (selection == "default-selected") {
      if (info.default_selected != 0) ids->push_back(info.row_id);
    } else if (info.kind == SN_ROW_DUPLICATE_FILE) {
      // The map starts a group at false, so its first row is only marked. Groups 5, 5, 8, 5 pick
      // the second and fourth rows, and the first row listed of each group stays.
      if (group_seen[info.group_id]) ids->push_back(info.row_id);
      group_seen[info.group_id] = true;
    }
  }
  for (const uint64_t id : asked) {
    // One unknown id refuses the whole list. A repeated id passes, since the set only tells
    // whether it exists.
    if (known.count(id) == 0) {
      *error = "row id " + std::to_string(id) + " does not exist in this scan's report";
      return false;
    }
  }
  if (!keyword) *ids = asked;
  return true;
}

namespace {

struct DuplicateRow {
  sn_report_row_info info{};
  std::u16string path;
};

// The scan's duplicate rows with their paths; false when a row cannot be read.
bool ReadDuplicateRows(sn_product_scan* scan, std::vector<DuplicateRow>* rows) {
  uint64_t count = 0;
  if (sn_product_scan_report_count(scan, &count) != SN_OK) return false;
  std::vector<char16_t> path(512);
  for (uint64_t index = 0; index < count; ++index) {
    uint64_t needed = 0;
    sn_report_row_info info{};
    const auto read = [&] {
      return sn_product_scan_report_row(scan, index, path.data(), path.size(), &needed, nullptr, 0, nullptr, nullptr, 0,
                                        nullptr, nullptr, 0, nullptr, &info);
    };
    sn_status status = read();
    // A path needing 700 units does not fit the first 512: the buffer grows to 700 and the row is
    // read again. The larger buffer then serves the later rows.
    if (status == SN_BUFFER_TOO_SMALL && needed > path.size()) {
      path.resize(static_cast<size_t>(needed));
      status = read();
    }
    // Still possible after a good read of the path, because the other three texts are given no
    // room.
    if (status != SN_OK && status != SN_BUFFER_TOO_SMALL) return false;
    if (info.kind != SN_ROW_DUPLICATE_FILE) continue;
    // Built from the pointer so that it stops at the NUL; the buffer beyond it may hold the tail
    // of an earlier, longer path.
    rows->push_back({info, std::u16string(path.data())});
  }
  return true;
}

const char* LeftReasonText(platform::LeftReason reason) {
  switch (reason) {
    case platform::LeftReason::kChanged:
      return "it changed since the scan";
    case platform::LeftReason::kOtherOwner:
      return "the copy that would stay belongs to another account than this file's owner";
    case platform::LeftReason::kExposed:
      // Shares the text after the switch, which keeps every path returning a string.
      break;
  }
  return "the copy that would stay could be removed or changed by another account";
}

// Names each selected duplicate left in place whose files still show why.
void SayWhyDuplicatesWereLeft(std::FILE* err, sn_product_scan* scan, const std::vector<uint64_t>& ids,
                              int64_t scan_offset_ticks) {
  std::vector<DuplicateRow> rows;
  if (!ReadDuplicateRows(scan, &rows)) return;
  const std::set<uint64_t> selected(ids.begin(), ids.end());
  std::vector<platform::DuplicateMember> members;
  members.reserve(rows.size());
  for (const DuplicateRow& row : rows) {
    // Members keep the order of `rows`, which lets `left.member` index `rows` below. Unselected
    // rows go in too, since the copy that would stay may be one of them.
    members.push_back({row.info.group_id, selected.count(row.info.row_id) != 0, row.info.cleaned != 0,
                       platform::Utf16ToUtf8Lossless(row.path), row.info.size, row.info.modified});
  }
  for (const platform::LeftDuplicate& left : platform::WhyDuplicatesWereLeft(members, scan_offset_ticks, Interrupted)) {
    std::fprintf(err, "sncli: %s was not removed: %s\n", Printable(rows[left.member].path).c_str(),
                 LeftReasonText(left.reason));
  }
}

}  // namespace

int RunClean(std::FILE* out, std::FILE* err, sn_product_scan* scan, const std::vector<uint64_t>& ids,
             int64_t scan_offset_ticks) {
  // Taken before the clean, so a failure is explained by the descriptors free at its start.
  const std::optional<platform::DescriptorRoom> at_start = platform::ShortOfDescriptors();
  const sn_status result = RunCancellable([&] { return sn_product_scan_start_clean(scan, ids.data(), ids.size()); },
                                          scan, sn_product_scan_cancel_clean);
  sn_clean_progress_detailed progress{};
  progress.struct_size = sizeof progress;
  // Polled whatever the result, so a refused or cancelled clean prints its counters line too.
  sn_product_scan_poll_clean_detailed(scan, &progress);
  std::fprintf(out,
               "clean targets=%" PRIu64 " processed=%" PRIu64 " cleaned=%" PRIu64 " failed=%" PRIu64
               " bytes_freed=%" PRIu64 " result=%u state=%u\n",
               progress.targets, progress.processed, progress.cleaned, progress.failed, progress.bytes_freed, result,
               progress.state);
  std::fflush(out);
  // A cancelled result without a caught interrupt goes on to be reported as a failure below.
  if (result == SN_CANCELLED && Interrupted()) return kExitInterrupted;
  if (result == SN_INVALID_ARGUMENT) {
    std::fputs(
        "sncli: the clean refused the selection: a row that cannot be cleaned, a row given twice, or every "
        "file of a duplicate group\n",
        err);
    return kExitUsage;
  }
  if (progress.failed > 0) {
    std::fprintf(err,
                 "sncli: %" PRIu64 " of %" PRIu64 " files were not cleaned: changed since the scan or not removable\n",
                 progress.failed, progress.targets);
    SayWhyDuplicatesWereLeft(err, scan, ids, scan_offset_ticks);
  }
  if (result != SN_OK) {
    SayCleanFailed(err, "sncli", result, at_start);
    return kExitPartial;
  }
  return progress.failed > 0 ? kExitPartial : kExitDone;
}

sn_status RunCancellable(const std::function<sn_status()>& call, sn_product_scan* scan,
                         sn_status (*cancel)(sn_product_scan*)) {
  // The call runs on this thread, the watch on another: what the engine allocates then lands in
  // the process's main heap, whose end the engine's trims hand back to the system (the allocator
  // keeps the heaps of other threads whole).
  std::mutex mutex;
  std::condition_variable wake;
  bool finished = false;
  std::thread watch;
  try {
    watch = std::thread([&] {
      std::unique_lock lock(mutex);
      // Wakes every 100 ms to look for an interrupt; a spurious wake does not end the wait, as the
      // predicate is tested again. `cancel` runs with the mutex held, and the join below ensures
      // none is still running on `scan` after the return.
      while (!wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; })) {
        if (Interrupted()) cancel(scan);
      }
    });
  } catch (const std::system_error&) {
    // Not watched: an interrupt is seen once the call returns.
  }
  const sn_status result = call();
  {
    // Set under the mutex, so the watch cannot test the flag, miss the notify and sleep out
    // another tick.
    std::lock_guard lock(mutex);
    finished = true;
  }
  wake.notify_one();
  // Not joinable when the thread could not start. Otherwise it must end first, as it uses this
  // function's locals by reference.
  if (watch.joinable()) watch.join();
  return result;
}

bool WaitForFile(const std::string& path) {
  // A steady clock, so a change of the system time does not move the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  struct stat st;
  while (::stat(path.c_str(), &st) != 0) {
    if (Interrupted() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace sarnovel::tools
