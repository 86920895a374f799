/*
 * Sends the single crash report of a process and holds the uploader that does it.
 * RegisterDumpCatchUpload gives that uploader to the crash-catch registry; DumpCatch then gets its
 * address from MakeDumpUploadUrl, gathers the form in fields_, appends the line from
 * FormatExceptionRecord and posts it before returning. Host and identity are read from the
 * process's settings at the time of the crash, not at registration. Success or failure shows only
 * in the debug output.
 */
#include "app/online/dump_catch_upload.h"

#include <cinttypes>
#include <cstdio>

#include "app/foundation/base/text_convert.h"
#include "app/foundation/formats/url_text.h"
#include "app/foundation/os_helpers/dornquil_dll.h"
#include "app/foundation/system/sys_info.h"
#include "app/online/curl_http_base.h"
#include "app/online/product_facts.h"
#include "platform/sys/debug_output.h"
#include "platform/text/ascii_case.h"

namespace sarnovel {
namespace {

// Null until a registration has succeeded, so it also serves as the "already registered" mark.
CBLLDumpCatchUpload* g_registered = nullptr;

bool IsHttps(const std::string& url) {
  return url.size() > 8 && platform::EqualsIgnoringAsciiCase(std::string_view(url).substr(0, 8), "https://");
}

// A crash is reported from the handler the process registered, whose entries take no
// environment: the process's own settings.
std::optional<ProductFacts> CrashUploadFacts() { return LoadProductFacts(SystemEnvironment()); }

}  // namespace

std::string MakeDumpUploadUrl() {
  const std::optional<ProductFacts> facts = CrashUploadFacts();
  if (!facts) return {};
  const std::string host = WideToUtf8(facts->report_host_url);
  if (!IsHttps(host)) return {};
  // IsHttps has ruled out an empty host, so back() is valid here.
  return host + (host.back() == '/' ? "" : "/") + "DoLoadLog.php";
}

std::string FormatExceptionRecord(uint32_t code, uint32_t flags, const std::string& product_name, const void* address,
                                  uint32_t parameters) {
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer,
                              "ExceptionCode:0x%08" PRIx32 ",ExceptionFlags:0x%08" PRIx32
                              ",SysName:%s,ExceptionAddress:0x%016" PRIXPTR ",NumberParameters:0x%08" PRIx32 "\n\n\n",
                              code, flags, product_name.c_str(), reinterpret_cast<uintptr_t>(address), parameters);
  // snprintf returns the length the whole text needs, so 511 is the longest that fits beside the
  // terminator. From 512 on the text was cut, and nothing is returned rather than a partial
  // record.
  if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return buffer;
}

void CBLLDumpCatchUpload::SetIdentity(const char* version, const char* user_id, const char* machine_code) {
  // Null is turned into an empty string first, because a std::string must not be assigned from a
  // null pointer. DumpCatch later writes these same three keys from the settings.
  fields_["vform"] = version != nullptr ? version : "";
  fields_["uid"] = user_id != nullptr ? user_id : "";
  fields_["mcode"] = machine_code != nullptr ? machine_code : "";
}

int32_t CBLLDumpCatchUpload::DumpCatch(EXCEPTION_POINTERS* pointers, const char* text) {
  if (upload_count_ >= 1) return 1;
  // Counted before any work, so an empty URL or a failed transfer also uses up the one attempt,
  // and a second call made during the upload returns at once.
  ++upload_count_;
  const std::string url = MakeDumpUploadUrl();
  if (url.empty()) {
    platform::OutputDebugStringW(u"[DumpCatch] configured upload URL is empty\n");
    return 1;
  }
  CCurlHttpPost request(url);
  request.setConnectTimeout(connect_timeout_ms_);
  request.setTimeout(timeout_ms_);
  // Assigned, not appended, so this must come before the record's summary is added below.
  fields_["exception"] = AnsiToUtf8(text != nullptr ? text : "");
  // This is a second load, apart from the one that gave the URL; if it fails, the report still
  // goes out with default facts.
  const ProductFacts facts = CrashUploadFacts().value_or(ProductFacts{});
  fields_["vform"] = WideToUtf8(facts.version);
  fields_["mcode"] = WideToUtf8(facts.machine_code);
  fields_["uid"] = WideToUtf8(facts.user_id);
  if (pointers != nullptr && pointers->ExceptionRecord != nullptr) {
    const EXCEPTION_RECORD& r = *pointers->ExceptionRecord;
    fields_["exception"] +=
        FormatExceptionRecord(r.ExceptionCode, r.ExceptionFlags, WideToUtf8(CSysInfo::GetWindowsProductName()),
                              r.ExceptionAddress, r.NumberParameters);
  }
  // Encoded, so a text holding '&' or '=' cannot split the form or overwrite a field.
  request.setPostData(BuildQueryString(fields_, /*encode=*/true));
  request.setPerforming(true);
  const bool ok = request.perform();
  request.setPerforming(false);
  // A finished transfer is not enough: a 302 or 404 arrives with ok true and still counts as
  // failed.
  if (ok && request.getResponseCode() >= 200 && request.getResponseCode() < 300) {
    [[maybe_unused]] const std::string answer = Utf8ToOem(request.getResponse());
    platform::OutputDebugStringW(u"[DumpCatch] upload ok\n");
  } else {
    // With ok true the server did answer, so its status is logged, such as "HTTP 404"; otherwise
    // the transfer's own error text is.
    const std::u16string error =
        ok ? FormatW(u"HTTP %d", static_cast<int>(request.getResponseCode())) : std::u16string(request.GetErrorText());
    platform::OutputDebugStringW(error + u"\n[DumpCatch] upload failed\n");
  }
  return 1;
}

bool RegisterDumpCatchUpload(int32_t connect_timeout_ms, int32_t timeout_ms) {
  // Once registered, later calls succeed without applying their time-outs; the first uploader
  // keeps its own.
  if (g_registered != nullptr) return true;
  auto* manager = static_cast<IDumpCatchMgr*>(GetDumpCatchInterface());
  if (manager == nullptr) return false;
  IDumpCatchRegistry* registry = manager->GetRegistry();
  if (registry == nullptr) return false;
  auto* upload = new CBLLDumpCatchUpload(connect_timeout_ms, timeout_ms);  // lives until the process ends
  if (!registry->AddObserver(upload)) {
    // A refused uploader still belongs to this function. g_registered stays null, so a later call
    // can try again.
    delete upload;
    return false;
  }
  g_registered = upload;
  return true;
}

CBLLDumpCatchUpload* RegisteredDumpCatchUpload() { return g_registered; }

}  // namespace sarnovel
