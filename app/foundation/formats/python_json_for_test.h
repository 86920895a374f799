// Reads a JSON text with Python's json module and answers its canonical form
// (json.dumps with sorted keys, ASCII escapes), or "error: ..." when Python refuses it.
#pragma once

#include <cstdio>
#include <string>

#include "platform/testing/temp_tree.h"

namespace sarnovel::testing {

inline std::string PythonJsonCanonical(const std::string& utf8_text) {
  const platform::testing::TempTree tree;
  const std::string name = tree.Write("in.json", utf8_text);
  const std::string cmd =
      std::string(
          "python3 -c 'import json,sys\ntry:\n  v=json.loads(open(sys.argv[1],\"rb\").read().decode(\"utf-8\"))\n"
          "  sys.stdout.write(json.dumps(v,sort_keys=True))\nexcept Exception as e:\n"
          "  sys.stdout.write(\"error: \"+str(e))' ") +
      name;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  if (p != nullptr) {
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    ::pclose(p);
  }
  return out;
}

}  // namespace sarnovel::testing
