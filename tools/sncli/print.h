// Printing engine results as one line per record.
#pragma once

#include <cstdio>

#include "sarnovel_core.h"

namespace sarnovel::tools {

void PrintProgress(std::FILE* out, sn_status result, const sn_product_scan_progress& progress);
// Prints every row; false when a row could not be read.
bool PrintRows(std::FILE* out, sn_product_scan* scan);
void PrintPerformance(std::FILE* out, const sn_scan_performance& performance);

}  // namespace sarnovel::tools
