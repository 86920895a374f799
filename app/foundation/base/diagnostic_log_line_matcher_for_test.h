// Test helper: whether a text is exactly one well-formed diagnostic log line.
#pragma once

#include <regex.h>

#include <string>

namespace sarnovel {

inline bool IsDiagnosticLogLine(const std::string& line) {
  static const char kPattern[] =
      "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
      "level=(INFO|WARN|ERROR) pid=[0-9]+ tid=[0-9]+ event=\"[^\"\n]*\"( detail=\"[^\"\n]*\")?\n$";
  regex_t re;
  if (regcomp(&re, kPattern, REG_EXTENDED | REG_NOSUB) != 0) return false;
  // The line holds no NUL; regexec needs a C string.
  const bool ok = line.find('\0') == std::string::npos && regexec(&re, line.c_str(), 0, nullptr, 0) == 0 &&
                  line.find('\n') == line.size() - 1;
  regfree(&re);
  return ok;
}

}  // namespace sarnovel
