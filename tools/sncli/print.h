// Printing engine results as one line per record.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "sarnovel_core.h"

namespace sarnovel::tools {

// UTF-8 bytes of an engine text; control characters are written as \xNN so a row stays one line.
std::string Printable(std::u16string_view text);

void PrintProgress(std::FILE* out, sn_status result, const sn_product_scan_progress& progress);
// Prints every row; false when a row could not be read.
bool PrintRows(std::FILE* out, sn_product_scan* scan);
void PrintPerformance(std::FILE* out, const sn_scan_performance& performance);

}  // namespace sarnovel::tools
