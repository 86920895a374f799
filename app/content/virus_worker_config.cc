/*
 * Turns the environment's program folder into the worker, certificate and database paths and
 * gathers them with the time-outs in one configuration; the validity check and the configuration
 * both get the database folder from GetActiveVirusDbDir, so one rule chooses it.
 */
#include "app/content/virus_worker_config.h"

#include "app/virus/virus_db_store.h"
#include "platform/text/utf.h"

namespace sarnovel::content {
namespace {

std::u16string InProgramFolder(const Environment& env, const char* relative) {
  return platform::Utf8ToUtf16Lossless(env.ProgramFolder() + "/" + relative);
}

}  // namespace

// Nothing is cached here: each call resolves the folder again, so a path kept from an earlier call
// need not match.
std::u16string GetActiveVirusDbDir(const Environment& env) {
  return virus::ResolveActiveVirusDbDirIn(virus::GetVirusDbRoot(env), InProgramFolder(env, "VirusWorker/database"));
}

bool IsActiveVirusDbDirValid(const Environment& env) { return virus::IsValidVirusDbDir(GetActiveVirusDbDir(env)); }

virus::NativeVirusWorkerConfig BuildVirusWorkerConfig(const Environment& env, uint64_t stall_timeout_ms) {
  virus::NativeVirusWorkerConfig config;
  config.workerExecutable = InProgramFolder(env, "VirusWorker/Sarnovel.VirusWorker.Native");
  config.databaseDir = GetActiveVirusDbDir(env);
  config.certsDir = InProgramFolder(env, "VirusWorker/certs");
  config.programFolder = platform::Utf8ToUtf16Lossless(env.ProgramFolder());
  config.readyTimeoutMs = 90000;
  config.shutdownWaitMs = 500;
  if (stall_timeout_ms != 0) config.stallTimeoutMs = stall_timeout_ms;
  return config;
}

}  // namespace sarnovel::content
