/*
 * Prepares single HTTP transfers and drives them together on one libcurl multi handle. A request
 * call fills the client's easy handle and state and ends in Register, which hands a shared pointer
 * to the loop. Nothing is sent until Run, which performs the transfers, takes finished ones off
 * the multi handle and passes their codes to FinishTransfer. The registry keeps clients alive
 * meanwhile, and its mutex is never held while a completion runs.
 */
#include "app/online/async_http_client.h"

#include "app/online/http_text.h"

namespace async_http_client {

AsyncHttpClient::AsyncHttpClient(CurlMultiLoop* loop, const std::string& url) : CurlClient(url), loop_(loop) {}

AsyncHttpClient::AsyncHttpClient(CurlMultiLoop* loop, const std::string& url, int32_t port)
    : CurlClient(url, port), loop_(loop) {}

AsyncHttpClient::~AsyncHttpClient() = default;

AsyncHttpClient::Ptr AsyncHttpClient::Get(const Params& params, const Headers& headers, ReceiverCallback receiver,
                                          ProgressCallback progress) {
  internal::SetupGet(Handle(), Url(), state_, params, headers, std::move(receiver), std::move(progress));
  return Register();
}

AsyncHttpClient::Ptr AsyncHttpClient::Post(const Headers& headers, const std::string& body,
                                           const std::string& content_type, ReceiverCallback receiver,
                                           ProgressCallback progress) {
  // The body is copied because the transfer happens later, in Run, when the caller's string may
  // have changed or gone.
  internal::SetupPost(Handle(), Url(), state_, headers, body, /*copy=*/true, content_type, std::move(receiver),
                      std::move(progress));
  return Register();
}

AsyncHttpClient::Ptr AsyncHttpClient::PostForm(const Headers& headers, const Params& params, ReceiverCallback receiver,
                                               ProgressCallback progress) {
  return Post(headers, EncodeParams(params), "application/x-www-form-urlencoded", std::move(receiver),
              std::move(progress));
}

AsyncHttpClient::Ptr AsyncHttpClient::Post(const Headers& headers, const FormParts& parts, FormPartProviders providers,
                                           ReceiverCallback receiver, ProgressCallback progress) {
  internal::SetupMultipart(Handle(), Url(), state_, headers, parts, std::move(providers), std::move(receiver),
                           std::move(progress));
  return Register();
}

AsyncHttpClient::Ptr AsyncHttpClient::Register() {
  // Throws std::bad_weak_ptr for a client without a shared owner, before the loop has seen its
  // handle.
  Ptr self = shared_from_this();
  loop_->Add(self);
  return self;
}

void AsyncHttpClient::FinishTransfer(int code) {
  ParseResponseHeader(state_.header_text, state_.response);
  Result result{std::move(state_.response), code};
  // The response was moved from, so a new one replaces it and no leftovers stay in the state.
  state_.response = Response();
  if (completion_) {
    const std::shared_ptr<const AsyncHttpClient> self = shared_from_this();
    completion_(self, result);
  }
}

CurlMultiLoop::CurlMultiLoop() {
  EnsureCurlGlobalInit();
  multi_ = curl_multi_init();
  if (multi_ == nullptr) throw RuntimeError("Error when trying to curl_multi_init() a handle");
}

CurlMultiLoop::~CurlMultiLoop() {
  std::map<CURL*, AsyncHttpClient::Ptr> clients;
  {
    sarnovel::platform::MutexLock lock(mutex_);
    for (const auto& [easy, client] : registry_) curl_multi_remove_handle(multi_, easy);
    // Swapping moves the clients out of the registry, so their destructors run without the mutex.
    clients.swap(registry_);
  }
  curl_multi_cleanup(multi_);
  // `clients` goes last: their easy handles are cleaned up after the multi handle is gone.
}

void CurlMultiLoop::Add(const AsyncHttpClient::Ptr& client) {
  CURL* easy = client->Handle().Raw();
  sarnovel::platform::MutexLock lock(mutex_);
  curl_multi_add_handle(multi_, easy);
  registry_.emplace(easy, client);
}

void CurlMultiLoop::Run() {
  // A Stop made before Run is forgotten; only one that comes later ends the loop.
  stop_.store(false);
  int running_handles = 0;
  curl_multi_perform(multi_, &running_handles);
  running_.store(true);
  for (;;) {
    if (stop_.load()) break;
    {
      sarnovel::platform::MutexLock lock(mutex_);
      if (registry_.empty()) break;
    }
    if (curl_multi_wait(multi_, nullptr, 0, 100, nullptr) != CURLM_OK) break;
    curl_multi_perform(multi_, &running_handles);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      // The code and handle are read first because libcurl does not keep `msg` valid past
      // curl_multi_remove_handle.
      const int code = static_cast<int>(msg->data.result);
      CURL* easy = msg->easy_handle;
      curl_multi_remove_handle(multi_, easy);
      // The pointer is copied under the lock and used without it: a completion may start another
      // request, and Add takes the same mutex.
      AsyncHttpClient::Ptr client;
      {
        sarnovel::platform::MutexLock lock(mutex_);
        const auto it = registry_.find(easy);
        if (it != registry_.end()) client = it->second;
      }
      if (client) {
        // No exception leaves the loop's thread through here: a completion that throws
        // loses only its own transfer.
        try {
          client->FinishTransfer(code);
        } catch (...) {
        }
      }
      // Erasing comes after the completion, so a request started there is already registered when
      // Run next tests for an empty registry. This lock is released before `client`, so a last
      // reference goes outside the mutex.
      sarnovel::platform::MutexLock lock(mutex_);
      registry_.erase(easy);
    }
  }
  running_.store(false);
}

}  // namespace async_http_client
