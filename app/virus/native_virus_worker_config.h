#pragma once

#include <cstdint>
#include <string>

namespace sarnovel::virus {

// How the virus session starts the worker. Paths are absolute (a leading '/').
struct NativeVirusWorkerConfig {
  std::u16string workerExecutable;
  std::u16string databaseDir;
  std::u16string certsDir;
  uint64_t readyTimeoutMs = 15000;  // wait for the worker's first message
  uint64_t shutdownWaitMs = 2000;   // wait for the worker to exit after Shutdown
  // A scan during which the worker sends nothing for this long has failed. Above ClamAV's
  // own limit of 120 s for one file.
  uint64_t stallTimeoutMs = 300000;
};

}  // namespace sarnovel::virus
