/*
 * Runs a load in three steps, module, export, then interface pointer; a step that fails shows one
 * message box and leaves the later pointers null. The constructor and Load both go through
 * LoadSteps, which counts on Reset having cleared the fields first. GetDumpCatchInterface reads
 * the result from one process-wide loader.
 */
#include "app/foundation/os_helpers/dornquil_dll.h"

#include <dlfcn.h>

#include "app/foundation/os_helpers/program_module.h"
#include "platform/sys/message_box.h"
#include "platform/sys/user_folders.h"

namespace sarnovel {
namespace {

void Tell(const char16_t* text) { platform::MessageBoxW(nullptr, text, u"提示", platform::MB_SYSTEMMODAL); }

}  // namespace

CDornquilDll::CDornquilDll() {
  // A virtual call made in a constructor stays in this class, so an override of Reset does not run
  // here.
  Reset();
  LoadSteps();
}

bool CDornquilDll::Unload() {
  Reset();
  return true;
}

bool CDornquilDll::Load() {
  if (!Unload()) return false;
  LoadSteps();
  return interface_ != nullptr;
}

bool CDornquilDll::FreeModule() {
  if (module_ == nullptr) return true;
  const bool ok = ::dlclose(module_) == 0;
  // Dropped even when dlclose fails, so the same handle is not closed twice.
  module_ = nullptr;
  return ok;
}

void CDornquilDll::ClearFields() {
  module_ = nullptr;
  export_ = nullptr;
  interface_ = nullptr;
}

void CDornquilDll::Reset() {
  FreeModule();
  module_ = nullptr;
  export_ = nullptr;
  interface_ = nullptr;
}

void CDornquilDll::LoadSteps() {
  const std::string folder = platform::ProgramFolder();
  // Only an absolute path: a bare name would make dlopen search the library path.
  if (!folder.empty() && folder[0] == '/') {
    // The root folder already ends in a slash: "/" gives "/dornquil.dll", "/opt/app" gives
    // "/opt/app/dornquil.dll".
    const std::string path = (folder == "/" ? folder : folder + "/") + kModuleName;
    module_ = OpenProgramModule(path, folder);
  }
  if (module_ == nullptr) {
    Tell(u"无法加载DLL,dornquil.dll");
    return;
  }
  export_ = reinterpret_cast<ExportFunction>(::dlsym(module_, kExportName));
  if (export_ == nullptr) {
    Tell(u"无法获取导出函数,getBLLDumpCatchMgrExportInterface");
    return;
  }
  interface_ = export_();
  if (interface_ == nullptr) Tell(u"函数返回空,getBLLDumpCatchMgrExportInterface");
}

CDornquilDll& DornquilDllInstance() {
  static CDornquilDll* instance = new CDornquilDll();  // lives as long as the process
  return *instance;
}

void* GetDumpCatchInterface() { return DornquilDllInstance().interface(); }

}  // namespace sarnovel
