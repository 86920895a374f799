// Stand-in for the maker's hot-plug plug-in: with HOTPLUG_EVENT_LOG its object writes the start
// and every event to the diagnostic event log and does nothing else. The test builds instead
// offer a hook, "hotPlugStandInCalls", that lists every call made on the module;
// HOTPLUG_WITHOUT_GET leaves GetHotPlugExport out and HOTPLUG_NULL_EXPORT makes it hand out no
// object.
#include <string>

#include "app/shell/hotplug.h"
#ifdef HOTPLUG_EVENT_LOG
#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/formats/json_node.h"
#endif
#include "platform/os/mutex.h"
#include "platform/text/utf.h"

namespace {

sarnovel::platform::Mutex g_mu;
std::string g_calls GUARDED_BY(g_mu);

void Record(const std::string& call) {
  sarnovel::platform::MutexLock lock(g_mu);
  g_calls += call;
  g_calls += '\n';
}

std::string Utf8(const char16_t* text) {
  return text == nullptr ? std::string() : sarnovel::platform::Utf16ToUtf8Lossless(text);
}

class StandInExport final : public sarnovel::shell::IZtHotPlugExport {
 public:
  void Stop() override { Record("stop"); }
  int Start(const char16_t* name, const char16_t* start_record, int flags) override {
    const std::string record = Utf8(start_record);
    Record("start name=" + Utf8(name) + " flags=" + std::to_string(flags) + " record=" + record);
#ifdef HOTPLUG_EVENT_LOG
    sarnovel::JsonNode node;
    node.Parse(record);
    sarnovel::LogDiagnosticEvent(0, "hotplug.start", "savedir=" + node.GetString("savedir"));
#endif
    return 0;
  }
  void Reserved() override { Record("reserved"); }
  void OnEvent(int code, const char16_t* text) override {
    Record("event code=" + std::to_string(code) + " text=" + Utf8(text));
#ifdef HOTPLUG_EVENT_LOG
    sarnovel::LogDiagnosticEvent(0, "hotplug.event", "code=" + std::to_string(code));
#endif
  }
};

StandInExport g_export;

}  // namespace

#define HOTPLUG_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef HOTPLUG_WITHOUT_GET
HOTPLUG_EXPORT sarnovel::shell::IZtHotPlugExport* GetHotPlugExport() {
  Record("get");
#ifdef HOTPLUG_NULL_EXPORT
  return nullptr;
#else
  return &g_export;
#endif
}
#endif

HOTPLUG_EXPORT void FreeHotPlugExport(sarnovel::shell::IZtHotPlugExport* object) {
  Record(object == &g_export ? "free own" : "free foreign");
}

#ifdef HOTPLUG_TEST_HOOK
HOTPLUG_EXPORT const char* hotPlugStandInCalls() {
  static std::string copy;
  sarnovel::platform::MutexLock lock(g_mu);
  copy = g_calls;
  return copy.c_str();
}
#endif
