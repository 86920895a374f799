// Sarnovel.VirusWorker.Native: the ClamAV scan worker started by the windowed program.
#include <sys/prctl.h>

#include <cstring>

#include "platform/os/standard_descriptors.h"
#include "virus_worker/scan/clamav_engine.h"
#include "virus_worker/worker/worker_main.h"

int main(int argc, char** argv) {
  if (!sarnovel::platform::OpenClosedStandardDescriptors()) return sarnovel::virus::kExitBadSetup;
  // Started from its judged descriptor (/proc/self/fd/N), the process would be named "N" in ps
  // and top; it takes its own file's name, as a start by path gives it.
  if (argc > 0 && argv[0] != nullptr) {
    const char* slash = std::strrchr(argv[0], '/');
    ::prctl(PR_SET_NAME, slash != nullptr ? slash + 1 : argv[0]);
  }
  sarnovel::virus::ClamAvEngine engine;
  return sarnovel::virus::RunWorker(argc, argv, engine);
}
