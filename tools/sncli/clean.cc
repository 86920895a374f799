#include "tools/sncli/clean.h"

#include "tools/sncli/options.h"

#include <sys/stat.h>

#include <chrono>
#include <cinttypes>
#include <map>
#include <thread>

namespace sarnovel::tools {
namespace {}  // namespace

bool ChooseRows(sn_product_scan* scan, const std::string& selection, std::vector<uint64_t>* ids, std::string* error) {
  if (!IsRowKeyword(selection)) return ParseRowIds(selection, ids, error);
  uint64_t count = 0;
  if (sn_product_scan_report_count(scan, &count) != SN_OK) {
    *error = "cannot count the rows";
    return false;
  }
  std::map<uint64_t, bool> group_seen;
  for (uint64_t index = 0; index < count; ++index) {
    sn_report_row_info info{};
    const sn_status status = sn_product_scan_report_row(scan, index, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                                        0, nullptr, nullptr, 0, nullptr, &info);
    if (status != SN_OK && status != SN_BUFFER_TOO_SMALL) {
      *error = "cannot read row " + std::to_string(index);
      return false;
    }
    if (info.row_id == SN_HEADER_ROW_ID) continue;
    if (selection == "default-selected") {
      if (info.default_selected != 0) ids->push_back(info.row_id);
    } else if (info.kind == SN_ROW_DUPLICATE_FILE) {
      if (group_seen[info.group_id]) ids->push_back(info.row_id);
      group_seen[info.group_id] = true;
    }
  }
  return true;
}

sn_status RunClean(std::FILE* out, sn_product_scan* scan, const std::vector<uint64_t>& ids) {
  const sn_status result = sn_product_scan_start_clean(scan, ids.empty() ? nullptr : ids.data(), ids.size());
  sn_clean_progress_detailed progress{};
  progress.struct_size = sizeof progress;
  sn_product_scan_poll_clean_detailed(scan, &progress);
  std::fprintf(out,
               "clean targets=%" PRIu64 " processed=%" PRIu64 " cleaned=%" PRIu64 " failed=%" PRIu64
               " bytes_freed=%" PRIu64 " result=%u state=%u\n",
               progress.targets, progress.processed, progress.cleaned, progress.failed, progress.bytes_freed, result,
               progress.state);
  return result;
}

bool WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  struct stat st;
  while (::stat(path.c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace sarnovel::tools
