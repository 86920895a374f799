// Loader of the maker's crash-dump catcher module, "dornquil.dll": the module, its one export
// and the interface object it hands out, kept and released together. A missing or broken
// module is reported in a message box and the program goes on without crash-dump catching.
//
// The module is opened with dlopen by its absolute path in the program folder only, never
// through a search of the current folder or the library path.
#pragma once

#include <string>

namespace sarnovel {

class CDornquilDll {
 public:
  static constexpr const char* kModuleName = "dornquil.dll";
  static constexpr const char* kExportName = "getBLLDumpCatchMgrExportInterface";
  using ExportFunction = void* (*)();

  // Loads at once; the result shows in interface().
  CDornquilDll();
  // The module stays loaded.
  virtual ~CDornquilDll() = default;
  CDornquilDll(const CDornquilDll&) = delete;
  CDornquilDll& operator=(const CDornquilDll&) = delete;

  virtual bool Unload();
  // Unload, then load again; true when the interface was obtained. A failure leaves what was
  // found before it (the module after a missing export, say).
  virtual bool Load();
  virtual bool FreeModule();
  virtual void ClearFields();
  virtual void Reset();

  void* module() const { return module_; }
  ExportFunction export_function() const { return export_; }
  void* interface() const { return interface_; }

 private:
  void LoadSteps();

  void* module_ = nullptr;
  ExportFunction export_ = nullptr;
  void* interface_ = nullptr;
};

// The process's one loader, made on first use and never unloaded.
CDornquilDll& DornquilDllInstance();
void* GetDumpCatchInterface();

}  // namespace sarnovel
