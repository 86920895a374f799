// Blocking HTTP requests: the requests of AsyncHttpClient, performed with curl_easy_perform
// on the calling thread. Every call starts from a reset handle with the client's options set
// again, so one client serves many calls one after another. Calls throw what SetOption
// throws (before anything is sent); transfer outcomes are the Result's code.
#pragma once

#include <cstdint>
#include <string>

#include "app/online/curl_client.h"
#include "app/online/http_types.h"
#include "app/online/request_overloads.h"

namespace async_http_client {

class HttpClient : public CurlClient, public RequestOverloads<HttpClient, Result> {
 public:
  explicit HttpClient(const std::string& url) : CurlClient(url) {}
  HttpClient(const std::string& url, int32_t port) : CurlClient(url, port) {}
  virtual ~HttpClient() = default;

  // The short forms of Get, of form posts and of multipart posts.
  using RequestOverloads::Get;
  using RequestOverloads::Post;
  Result Get(const Params& params, const Headers& headers, ReceiverCallback receiver, ProgressCallback progress);

  Result Post() { return Post(Headers(), std::string_view(), std::string(), nullptr, nullptr); }
  Result Post(const char* data, size_t length, const std::string& content_type) {
    return Post(Headers(), std::string_view(data, length), content_type, nullptr, nullptr);
  }
  Result Post(const char* data, size_t length, const std::string& content_type, ReceiverCallback receiver) {
    return Post(Headers(), std::string_view(data, length), content_type, std::move(receiver), nullptr);
  }
  Result Post(const char* data, size_t length, const std::string& content_type, ProgressCallback progress) {
    return Post(Headers(), std::string_view(data, length), content_type, nullptr, std::move(progress));
  }
  Result Post(const char* data, size_t length, const std::string& content_type, ReceiverCallback receiver,
              ProgressCallback progress) {
    return Post(Headers(), std::string_view(data, length), content_type, std::move(receiver), std::move(progress));
  }
  Result Post(const std::string& body, const std::string& content_type) {
    return Post(Headers(), std::string_view(body), content_type, nullptr, nullptr);
  }
  Result Post(const std::string& body, const std::string& content_type, ReceiverCallback receiver) {
    return Post(Headers(), std::string_view(body), content_type, std::move(receiver), nullptr);
  }
  Result Post(const std::string& body, const std::string& content_type, ProgressCallback progress) {
    return Post(Headers(), std::string_view(body), content_type, nullptr, std::move(progress));
  }
  Result Post(const std::string& body, const std::string& content_type, ReceiverCallback receiver,
              ProgressCallback progress) {
    return Post(Headers(), std::string_view(body), content_type, std::move(receiver), std::move(progress));
  }
  Result Post(const Headers& headers, const std::string& body, const std::string& content_type) {
    return Post(headers, std::string_view(body), content_type, nullptr, nullptr);
  }
  Result Post(const Headers& headers, const std::string& body, const std::string& content_type,
              ReceiverCallback receiver) {
    return Post(headers, std::string_view(body), content_type, std::move(receiver), nullptr);
  }
  Result Post(const Headers& headers, const std::string& body, const std::string& content_type,
              ProgressCallback progress) {
    return Post(headers, std::string_view(body), content_type, nullptr, std::move(progress));
  }
  Result Post(const Headers& headers, const std::string& body, const std::string& content_type,
              ReceiverCallback receiver, ProgressCallback progress) {
    return Post(headers, std::string_view(body), content_type, std::move(receiver), std::move(progress));
  }
  // The full byte form: the body is borrowed for the call.
  Result Post(const Headers& headers, std::string_view body, const std::string& content_type, ReceiverCallback receiver,
              ProgressCallback progress);

  // Multipart posts.
  Result Post(const Headers& headers, const FormParts& parts, FormPartProviders providers, ReceiverCallback receiver,
              ProgressCallback progress);

 private:
  friend class RequestOverloads<HttpClient, Result>;
  Result PostForm(const Headers& headers, const Params& params, ReceiverCallback receiver, ProgressCallback progress);
};

}  // namespace async_http_client
