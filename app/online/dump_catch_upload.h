// The crash report upload: registered once with the crash-catch module, it sends a short text
// report of a crash to the report host as one form POST to "DoLoadLog.php", at most once per
// process, on the crashing thread. Only an https report host is used; the POST gives up after
// a 10 s connect time-out or 30 s in all, so a stalled host cannot hold the crashing process.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/online/dump_catch_interface.h"

namespace sarnovel {

class CBLLDumpCatchUpload : public CDumpCatchObserverBase {
 public:
  static constexpr int32_t kConnectTimeoutMs = 10000;
  static constexpr int32_t kTimeoutMs = 30000;

  CBLLDumpCatchUpload() = default;
  // With other limits for the upload (a crash report child that must end quickly).
  CBLLDumpCatchUpload(int32_t connect_timeout_ms, int32_t timeout_ms)
      : connect_timeout_ms_(connect_timeout_ms), timeout_ms_(timeout_ms) {}
  ~CBLLDumpCatchUpload() override = default;

  // Always 1. The first call uploads "exception" (the text and the record's summary), "mcode",
  // "uid" and "vform", percent-encoded; later calls do nothing.
  int32_t DumpCatch(EXCEPTION_POINTERS* pointers, const char* text) override;
  virtual void SetIdentity(const char* version, const char* user_id, const char* machine_code);

  const std::map<std::string, std::string>& Fields() const { return fields_; }

 private:
  int32_t upload_count_ = 0;
  std::map<std::string, std::string> fields_;
  int32_t connect_timeout_ms_ = kConnectTimeoutMs;
  int32_t timeout_ms_ = kTimeoutMs;
};

// The report host (config.ini ReportHostUrl) + "DoLoadLog.php", with one '/' between; empty
// when the host is not an https address.
std::string MakeDumpUploadUrl();
// "ExceptionCode:0x%08x,ExceptionFlags:0x%08x,SysName:%s,ExceptionAddress:0x%p,
// NumberParameters:0x%08x" and three line feeds; %p is 16 upper-case hex digits.
std::string FormatExceptionRecord(uint32_t code, uint32_t flags, const std::string& product_name, const void* address,
                                  uint32_t parameters);
// Loads the crash-catch module (CDornquilDll) and registers one uploader with these limits, once. False
// when the module, its manager or its registry is missing (the loader has told the user).
bool RegisterDumpCatchUpload(int32_t connect_timeout_ms = CBLLDumpCatchUpload::kConnectTimeoutMs,
                             int32_t timeout_ms = CBLLDumpCatchUpload::kTimeoutMs);
// The uploader RegisterDumpCatchUpload made (null before); kept until the process ends.
CBLLDumpCatchUpload* RegisteredDumpCatchUpload();

}  // namespace sarnovel
