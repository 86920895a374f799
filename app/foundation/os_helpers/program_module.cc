#include "app/foundation/os_helpers/program_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <utility>

#include "app/foundation/base/diagnostic_log.h"
#include "platform/sys/trusted_file.h"
#include "platform/sys/user_folders.h"

namespace sarnovel {

platform::UniqueFd OpenTrustedProgramFile(const std::string& path, const std::string& program_folder) {
  const std::string top = program_folder.empty() ? platform::ProgramFolder() : program_folder;
  platform::UniqueFd fd;
  const platform::TrustVerdict verdict = platform::OpenTrustedFile(path, top, &fd);
  if (verdict.trusted) return fd;
  // A file that is simply not there takes the caller's missing-module road without a word here.
  if (verdict.missing && verdict.entry == path) return fd;
  const std::string line = verdict.Describe();
  LogDiagnosticEvent(2, "module.untrusted", "path=" + path + " reason=" + line);
  std::fprintf(stderr, "Brevalo: not using %s: %s\n", path.c_str(), line.c_str());
  return fd;
}

void* OpenModuleFromDescriptor(platform::UniqueFd fd) {
  // The loader opens the name again: /proc/self/fd/N is the judged file itself, whatever the
  // path names by now.
  void* module = ::dlopen(platform::DescriptorPath(fd.get()).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module != nullptr) fd.Release();  // kept: see the header
  return module;
}

void* OpenProgramModule(const std::string& path, const std::string& program_folder) {
  platform::UniqueFd fd = OpenTrustedProgramFile(path, program_folder);
  return fd.valid() ? OpenModuleFromDescriptor(std::move(fd)) : nullptr;
}

}  // namespace sarnovel
