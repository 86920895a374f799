// Preparing one request on an easy handle, shared by the asynchronous and the blocking
// client: what libcurl reads during the transfer lives in a RequestState that outlives it.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "app/online/curl_handle.h"
#include "app/online/http_types.h"

namespace async_http_client::internal {

struct RequestState {
  RequestState() = default;
  RequestState(const RequestState&) = delete;
  RequestState& operator=(const RequestState&) = delete;
  ~RequestState() { Release(); }
  // Frees the header list and the form (the form first: it reads the providers).
  void Release();

  curl_slist* header_list = nullptr;
  curl_mime* form = nullptr;
  std::string post_body;  // a copy of a byte body, when the caller's cannot be borrowed
  Response response;
  std::string header_text;
  FormPartProviders providers;
  ReceiverCallback receiver;
  ProgressCallback progress;
};

// Each throws LibcurlRuntimeError (or RuntimeError for a refused list or form) before
// anything is sent.
void SetupGet(CurlHandle& handle, const std::string& url, RequestState& state, const Params& params,
              const Headers& headers, ReceiverCallback receiver, ProgressCallback progress);
// With `copy` the body is copied into the state; otherwise it must live for the transfer.
// A non-empty content type is sent after any Content-Type the headers hold; "Expect:" keeps
// libcurl from waiting for a 100-continue.
void SetupPost(CurlHandle& handle, const std::string& url, RequestState& state, Headers headers, std::string_view body,
               bool copy, const std::string& content_type, ReceiverCallback receiver, ProgressCallback progress);
// A form is built when there are parts or providers.
void SetupMultipart(CurlHandle& handle, const std::string& url, RequestState& state, const Headers& headers,
                    const FormParts& parts, FormPartProviders providers, ReceiverCallback receiver,
                    ProgressCallback progress);

}  // namespace async_http_client::internal
