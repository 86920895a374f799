// The engine functions the program calls, bound at their first call: the program is not linked
// against the engine library, so nothing of it is mapped before main has judged the program
// folder. The first call of any of them opens libsarnovel_core.so by its absolute path in the
// program folder, judges it in the same walk (app/foundation/os_helpers/program_module.h) and maps the
// descriptor that was judged; each function
// looks its own address up once. A library that is missing, refused or lacks the function ends
// the process with 1 after saying why: no engine call can be answered without it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/os_helpers/program_module.h"
#include "platform/sys/user_folders.h"
#include "sarnovel_core.h"

namespace {

constexpr char kEngineLibrary[] = "libsarnovel_core.so";

[[noreturn]] void EngineUnavailable(const std::string& path, const std::string& reason) {
  sarnovel::LogDiagnosticEvent(sarnovel::kLogError, "engine.import_failed", "path=" + path + " reason=" + reason);
  std::fprintf(stderr, "Brevalo: the engine %s cannot be used: %s\n", path.c_str(), reason.c_str());
  ::_exit(1);
}

std::string EnginePath() { return sarnovel::platform::ProgramFolder() + "/" + kEngineLibrary; }

void* OpenEngine() {
  const std::string folder = sarnovel::platform::ProgramFolder();
  const std::string path = EnginePath();
  if (folder.empty() || folder.front() != '/') EngineUnavailable(path, "the program folder is unknown");
  // Mapped from the descriptor the check judged: the path is never looked up again.
  sarnovel::platform::UniqueFd fd = sarnovel::OpenTrustedProgramFile(path, folder);
  if (!fd.valid()) EngineUnavailable(path, "missing or refused by the trust check");
  void* library = sarnovel::OpenModuleFromDescriptor(std::move(fd));
  if (library == nullptr) {
    const char* error = ::dlerror();
    EngineUnavailable(path, error != nullptr ? error : "dlopen failed");
  }
  return library;
}

void* EngineFunction(const char* name) {
  static void* const library = OpenEngine();
  void* function = ::dlsym(library, name);
  if (function == nullptr) EngineUnavailable(EnginePath(), std::string("no function ") + name);
  return function;
}

}  // namespace

// Each stub keeps the declaration of sarnovel_core.h (a different one does not compile, nor one the
// header does not declare) and forwards its arguments to the library's function. Hidden: the
// program exports its symbols to the modules it loads, and the engine's calls of its own functions
// stay inside it.
#define SN_IMPORT(result, name, parameters, arguments)                                     \
  namespace engine_import_declared {                                                       \
  using ::name;                                                                            \
  }                                                                                        \
  extern "C" __attribute__((visibility("hidden"))) result name parameters {                \
    static const auto function = reinterpret_cast<decltype(&name)>(EngineFunction(#name)); \
    return function arguments;                                                             \
  }
#include "app/sessions/engine_import_table.h"
#undef SN_IMPORT
