// Where the virus session finds its worker, certificates and database: all in the program
// folder, the database through the versioned store with the shipped folder as fallback.
#pragma once

#include <string>

#include "app/virus/native_virus_worker_config.h"

namespace sarnovel::content {

// The active generation of the store, else <program folder>/VirusWorker/database.
std::u16string GetActiveVirusDbDir();
bool IsActiveVirusDbDirValid();
// The worker "VirusWorker/Sarnovel.VirusWorker.Native", certificates "VirusWorker/certs", the
// active database; ready time-out 90 s, shutdown wait 500 ms.
virus::NativeVirusWorkerConfig BuildVirusWorkerConfig();
// Lowers the stall limit of the configurations built from now on (0 restores the default).
void SetVirusStallTimeoutForTesting(uint64_t ms);

}  // namespace sarnovel::content
