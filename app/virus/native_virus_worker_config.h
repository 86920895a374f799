#pragma once

#include <cstdint>
#include <string>

namespace sarnovel::virus {

// How the virus session starts the worker. Paths are absolute (a leading '/').
struct NativeVirusWorkerConfig {
  std::u16string workerExecutable;
  std::u16string databaseDir;
  std::u16string certsDir;
  // The worker is started only when it and every folder from its own up to this one belong to
  // root or to us and nobody else may write them; empty: its own folder.
  std::u16string programFolder;
  uint64_t readyTimeoutMs = 15000;  // wait for the worker's first message
  uint64_t shutdownWaitMs = 2000;   // wait for the worker to exit after Shutdown
  // A scan during which the worker sends nothing for this long has failed. Above ClamAV's
  // own limit of 120 s for one file.
  uint64_t stallTimeoutMs = 300000;
};

}  // namespace sarnovel::virus
