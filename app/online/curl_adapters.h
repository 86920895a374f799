// The callbacks handed to libcurl during a transfer. Each receives the item named in its
// comment as its data argument.
#pragma once

#include <cstddef>

#include "app/online/http_types.h"

namespace async_http_client::internal {

// WRITEFUNCTION or HEADERFUNCTION with a std::string: appends the bytes.
size_t AppendAdapter(char* data, size_t size, size_t count, void* text);
// WRITEFUNCTION with a ReceiverCallback: the bytes to the receiver; 0 (a write error)
// when it answers false.
size_t ReceiverAdapter(char* data, size_t size, size_t count, void* receiver);
// XFERINFOFUNCTION with a ProgressCallback: download progress while the downloaded count
// differs from the total, else upload progress while that differs; never ends a transfer.
int ProgressAdapter(void* progress, long long dltotal, long long dlnow, long long ultotal, long long ulnow);
// Read function of curl_mime_data_cb with a FormPartProvider: asks the provider for bytes at
// its offset; what does not fit libcurl's buffer is dropped. 0 ends the part.
size_t ProviderReadAdapter(char* buffer, size_t size, size_t count, void* provider);

}  // namespace async_http_client::internal
