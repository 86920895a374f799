// One progress snapshot of a scan, as the UI thread receives it.
#pragma once

#include <cstdint>
#include <string>

namespace sarnovel::sessions {

struct NativeScanUpdate {
  uint32_t state = 0;  // sn_scan_state
  uint64_t files_visited = 0;
  uint64_t bytes_visited = 0;
  uint64_t report_bytes = 0;
  uint64_t report_rows = 0;
  std::u16string current_path;   // empty: not read in this cycle; receivers keep the last text
  std::u16string current_group;  // junk category key; empty likewise
  uint32_t phase = 0;            // 1 once a duplicate scan hashes
  uint32_t result = 0;           // sn_status of the scan, meaningful in states 2 to 4
};

}  // namespace sarnovel::sessions
