// Sarnovel.VirusWorker.Native: the ClamAV scan worker started by the windowed program.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>

#include "platform/os/open_file_limit.h"
#include "platform/os/standard_descriptors.h"
#include "virus_worker/scan/clamav_engine.h"
#include "virus_worker/worker/worker_main.h"

int main(int argc, char** argv) {
  unsigned were_closed = 0;
  if (!sarnovel::platform::OpenClosedStandardDescriptors(&were_closed)) return sarnovel::virus::kExitBadSetup;
  sarnovel::platform::RaiseOpenFileLimit();
  // Its channel is its standard input and output: one that was closed is closed again, so the
  // worker refuses to start as before (it opens nothing first); its error stays on /dev/null.
  for (const int fd : {0, 1}) {
    if ((were_closed & (1u << fd)) != 0) ::close(fd);
  }
  // Started from its judged descriptor (/proc/self/fd/N), the process would be named "N" in ps
  // and top; it takes its own file's name, as a start by path gives it.
  if (argc > 0 && argv[0] != nullptr) {
    const char* slash = std::strrchr(argv[0], '/');
    ::prctl(PR_SET_NAME, slash != nullptr ? slash + 1 : argv[0]);
  }
  sarnovel::virus::ClamAvEngine engine;
  return sarnovel::virus::RunWorker(argc, argv, engine);
}
