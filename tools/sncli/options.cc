#include "tools/sncli/options.h"

#include <algorithm>

namespace sarnovel::tools {

const char* Usage() {
  return "usage: sncli [--mode junk|large|dup] [--root DIR]... [--home DIR] [--system-root DIR]\n"
         "             [--rules FILE] [--protect] [DIR]...\n"
         "             [--clean-default-selected | --clean-rows all-but-first-per-group|ID,ID...]\n"
         "             [--pause-before-clean FILE]\n"
         "Runs one scan through the engine and prints its rows and performance record; with a\n"
         "clean option it then removes those rows permanently and prints the clean's counters.\n";
}

bool IsRowKeyword(const std::string& selection) {
  return selection == "default-selected" || selection == "all-but-first-per-group";
}

bool ParseRowIds(const std::string& text, std::vector<uint64_t>* ids, std::string* error) {
  size_t start = 0;
  for (;;) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) {
      *error = "not a row id: '" + item + "'";
      return false;
    }
    uint64_t id = 0;
    for (const char c : item) {
      const auto digit = static_cast<uint64_t>(c - '0');
      if (id > (UINT64_MAX - digit) / 10) {
        *error = "row id out of range: '" + item + "'";
        return false;
      }
      id = id * 10 + digit;
    }
    ids->push_back(id);
    if (comma == text.size()) return true;
    start = comma + 1;
  }
}

bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string* target) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        *error = arg + " needs a value";
        return false;
      }
      *target = args[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--mode") {
      std::string mode;
      if (!value(&mode)) return false;
      if (mode == "junk") {
        options.mode = 0;
      } else if (mode == "large") {
        options.mode = 1;
      } else if (mode == "dup") {
        options.mode = 2;
      } else {
        *error = "unknown mode: " + mode;
        return false;
      }
    } else if (arg == "--root") {
      std::string root;
      if (!value(&root)) return false;
      options.roots.push_back(root);
    } else if (arg == "--home") {
      if (!value(&options.home)) return false;
    } else if (arg == "--system-root") {
      if (!value(&options.system_root)) return false;
    } else if (arg == "--rules") {
      if (!value(&options.rules)) return false;
    } else if (arg == "--clean-default-selected") {
      options.clean_rows = "default-selected";
    } else if (arg == "--clean-rows") {
      if (!value(&options.clean_rows)) return false;
      // Checked now, so a bad id stops the driver before a long scan, not after it.
      std::vector<uint64_t> ids;
      if (!IsRowKeyword(options.clean_rows) && !ParseRowIds(options.clean_rows, &ids, error)) return false;
    } else if (arg == "--pause-before-clean") {
      if (!value(&options.pause_before_clean)) return false;
    } else if (arg == "--protect") {
      options.protect = true;
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option: " + arg;
      return false;
    } else {
      options.roots.push_back(arg);
    }
  }
  *out = std::move(options);
  return true;
}

}  // namespace sarnovel::tools
