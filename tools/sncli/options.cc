/*
 * Turns the driver's arguments into Options and holds the usage text. ParseOptions fills a local
 * Options and hands it over only once everything is accepted, so after a failure *out is as it
 * was. A row selection stays text: ParseRowIds checks a list here, and ChooseRows parses it again
 * when the report exists. Failures come back as false with a message, for the caller to print.
 */
#include "tools/sncli/options.h"

#include <algorithm>
#include <string>

#include "tools/common/arg_reader.h"
#include "tools/common/printable.h"
#include "tools/common/root_check.h"
#include "tools/common/usage_text.h"

namespace sarnovel::tools {

const char* Usage() {
  // Built on the first call and kept for the life of the program, so the returned pointer stays
  // valid.
  static const std::string text =
      std::string(
          "usage: sncli [--mode junk|large|dup] [--root DIR]... [--home DIR] [--system-root DIR]\n"
          "             [--rules FILE] [--protect] [DIR]...\n"
          "             [--clean-default-selected | --clean-rows all-but-first-per-group|ID,ID...]\n"
          "             [--pause-before-clean FILE]\n"
          "Runs one scan through the engine and prints its rows and performance record; with a\n"
          "clean option it then removes those rows permanently and prints the clean's counters.\n") +
      kScanModesHelp +
      "Exit: 0 done, 2 bad usage or no usable folder, 3 some folders or files failed,\n"
      "130 interrupted.\n";
  return text.c_str();
}

bool IsRowKeyword(const std::string& selection) {
  return selection == "default-selected" || selection == "all-but-first-per-group";
}

bool ParseRowIds(const std::string& text, std::vector<uint64_t>* ids, std::string* error) {
  size_t start = 0;
  for (;;) {
    // After the last comma, find gives npos, which min turns into the end of the text. For "1,"
    // the second item starts at that end and is empty, so it is refused.
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) {
      *error = "not a row id: '" + Printable(item) + "'";
      return false;
    }
    uint64_t id = 0;
    for (const char c : item) {
      const auto digit = static_cast<uint64_t>(c - '0');
      // Tested before multiplying, as overflow would silently wrap to another id. With
      // 1844674407370955161 read so far, a 5 is allowed (the bound is that same number), while a 6
      // lowers the bound to 1844674407370955160 and is refused.
      if (id > (UINT64_MAX - digit) / 10) {
        *error = "row id out of range: '" + item + "'";
        return false;
      }
      id = id * 10 + digit;
    }
    // Ids ahead of a bad item stay in `ids`, so it is usable only after true.
    ids->push_back(id);
    if (comma == text.size()) return true;
    start = comma + 1;
  }
}

bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error) {
  Options options;
  ArgReader reader(args);
  while (reader.Next()) {
    const std::string& arg = reader.arg();
    if (arg == "--help" || arg == "-h") {
      if (!reader.Flag(error)) return false;
      // Parsing goes on, so a bad argument after --help is still an error.
      options.help = true;
    } else if (arg == "--mode") {
      std::string mode;
      if (!reader.Value(&mode, error)) return false;
      if (mode == "junk") {
        options.mode = 0;
      } else if (mode == "large") {
        options.mode = 1;
      } else if (mode == "dup") {
        options.mode = 2;
      } else {
        *error = "unknown mode: " + Printable(mode);
        return false;
      }
    } else if (arg == "--root") {
      std::string root;
      if (!reader.Value(&root, error)) return false;
      options.roots.push_back(root);
    } else if (arg == "--home") {
      if (!reader.Value(&options.home, error)) return false;
    } else if (arg == "--system-root") {
      if (!reader.Value(&options.system_root, error)) return false;
    } else if (arg == "--rules") {
      if (!reader.Value(&options.rules, error)) return false;
    } else if (arg == "--clean-default-selected") {
      if (!reader.Flag(error)) return false;
      // Both clean options write this field, so the last one given wins.
      options.clean_rows = "default-selected";
    } else if (arg == "--clean-rows") {
      if (!reader.Value(&options.clean_rows, error)) return false;
      // Checked now, so a bad id stops the driver before a long scan, not after it.
      std::vector<uint64_t> ids;
      if (!IsRowKeyword(options.clean_rows) && !ParseRowIds(options.clean_rows, &ids, error)) return false;
    } else if (arg == "--pause-before-clean") {
      if (!reader.Value(&options.pause_before_clean, error)) return false;
    } else if (arg == "--protect") {
      if (!reader.Flag(error)) return false;
      options.protect = true;
    } else if (reader.IsOption()) {
      *error = "unknown option: " + Printable(arg);
      return false;
    } else {
      options.roots.push_back(arg);
    }
  }
  // Checked after the loop, because --mode may follow the folder, as in "--root /a --mode=junk".
  if (options.mode == 0 && !options.roots.empty()) {
    *error = JunkModeTakesNoFolder(options.roots.front());
    return false;
  }
  *out = std::move(options);
  return true;
}

}  // namespace sarnovel::tools
