// The check a generation passes before it is activated: the worker loads it as it would for a
// scan (libclamav verifies each signed file as it reads it) and must answer Ready.
#pragma once

#include <atomic>
#include <string>

#include "app/virus/native_virus_worker_config.h"

namespace sarnovel::virus {

// The worker and certificates of the program folder ("VirusWorker/Sarnovel.VirusWorker.Native",
// "VirusWorker/certs") with `database`; ready time-out 90 s, shutdown wait 500 ms.
NativeVirusWorkerConfig ProgramVirusWorkerConfig(const std::string& program_folder, const std::u16string& database);

// Starts the worker of `config` on its database folder and waits for its first message: true
// on Ready; false with the worker's Error text, or why it did not answer (time-out, `cancel`).
// The worker is always shut down or killed before this returns.
bool LoadsInVirusWorker(const NativeVirusWorkerConfig& config, const std::atomic<bool>* cancel, std::u16string& error);

}  // namespace sarnovel::virus
