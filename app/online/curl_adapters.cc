/*
 * Bridges libcurl's C callbacks to the std::function objects and strings passed as their data
 * pointer. The return value steers the transfer: a count below size * count from a write callback
 * makes libcurl fail it.
 */
#include "app/online/curl_adapters.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace async_http_client::internal {

size_t AppendAdapter(char* data, size_t size, size_t count, void* text) {
  const size_t n = size * count;
  static_cast<std::string*>(text)->append(data, n);
  return n;
}

size_t ReceiverAdapter(char* data, size_t size, size_t count, void* receiver) {
  const size_t n = size * count;
  auto& callback = *static_cast<ReceiverCallback*>(receiver);
  // With no receiver set, the bytes count as taken and the transfer goes on.
  if (!callback) return n;
  return callback(data, n) ? n : 0;
}

int ProgressAdapter(void* progress, long long dltotal, long long dlnow, long long ultotal, long long ulnow) {
  auto& callback = *static_cast<ProgressCallback*>(progress);
  if (!callback) return 0;
  if (dltotal != dlnow) {
    callback(static_cast<uint64_t>(dlnow), static_cast<uint64_t>(dltotal));
  } else if (ultotal != ulnow) {
    callback(static_cast<uint64_t>(ulnow), static_cast<uint64_t>(ultotal));
  }
  return 0;
}

size_t ProviderReadAdapter(char* buffer, size_t size, size_t count, void* provider) {
  auto& part = *static_cast<FormPartProvider*>(provider);
  const size_t capacity = size * count;
  // Read before the provider runs, because each sink write moves part.offset.
  const uint64_t start = part.offset;
  size_t written = 0;
  DataSink sink;
  sink.write = [&](const char* bytes, size_t length) {
    // With room for 5, writes of 3 and 4 bytes copy 3 and then 2; the offset advances only by what
    // was copied.
    const size_t n = std::min(length, capacity - written);
    if (n > 0) std::memcpy(buffer + written, bytes, n);
    written += n;
    part.offset += n;
    return n;
  };
  if (part.provider) part.provider(start, sink);
  return written;
}

}  // namespace async_http_client::internal
