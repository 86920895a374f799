// The driver's clean: choosing rows, waiting for a gate file, running the pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sarnovel_core.h"

namespace sarnovel::tools {

// Row ids of the scan chosen by `selection`: "default-selected", "all-but-first-per-group"
// (every duplicate row but the first of its group) or a comma-separated id list, each of which
// must name a row of the report. False with a message for a selection that cannot be used.
bool ChooseRows(sn_product_scan* scan, const std::string& selection, std::vector<uint64_t>* ids, std::string* error);

// Runs the clean pass over `ids`, prints its detailed counters on `out` and what went wrong on
// `err`; returns the exit code (tools/common/exit_codes.h). `scan_offset_ticks` is the UTC offset
// when the scan ended (platform::CurrentLocalOffsetTicks), which its rows' times are local at.
int RunClean(std::FILE* out, std::FILE* err, sn_product_scan* scan, const std::vector<uint64_t>& ids,
             int64_t scan_offset_ticks);

// Runs `call` on this thread while another passes an interrupt on to `cancel`, again on every
// tick: a cancel that comes before the engine marks its run started has no effect.
sn_status RunCancellable(const std::function<sn_status()>& call, sn_product_scan* scan,
                         sn_status (*cancel)(sn_product_scan*));

// Waits until `path` exists (checked every 20 ms); false after ten minutes or on an interrupt.
bool WaitForFile(const std::string& path);

}  // namespace sarnovel::tools
