/*
 * Decides whether a file of the program folder may be used and loads it as a shared library if so.
 * Loading always runs the check first, and a refusal reaches the caller as a null handle, just
 * like a failed dlopen.
 */
#include "app/foundation/program_module.h"

#include <dlfcn.h>

#include <cstdio>

#include "app/foundation/diagnostic_log.h"
#include "platform/sys/trusted_file.h"
#include "platform/sys/user_folders.h"

namespace sarnovel {

bool IsTrustedProgramFile(const std::string& path, const std::string& program_folder) {
  const std::string top = program_folder.empty() ? platform::ProgramFolder() : program_folder;
  const platform::TrustVerdict verdict = platform::CheckTrustedFile(path, top);
  if (verdict.trusted) return true;
  // A file that is simply not there takes the caller's missing-module road without a word here.
  if (verdict.missing && verdict.entry == path && verdict.mode == 0) return false;
  // A missing entry other than the file itself, such as a folder above it, also gets here and is
  // logged.
  const std::string line = verdict.Describe();
  LogDiagnosticEvent(2, "module.untrusted", "path=" + path + " reason=" + line);
  std::fprintf(stderr, "Brevalo: not using %s: %s\n", path.c_str(), line.c_str());
  return false;
}

void* OpenProgramModule(const std::string& path, const std::string& program_folder) {
  if (!IsTrustedProgramFile(path, program_folder)) return nullptr;
  // RTLD_NOW resolves every symbol during the load, so an unresolved one gives null here instead
  // of failing at a later call.
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace sarnovel
