// The base of the HTTP clients: the URL and the owned easy handle, with the options a client
// keeps across handle resets.
//
// A new client verifies TLS against the process's CA bundle (SetProcessCaFile, else
// config.ini [Online] CaFile, else the system bundle) and limits transfers and redirects to
// http and https. Setters throw LibcurlRuntimeError when libcurl refuses a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/online/curl_handle.h"

namespace async_http_client {

// The CA bundle new clients start with: `path` when given (an empty path means the system
// bundle), else the configured CaFile. Thread-safe.
void SetProcessCaFile(std::optional<std::string> path);
std::string ProcessCaFile();

class CurlClient {
 public:
  // Throws RuntimeError "Error Invalid url!" when IsValidUrl refuses the URL, and what the
  // handle throws.
  explicit CurlClient(const std::string& url);
  // As above with CURLOPT_PORT; a refused port throws LibcurlRuntimeError.
  CurlClient(const std::string& url, int32_t port);
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  void SetConnectTimeoutMs(int64_t ms);
  void SetTimeoutMs(int64_t ms);
  void SetLowSpeedLimit(long bytes_per_second);
  void SetLowSpeedTime(long seconds);
  // Verification on (peer and host name) against `path`; empty means the system bundle.
  void SetCaFile(const std::string& path);
  void SetResumeFrom(int64_t offset);
  std::string GetPrimaryIp() const { return handle_.GetPrimaryIp(); }
  long GetPrimaryPort() const { return handle_.GetPrimaryPort(); }

  const std::string& Url() const { return url_; }
  internal::CurlHandle& Handle() { return handle_; }

 protected:
  ~CurlClient() = default;
  // Resets the handle and sets the client's options again.
  void ResetHandle();

 private:
  struct Options {
    std::optional<int32_t> port;
    std::optional<int64_t> connect_timeout_ms;
    std::optional<int64_t> timeout_ms;
    std::optional<long> low_speed_limit;
    std::optional<long> low_speed_time;
    std::optional<int64_t> resume_from;
  };
  void ApplyOptions();

  std::string url_;
  internal::CurlHandle handle_;
  Options options_;
};

}  // namespace async_http_client
