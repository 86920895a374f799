// The maker's hot-plug plug-in, "ZtHotPlug.dll": loaded once at start-up, handed a JSON start
// record, told when the program has started (0) and when the user confirmed closing (6), and
// stopped and unloaded when the caption part goes. A missing module is said once in a message
// box; a no-op object then takes every call. UI thread only. See doc/shell.md.
#pragma once

#include <string>

namespace sarnovel::shell {

// The plug-in's object; the third operation is never called.
class IZtHotPlugExport {
 public:
  virtual void Stop() = 0;
  virtual int Start(const char16_t* name, const char16_t* start_record, int flags) = 0;
  virtual void Reserved() = 0;
  virtual void OnEvent(int code, const char16_t* text) = 0;

 protected:
  ~IZtHotPlugExport() = default;
};

using GetHotPlugExportFn = IZtHotPlugExport* (*)();
using FreeHotPlugExportFn = void (*)(IZtHotPlugExport*);

inline constexpr char kHotPlugModuleName[] = "ZtHotPlug.dll";
inline constexpr char kHotPlugModuleSecondName[] = "ZtHotPlug.node";
inline constexpr int kHotPlugEventStarted = 0;
inline constexpr int kHotPlugEventCloseConfirmed = 6;

struct HotPlugModule {
  void* module = nullptr;  // dlopen handle; null when nothing loaded or after teardown
  GetHotPlugExportFn get_export = nullptr;
  FreeHotPlugExportFn free_export = nullptr;
  IZtHotPlugExport* export_object = nullptr;  // the plug-in's object or the no-op one
  bool own_export = false;                    // export_object came from the plug-in
};

// The process-wide slot: null until the start and again after teardown. Never freed at exit.
HotPlugModule*& HotPlugModuleSlot();

// Loads the module from `program_folder` (the program's folder when empty) by absolute path on
// the first call, then sends the start record built from the settings in `config_ini_path`.
void StartHotPlug(HotPlugModule*& slot, const std::u16string& config_ini_path, const std::string& program_folder = {});
IZtHotPlugExport* EnsureHotPlugExport(HotPlugModule& record);
// Nothing when the slot is empty.
void NotifyHotPlug(HotPlugModule*& slot, int code);
// Stops the plug-in, hands back its own object, unloads the module and empties the slot.
void ShutdownHotPlug(HotPlugModule*& slot);

// The start record as compact JSON (UTF-8): identity members, "savedir" = the folder of
// config.ini + "/Plug", and "doloadinfo" when [Online] HotPlugConfig is a JSON object with "res".
std::string HotPlugStartRecord(const std::u16string& config_ini_path);

}  // namespace sarnovel::shell
