// snvirus: the virus client from a shell.
//   snvirus db-install ARCHIVE MD5 TAG   unpack ARCHIVE with 7zz and make it the active virus database
//   snvirus db-active                    print the active virus-database folder and its manifest
//   snvirus scan [--remove] ROOT...      scan with the worker; print threats, what was not scanned
//                                        and the final state; exit 0 only for a completed scan
//   snvirus fetch DIR                    download the virus database from the resource service into DIR
//   snvirus update                       bring the virus database up to date; print each status; exit 0
//                                        only when it ends Ready
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/snvirus/commands.h"

namespace sarnovel::snvirus {

std::atomic<bool> g_cancel{false};

namespace {

void OnSignal(int) { g_cancel.store(true); }

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
  const char* usage;
};

const Command kCommands[] = {
    {"db-install", DbInstall, "db-install ARCHIVE MD5 TAG"},
    {"db-active", DbActive, "db-active"},
    {"scan", Scan, "scan [--remove] [--stall-ms N] [--database DIR] [--certs DIR] [--worker PATH] ROOT..."},
    {"fetch", Fetch, "fetch DIR"},
    {"update", Update, "update"},
};

int Usage() {
  std::fprintf(stderr, "usage:\n");
  for (const Command& c : kCommands) std::fprintf(stderr, "  snvirus %s\n", c.usage);
  return 2;
}

}  // namespace
}  // namespace sarnovel::snvirus

int main(int argc, char** argv) {
  using namespace sarnovel::snvirus;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  if (argc < 2) return Usage();
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(args);
  }
  return Usage();
}
