/*
 * Holds the process-wide CA bundle choice and the option handling shared by the HTTP clients. A
 * setter passes its value to the easy handle and records it in options_, from which ResetHandle
 * sets it again after libcurl has dropped it. The CA file is not among those options, because the
 * handle remembers it itself.
 */
#include "app/online/curl_client.h"

#include "app/online/http_text.h"
#include "app/online/product_facts.h"
#include "platform/os/mutex.h"
#include "platform/text/utf.h"

namespace async_http_client {
namespace {

sarnovel::platform::Mutex g_ca_mutex;
// No value means "use the configured file", while an empty string is a real choice and ends the
// lookup in ProcessCaFile.
std::optional<std::string> g_ca_file GUARDED_BY(g_ca_mutex);

// Runs while url_ is initialised, which comes before handle_ in member order, so a refused URL
// throws before any libcurl handle is created.
const std::string& CheckedUrl(const std::string& url) {
  if (!IsValidUrl(url)) throw RuntimeError("Error Invalid url!");
  return url;
}

}  // namespace

void SetProcessCaFile(std::optional<std::string> path) {
  sarnovel::platform::MutexLock lock(g_ca_mutex);
  g_ca_file = std::move(path);
}

std::string ProcessCaFile() {
  {
    // The lock covers only the copy of the override; the product facts are loaded after it is
    // released.
    sarnovel::platform::MutexLock lock(g_ca_mutex);
    if (g_ca_file) return *g_ca_file;
  }
  // The bundle is the process's: the clients' constructors take a URL and no environment.
  const std::optional<sarnovel::ProductFacts> facts = sarnovel::LoadProductFacts(sarnovel::SystemEnvironment());
  return facts ? sarnovel::platform::Utf16ToUtf8Lossless(facts->ca_file) : std::string();
}

CurlClient::CurlClient(const std::string& url) : url_(CheckedUrl(url)) { handle_.SetCaFile(ProcessCaFile()); }

CurlClient::CurlClient(const std::string& url, int32_t port) : url_(CheckedUrl(url)) {
  options_.port = port;
  handle_.SetOption(CURLOPT_PORT, static_cast<long>(port));
  handle_.SetCaFile(ProcessCaFile());
}

void CurlClient::SetConnectTimeoutMs(int64_t ms) {
  // The handle comes first: if libcurl refuses the value, this throws and options_ keeps the last
  // accepted one, so a later reset does not replay a bad value. The other setters follow the same
  // order.
  handle_.SetOption64(CURLOPT_CONNECTTIMEOUT_MS, ms);
  options_.connect_timeout_ms = ms;
}

void CurlClient::SetTimeoutMs(int64_t ms) {
  handle_.SetOption64(CURLOPT_TIMEOUT_MS, ms);
  options_.timeout_ms = ms;
}

void CurlClient::SetLowSpeedLimit(long bytes_per_second) {
  handle_.SetOption(CURLOPT_LOW_SPEED_LIMIT, bytes_per_second);
  options_.low_speed_limit = bytes_per_second;
}

void CurlClient::SetLowSpeedTime(long seconds) {
  handle_.SetOption(CURLOPT_LOW_SPEED_TIME, seconds);
  options_.low_speed_time = seconds;
}

void CurlClient::SetCaFile(const std::string& path) { handle_.SetCaFile(path); }

void CurlClient::SetResumeFrom(int64_t offset) {
  handle_.SetOption64(CURLOPT_RESUME_FROM_LARGE, offset);
  options_.resume_from = offset;
}

void CurlClient::ResetHandle() {
  handle_.Reset();  // verification, CA bundle and protocol limits come back with it
  ApplyOptions();
}

void CurlClient::ApplyOptions() {
  // Only options that were set are replayed; the rest stay at libcurl's defaults.
  if (options_.port) handle_.SetOption(CURLOPT_PORT, static_cast<long>(*options_.port));
  if (options_.connect_timeout_ms) handle_.SetOption64(CURLOPT_CONNECTTIMEOUT_MS, *options_.connect_timeout_ms);
  if (options_.timeout_ms) handle_.SetOption64(CURLOPT_TIMEOUT_MS, *options_.timeout_ms);
  if (options_.low_speed_limit) handle_.SetOption(CURLOPT_LOW_SPEED_LIMIT, *options_.low_speed_limit);
  if (options_.low_speed_time) handle_.SetOption(CURLOPT_LOW_SPEED_TIME, *options_.low_speed_time);
  if (options_.resume_from) handle_.SetOption64(CURLOPT_RESUME_FROM_LARGE, *options_.resume_from);
}

}  // namespace async_http_client
