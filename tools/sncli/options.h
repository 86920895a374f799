// Command line of the driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sarnovel::tools {

struct Options {
  unsigned mode = 1;               // 0 junk, 1 large, 2 duplicates
  std::vector<std::string> roots;  // folders to scan (modes 1 and 2)
  std::string home;                // user home; $HOME when not given
  std::string system_root = "/";
  std::string rules;  // junk rules file; package/junkfileconfig.xml beside the program
  bool protect = false;
  bool help = false;
  // Clean after the scan: the default-selected rows, or "all-but-first-per-group", or a
  // comma-separated list of row ids. Empty: no clean.
  std::string clean_rows;
  std::string pause_before_clean;  // wait until this file exists before cleaning
};

// Parses argv; false with a message in *error for bad input.
bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error);

const char* Usage();

// "default-selected" or "all-but-first-per-group".
bool IsRowKeyword(const std::string& selection);

// A comma-separated list of decimal row ids, each below 2^64; false with a message otherwise.
bool ParseRowIds(const std::string& text, std::vector<uint64_t>* ids, std::string* error);

}  // namespace sarnovel::tools
