#include "app/content/virus_worker_config.h"

#include <atomic>

#include "app/virus/virus_db_store.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"

namespace sarnovel::content {
namespace {

std::atomic<uint64_t> g_stall_timeout_ms{0};

std::u16string InProgramFolder(const char* relative) {
  return platform::Utf8ToUtf16Lossless(platform::ProgramFolder() + "/" + relative);
}

}  // namespace

std::u16string GetActiveVirusDbDir() { return virus::ResolveActiveVirusDbDir(InProgramFolder("VirusWorker/database")); }

bool IsActiveVirusDbDirValid() { return virus::IsValidVirusDbDir(GetActiveVirusDbDir()); }

virus::NativeVirusWorkerConfig BuildVirusWorkerConfig() {
  virus::NativeVirusWorkerConfig config;
  config.workerExecutable = InProgramFolder("VirusWorker/Sarnovel.VirusWorker.Native");
  config.databaseDir = GetActiveVirusDbDir();
  config.certsDir = InProgramFolder("VirusWorker/certs");
  config.programFolder = platform::Utf8ToUtf16Lossless(platform::ProgramFolder());
  config.readyTimeoutMs = 90000;
  config.shutdownWaitMs = 500;
  if (const uint64_t stall = g_stall_timeout_ms.load()) config.stallTimeoutMs = stall;
  return config;
}

void SetVirusStallTimeoutForTesting(uint64_t ms) { g_stall_timeout_ms.store(ms); }

}  // namespace sarnovel::content
