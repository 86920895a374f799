// Where the virus session finds its worker, certificates and database: all in the program
// folder, the database through the versioned store with the shipped folder as fallback.
#pragma once

#include <cstdint>
#include <string>

#include "app/foundation/base/environment.h"
#include "app/virus/native_virus_worker_config.h"

namespace sarnovel::content {

// The active generation of the store, else <program folder>/VirusWorker/database.
std::u16string GetActiveVirusDbDir(const Environment& env);
bool IsActiveVirusDbDirValid(const Environment& env);
// The worker "VirusWorker/Sarnovel.VirusWorker.Native", certificates "VirusWorker/certs", the
// active database; ready time-out 90 s, shutdown wait 500 ms; `stall_timeout_ms` 0 keeps the
// configuration's default stall limit.
virus::NativeVirusWorkerConfig BuildVirusWorkerConfig(const Environment& env, uint64_t stall_timeout_ms = 0);

}  // namespace sarnovel::content
