// snvirus: the virus client from a shell.
//   snvirus db-install ARCHIVE MD5 TAG   check ARCHIVE against MD5, unpack it with 7zz and make it the
//                                        active virus database
//   snvirus db-active                    print the active virus-database folder and its manifest
//   snvirus scan [--remove] ROOT...      scan with the worker; print threats, what was not scanned
//                                        and the final state; exit 1 when a threat was found
//   snvirus fetch DIR                    download the virus database from the resource service into DIR
//   snvirus update                       bring the virus database up to date; print each status; exit 0
//                                        only when it ends Ready
//   snvirus setting SECTION KEY [VALUE]  print a setting of config.ini, or set it as the program
//                                        writes the file
// Exit codes: tools/common/exit_codes.h.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/open_file_limit.h"
#include "platform/os/standard_descriptors.h"
#include "tools/common/exit_codes.h"
#include "tools/common/interrupt.h"
#include "tools/common/printable.h"
#include "tools/snvirus/commands.h"

namespace sarnovel::snvirus {
namespace {

struct Command {
  const char* name;
  int (*run)(const Environment&, const std::vector<std::string>&);
  const char* usage;
};

const Command kCommands[] = {
    {"db-install", DbInstall, "db-install ARCHIVE MD5 TAG"},
    {"db-active", DbActive, "db-active"},
    {"scan", Scan, "scan [--remove] [--stall-ms N] [--database DIR] [--certs DIR] [--worker PATH] ROOT..."},
    {"fetch", Fetch, "fetch DIR"},
    {"update", Update, "update"},
    {"setting", Setting, "setting SECTION KEY [VALUE]"},
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  snvirus %s\n", c.usage);
  std::fputs(
      "scan: every file under the folders given, with the worker and the active virus database.\n"
      "setting: prints a setting of config.ini, or with VALUE sets it ([VirusDb] SystemFolder DIR: the\n"
      "system's ClamAV folder; [Online]: the resource service), keeping the file's encoding.\n"
      "Options take their value as --opt VALUE or --opt=VALUE.\n"
      "Exit: 0 done, 1 a threat was found, 2 bad usage, no usable folder or a missing database or\n"
      "worker, 3 some files were not scanned or the run failed, 130 interrupted.\n",
      out);
}

}  // namespace
}  // namespace sarnovel::snvirus

int main(int argc, char** argv) {
  using namespace sarnovel::snvirus;
  if (!sarnovel::platform::OpenClosedStandardDescriptors()) return sarnovel::tools::kExitPartial;
  sarnovel::platform::RaiseOpenFileLimit();
  sarnovel::tools::CatchInterrupts();
  signal(SIGPIPE, SIG_IGN);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintUsage(stdout);
      return sarnovel::tools::kExitDone;
    }
  }
  if (argc >= 2) {
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : kCommands) {
      if (std::strcmp(argv[1], c.name) == 0) return c.run(sarnovel::SystemEnvironment(), args);
    }
    std::fprintf(stderr, "snvirus: unknown command: %s\n", sarnovel::tools::Printable(argv[1]).c_str());
  }
  PrintUsage(stderr);
  return sarnovel::tools::kExitUsage;
}
