// Shared pieces of the engine benchmarks: the data folder, running a tool, UTF-16 paths.
#pragma once

#include <string>
#include <vector>

#include "sarnovel_core.h"

namespace brevalo::bench {

// The folder named by the environment variable (run.sh sets it); empty when unset.
std::string DataFolder(const char* variable);

// Runs argv with stdout sent to /dev/null and waits; returns the exit status (-1 on failure).
int RunTool(const std::vector<std::string>& argv);

std::u16string Widen(const std::string& utf8_ascii_path);

// Runs a junk scan of `home` with `rules` (system root "/") on `scan`; true when it completed.
bool RunJunkScan(sn_product_scan* scan, const std::string& home, const std::string& rules);

}  // namespace brevalo::bench
