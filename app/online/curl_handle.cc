/*
 * Owns a libcurl easy handle from creation to cleanup and turns refused options into exceptions.
 * Construction and Reset both go through Init, which attaches the error buffer first and then
 * applies verification and protocol limits. SetCaFile keeps the chosen path in ca_file_, so that
 * Reset can apply it again.
 */
#include "app/online/curl_handle.h"

#include <cstring>

namespace async_http_client {

void EnsureCurlGlobalInit() {
  // A function-local static runs once even when threads race here.
  [[maybe_unused]] static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
}

namespace internal {
namespace {

constexpr char kInitError[] = "Error when trying to curl_easy_init() a handle";

CURL* NewEasy() {
  EnsureCurlGlobalInit();
  return curl_easy_init();
}

// The bundle libcurl was built to use, for putting the system bundle back after a file.
const std::string& BuiltInCaInfo() {
  // Looked up once, on a temporary handle, and kept for the life of the process; it stays empty if
  // libcurl reports no path.
  static const std::string path = [] {
    std::string p;
    if (CURL* easy = NewEasy()) {
      char* info = nullptr;
      if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &info) == CURLE_OK && info != nullptr) p = info;
      curl_easy_cleanup(easy);
    }
    return p;
  }();
  return path;
}

}  // namespace

CurlHandle::CurlHandle() : CurlHandle(NewEasy()) {}

CurlHandle::CurlHandle(CURL* easy) : easy_(easy) {
  if (easy_ == nullptr) throw RuntimeError(kInitError);
  try {
    Init();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the handle must be
    // freed here.
    curl_easy_cleanup(easy_);
    throw;
  }
}

CurlHandle::~CurlHandle() { curl_easy_cleanup(easy_); }

void CurlHandle::Init() {
  std::memset(error_, 0, sizeof error_);
  // libcurl keeps this pointer, so the buffer has to live as long as the handle; a copied handle
  // gets its own through the constructor.
  SetOption(CURLOPT_ERRORBUFFER, error_);
  ApplyLimits();
}

void CurlHandle::ApplyLimits() {
  SetOption(CURLOPT_SSL_VERIFYPEER, 1L);
  SetOption(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file_.empty()) SetOption(CURLOPT_CAINFO, ca_file_.c_str());
  SetOption(CURLOPT_PROTOCOLS_STR, "http,https");
  SetOption(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

CurlHandle* CurlHandle::Duplicate() const {
  CURL* copy = curl_easy_duphandle(easy_);
  if (copy == nullptr) throw RuntimeError("Error when trying to curl_easy_duphandle() a handle");
  auto* handle = new CurlHandle(copy);
  try {
    // The new object starts with an empty ca_file_; without this call its next Reset would lose
    // the source's bundle.
    handle->SetCaFile(ca_file_);
  } catch (...) {
    delete handle;
    throw;
  }
  return handle;
}

int CurlHandle::Perform() { return curl_easy_perform(easy_); }

void CurlHandle::Reset() {
  curl_easy_reset(easy_);
  Init();
}

void CurlHandle::SetCaFile(const std::string& path) {
  ca_file_ = path;
  SetOption(CURLOPT_SSL_VERIFYPEER, 1L);
  SetOption(CURLOPT_SSL_VERIFYHOST, 2L);
  // An option keeps its last value, so an empty path must write the built-in bundle over any
  // earlier file.
  const std::string& bundle = ca_file_.empty() ? BuiltInCaInfo() : ca_file_;
  if (!bundle.empty()) SetOption(CURLOPT_CAINFO, bundle.c_str());
}

void CurlHandle::Check(CURLcode rc) const {
  if (rc != CURLE_OK) throw LibcurlRuntimeError(error_, static_cast<int>(rc));
}

std::string CurlHandle::GetPrimaryIp() const {
  char* ip = nullptr;
  Check(curl_easy_getinfo(easy_, CURLINFO_PRIMARY_IP, &ip));
  // Building a std::string from a null pointer is undefined, hence the check.
  return ip != nullptr ? ip : "";
}

long CurlHandle::GetPrimaryPort() const {
  long port = 0;
  Check(curl_easy_getinfo(easy_, CURLINFO_PRIMARY_PORT, &port));
  return port;
}

}  // namespace internal
}  // namespace async_http_client
