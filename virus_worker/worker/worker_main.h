// The worker process: handle checks, command line, engine start, Ready, the request loop and
// the exit codes (0 Shutdown or dead output, 2 missing pipes or bad options, 3 engine failure,
// 4 Ready not sent, 5 input failed).
#pragma once

#include "virus_worker/scan/scan_engine.h"

namespace sarnovel::virus {

enum WorkerExitCode : int {
  kExitOk = 0,
  kExitBadSetup = 2,
  kExitEngine = 3,
  kExitReady = 4,
  kExitProtocol = 5,
};

// Runs the worker on stdin/stdout with the given (not yet initialised) engine.
int RunWorker(int argc, char** argv, IWorkerEngine& engine);

}  // namespace sarnovel::virus
