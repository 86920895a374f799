// After a duplicate clean: how many of the files it was asked to remove it left, by the reason
// their files still show (platform::WhyDuplicatesWereLeft). The clean session works it out on its
// worker thread, so the notice after a clean walks no path on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sarnovel_core.h"

namespace sarnovel::sessions {

struct DuplicatesLeft {
  uint64_t changed = 0;      // not the file the scan saw
  uint64_t other_owner = 0;  // the copy that would stay belongs to another account than the file's owner
  uint64_t exposed = 0;      // another account could remove or change the copy that would stay

  bool operator==(const DuplicatesLeft&) const = default;
};

// Reads `scan`'s duplicate rows through the engine's interface and counts the rows of `ids` left
// in place, by reason. Only the groups of such rows are read beyond their records and asked of the
// file system; zero counts when there are none or a row cannot be read. `scan_offset_ticks` and
// `stop` as WhyDuplicatesWereLeft takes them.
DuplicatesLeft CountDuplicatesLeft(sn_product_scan* scan, const std::vector<uint64_t>& ids, int64_t scan_offset_ticks,
                                   const std::function<bool()>& stop);

}  // namespace sarnovel::sessions
