// Shared pieces of the engine benchmarks: the data folder, running a tool, UTF-16 paths.
#pragma once

#include <string>
#include <vector>

namespace brevalo::bench {

// The folder named by the environment variable (run.sh sets it); empty when unset.
std::string DataFolder(const char* variable);

// Runs argv with stdout sent to /dev/null and waits; returns the exit status (-1 on failure).
int RunTool(const std::vector<std::string>& argv);

std::u16string Widen(const std::string& utf8_ascii_path);

}  // namespace brevalo::bench
