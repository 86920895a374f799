/*
 * Keeps one dlopen'ed plug-in module behind a slot that callers pass by reference. StartHotPlug
 * fills the slot and sends a JSON record built from config.ini, NotifyHotPlug passes on event
 * codes, and ShutdownHotPlug stops the object, releases it and empties the slot. All three reach
 * the object through EnsureHotPlugExport, which falls back to a no-op object, so callers need not
 * test for a missing plug-in.
 */
#include "app/shell/hotplug.h"

#include <dlfcn.h>

#include <nlohmann/json.hpp>

#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/formats/json_node.h"
#include "app/foundation/os_helpers/program_module.h"
#include "app/online/config_root.h"
#include "app/online/product_facts.h"
#include "platform/sys/message_box.h"
#include "platform/sys/private_profile.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"

namespace sarnovel::shell {
namespace {

class ZtHotPlugExportFake final : public IZtHotPlugExport {
 public:
  void Stop() override {}
  int Start(const char16_t*, const char16_t*, int) override { return 0; }
  void Reserved() override {}
  void OnEvent(int, const char16_t*) override {}
};

ZtHotPlugExportFake& FakeExport() {
  static ZtHotPlugExportFake fake;
  return fake;
}

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8Lossless(text); }

std::u16string OnlineSetting(const std::u16string& config_ini_path, const char16_t* key) {
  return platform::ReadProfileValue(config_ini_path, kOnlineSection, key).value_or(std::u16string());
}

// By absolute path only: a bare name would send dlopen through the library search path.
void* OpenModule(const std::string& folder, const char* name) {
  // The empty test comes first because front() needs at least one character. A relative folder
  // such as "program" gives null without a log entry, and StartHotPlug then shows the same message
  // box as for a missing file.
  if (folder.empty() || folder.front() != '/') return nullptr;
  const std::string path = folder + "/" + name;
  void* module = OpenProgramModule(path, folder);
  if (module == nullptr) {
    const char* error = dlerror();
    LogDiagnosticEvent(1, "hotplug.load_failed", "path=" + path + " error=" + (error ? error : ""));
  }
  return module;
}

}  // namespace

HotPlugModule*& HotPlugModuleSlot() {
  // Deliberately leaked pointer: teardown frees the record, exit does nothing.
  static HotPlugModule* slot = nullptr;
  return slot;
}

std::string HotPlugStartRecord(const std::u16string& config_ini_path) {
  nlohmann::json record = nlohmann::json::object();
  record["m_id"] = Utf8(MachineCode());
  record["package_name"] = Utf8(PRODUCT_IDENTITY);
  record["u_id"] = Utf8(OnlineSetting(config_ini_path, u"UserId"));
  record["version_information"] = Utf8(PRODUCT_VERSION);
  record["key"] = "";
  // The last slash splits off the file name: "/cfg/config.ini" gives "/cfg/Plug", while a bare
  // "config.ini" has no folder to keep and gives "Plug".
  const size_t slash = config_ini_path.rfind(u'/');
  record["savedir"] =
      slash == std::u16string::npos ? std::string("Plug") : Utf8(config_ini_path.substr(0, slash)) + "/Plug";
  JsonNode config;
  // The setting may be absent, broken, or valid JSON of another type such as [1,2]. The checks run
  // in this order so that "res" is read only from an object that has it.
  if (config.Parse(Utf8(OnlineSetting(config_ini_path, u"HotPlugConfig"))) && config.value().is_object() &&
      config.value().contains("res")) {
    record["doloadinfo"] = config.value()["res"];
  }
  // Paths may hold bytes that are not UTF-8; they are replaced rather than failing the record.
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

IZtHotPlugExport* EnsureHotPlugExport(HotPlugModule& record) {
  // A module that hands out no object is asked only once: export_object then points at the no-op
  // object, so later calls skip this branch until teardown.
  if (record.export_object == nullptr) {
    IZtHotPlugExport* own = record.get_export != nullptr ? record.get_export() : nullptr;
    record.own_export = own != nullptr;
    record.export_object = own != nullptr ? own : &FakeExport();
  }
  return record.export_object;
}

void StartHotPlug(HotPlugModule*& slot, const std::u16string& config_ini_path, const std::string& program_folder) {
  if (slot == nullptr) {
    auto* record = new HotPlugModule;
    const std::string folder = program_folder.empty() ? platform::ProgramFolder() : program_folder;
    record->module = OpenModule(folder, kHotPlugModuleName);
    if (record->module == nullptr) record->module = OpenModule(folder, kHotPlugModuleSecondName);
    if (record->module != nullptr) {
      record->get_export = reinterpret_cast<GetHotPlugExportFn>(dlsym(record->module, "GetHotPlugExport"));
      record->free_export = reinterpret_cast<FreeHotPlugExportFn>(dlsym(record->module, "FreeHotPlugExport"));
    } else {
      platform::MessageBoxW(nullptr, u"can't load ZtHotPlug", u"Tip", platform::MB_SYSTEMMODAL);
    }
    // Stored even when nothing loaded: a later start finds the slot filled, so it neither tries
    // the load nor shows the box again.
    slot = record;
  }
  // Kept in a local so that the pointer given to Start stays valid for the whole call.
  const std::u16string start_record = Utf8ToWide(HotPlugStartRecord(config_ini_path));
  EnsureHotPlugExport(*slot)->Start(u"", start_record.c_str(), 0);
}

void NotifyHotPlug(HotPlugModule*& slot, int code) {
  if (slot == nullptr) return;
  EnsureHotPlugExport(*slot)->OnEvent(code, u"");
}

void ShutdownHotPlug(HotPlugModule*& slot) {
  if (slot == nullptr) return;
  HotPlugModule* record = slot;
  IZtHotPlugExport* object = EnsureHotPlugExport(*record);
  // The object's code may live in the module, so Stop and free_export both have to run before
  // dlclose.
  object->Stop();
  if (record->module != nullptr) {
    // The no-op object is ours: the module only ever gets back what it handed out.
    if (record->free_export != nullptr && record->own_export) record->free_export(object);
    record->export_object = nullptr;
    dlclose(record->module);
    record->module = nullptr;
    record->get_export = nullptr;
  }
  delete record;
  slot = nullptr;
}

}  // namespace sarnovel::shell
