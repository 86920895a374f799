// Owner of one libcurl easy handle whose option calls throw on refusal.
//
// Every handle verifies TLS peers and host names and speaks only http and https, for the
// transfer and for redirects; Reset returns the handle to libcurl's defaults and puts these
// limits (and the CA bundle chosen with SetCaFile) back, so nothing ever runs without them.
// A handle belongs to one thread at a time.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "app/online/http_error.h"

namespace async_http_client {

// curl_global_init, once per process, thread-safe; every handle and multi handle calls it.
void EnsureCurlGlobalInit();

namespace internal {

class CurlHandle {
 public:
  // Throws RuntimeError "Error when trying to curl_easy_init() a handle".
  CurlHandle();
  // Takes ownership of `easy`; a null handle throws the same RuntimeError.
  explicit CurlHandle(CURL* easy);
  virtual ~CurlHandle();
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  // A copy of the handle and its options (owned by the caller); throws RuntimeError
  // "Error when trying to curl_easy_duphandle() a handle".
  CurlHandle* Duplicate() const;
  int Perform();
  // libcurl's defaults with a fresh error text, then verification, the CA bundle and the
  // protocol limits again. Throws as SetOption.
  void Reset();
  CURL* Raw() const { return easy_; }

  // Peer and host verification against `path`, or the system bundle when empty.
  void SetCaFile(const std::string& path);
  const std::string& CaFile() const { return ca_file_; }

  // curl_easy_setopt; a refusal throws LibcurlRuntimeError with the error text and code.
  template <typename T>
  void SetOption(CURLoption option, T value) {
    CURLcode rc;
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, curl_off_t>) {
      rc = curl_easy_setopt(easy_, option, static_cast<long>(value));
    } else {
      rc = curl_easy_setopt(easy_, option, value);
    }
    Check(rc);
  }
  // 64-bit values (CURLOPT_*_MS, CURLOPT_*_LARGE).
  void SetOption64(CURLoption option, int64_t value) {
    Check(curl_easy_setopt(easy_, option, static_cast<curl_off_t>(value)));
  }

  std::string GetPrimaryIp() const;
  long GetPrimaryPort() const;

 private:
  void Init();
  void ApplyLimits();
  void Check(CURLcode rc) const;

  CURL* easy_ = nullptr;
  char error_[CURL_ERROR_SIZE + 1] = {};
  std::string ca_file_;
};

}  // namespace internal
}  // namespace async_http_client
