// The driver's clean: choosing rows, waiting for a gate file, running the pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sarnovel_core.h"

namespace sarnovel::tools {

// Row ids of the scan chosen by `selection`: "default-selected", "all-but-first-per-group"
// (every duplicate row but the first of its group) or a comma-separated id list. False with
// a message for a selection that cannot be read.
bool ChooseRows(sn_product_scan* scan, const std::string& selection, std::vector<uint64_t>* ids, std::string* error);

// Runs the clean pass over `ids` and prints its detailed counters; returns the pass's status.
sn_status RunClean(std::FILE* out, sn_product_scan* scan, const std::vector<uint64_t>& ids);

// Waits until `path` exists (checked every 20 ms); false after ten minutes.
bool WaitForFile(const std::string& path);

}  // namespace sarnovel::tools
