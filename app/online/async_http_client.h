// HTTP requests on the libcurl multi interface, with no thread of their own.
//
// Each AsyncHttpClient (always owned through a shared pointer) prepares one transfer and
// registers itself with a CurlMultiLoop that the caller owns; the thread that calls Run drives
// every registered transfer and calls each client's completion callback with its Result.
// Request calls and Add are made on the loop's thread (before Run or from a completion);
// only Stop is for other threads. Request calls throw what SetOption throws, and
// std::bad_weak_ptr when the client is not owned through a shared pointer.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/online/curl_client.h"
#include "app/online/http_types.h"
#include "app/online/request_overloads.h"
#include "app/online/request_setup.h"
#include "platform/os/mutex.h"

namespace async_http_client {

class CurlMultiLoop;

class AsyncHttpClient : public CurlClient,
                        public std::enable_shared_from_this<AsyncHttpClient>,
                        public RequestOverloads<AsyncHttpClient, std::shared_ptr<AsyncHttpClient>> {
 public:
  using Ptr = std::shared_ptr<AsyncHttpClient>;
  using CompletionCallback = std::function<void(const std::shared_ptr<const AsyncHttpClient>&, const Result&)>;

  AsyncHttpClient(CurlMultiLoop* loop, const std::string& url);
  AsyncHttpClient(CurlMultiLoop* loop, const std::string& url, int32_t port);
  virtual ~AsyncHttpClient();

  // The short forms of Get, of form posts and of multipart posts.
  using RequestOverloads::Get;
  using RequestOverloads::Post;
  Ptr Get(const Params& params, const Headers& headers, ReceiverCallback receiver, ProgressCallback progress);

  Ptr Post() { return Post(Headers(), std::string(), std::string(), nullptr, nullptr); }
  Ptr Post(const char* data, size_t length, const std::string& content_type) {
    return Post(Headers(), std::string(data, length), content_type, nullptr, nullptr);
  }
  Ptr Post(const char* data, size_t length, const std::string& content_type, ReceiverCallback receiver) {
    return Post(Headers(), std::string(data, length), content_type, std::move(receiver), nullptr);
  }
  Ptr Post(const char* data, size_t length, const std::string& content_type, ProgressCallback progress) {
    return Post(Headers(), std::string(data, length), content_type, nullptr, std::move(progress));
  }
  Ptr Post(const Headers& headers, const char* data, size_t length, const std::string& content_type,
           ReceiverCallback receiver, ProgressCallback progress) {
    return Post(headers, std::string(data, length), content_type, std::move(receiver), std::move(progress));
  }
  Ptr Post(const std::string& body, const std::string& content_type) {
    return Post(Headers(), body, content_type, nullptr, nullptr);
  }
  Ptr Post(const std::string& body, const std::string& content_type, ReceiverCallback receiver) {
    return Post(Headers(), body, content_type, std::move(receiver), nullptr);
  }
  Ptr Post(const std::string& body, const std::string& content_type, ProgressCallback progress) {
    return Post(Headers(), body, content_type, nullptr, std::move(progress));
  }
  Ptr Post(const std::string& body, const std::string& content_type, ReceiverCallback receiver,
           ProgressCallback progress) {
    return Post(Headers(), body, content_type, std::move(receiver), std::move(progress));
  }
  Ptr Post(const Headers& headers, const std::string& body, const std::string& content_type) {
    return Post(headers, body, content_type, nullptr, nullptr);
  }
  Ptr Post(const Headers& headers, const std::string& body, const std::string& content_type,
           ReceiverCallback receiver) {
    return Post(headers, body, content_type, std::move(receiver), nullptr);
  }
  Ptr Post(const Headers& headers, const std::string& body, const std::string& content_type,
           ProgressCallback progress) {
    return Post(headers, body, content_type, nullptr, std::move(progress));
  }
  Ptr Post(const Headers& headers, const std::string& body, const std::string& content_type, ReceiverCallback receiver,
           ProgressCallback progress);

  // Multipart posts.
  Ptr Post(const Headers& headers, const FormParts& parts, FormPartProviders providers, ReceiverCallback receiver,
           ProgressCallback progress);

  void SetCallback(CompletionCallback completion) { completion_ = std::move(completion); }
  // Called by the loop once the transfer has ended, after its handle left the multi handle.
  void FinishTransfer(int code);
  CurlMultiLoop* GetLoop() const { return loop_; }

 private:
  friend class RequestOverloads<AsyncHttpClient, Ptr>;
  Ptr PostForm(const Headers& headers, const Params& params, ReceiverCallback receiver, ProgressCallback progress);
  Ptr Register();

  internal::RequestState state_;
  CompletionCallback completion_;
  CurlMultiLoop* loop_;
};

class CurlMultiLoop {
 public:
  // Throws RuntimeError "Error when trying to curl_multi_init() a handle".
  CurlMultiLoop();
  // Removes every transfer still registered and releases the clients.
  ~CurlMultiLoop();
  CurlMultiLoop(const CurlMultiLoop&) = delete;
  CurlMultiLoop& operator=(const CurlMultiLoop&) = delete;

  void Add(const AsyncHttpClient::Ptr& client);
  // Drives the registered transfers until none is left, a stop is requested or waiting fails.
  // Transfers still registered when it returns get no completion.
  void Run();
  // From any thread: Run returns within one wait (at most 100 ms) and one drive step.
  void Stop() { stop_.store(true); }
  bool IsRunning() const { return running_.load(); }

 private:
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::map<CURL*, AsyncHttpClient::Ptr> registry_ GUARDED_BY(mutex_);
  sarnovel::platform::Mutex mutex_;
  CURLM* multi_ = nullptr;
};

}  // namespace async_http_client
