// Reads a JSON text with Python's json module and answers its canonical form
// (json.dumps with sorted keys, ASCII escapes), or "error: ..." when Python refuses it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace sarnovel::testing {

inline std::string PythonJsonCanonical(const std::string& utf8_text) {
  char name[] = "/tmp/brevalo-json-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return "error: mkstemp";
  [[maybe_unused]] ssize_t n = ::write(fd, utf8_text.data(), utf8_text.size());
  ::close(fd);
  const std::string cmd =
      std::string("python3 -c 'import json,sys\ntry:\n  v=json.loads(open(sys.argv[1],\"rb\").read().decode(\"utf-8\"))\n"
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
  ::unlink(name);
  return out;
}

}  // namespace sarnovel::testing
