/*
 * Runs one HTTP transfer per thread and hands its outcome to the caller's callback. Fetch puts a
 * Transfer in the map under the lock, then starts the thread, which drives a curl loop of its own.
 * CancelFetch and the destructor set the cancelled flag before they stop the loop, and the thread
 * reads that flag just before calling back. The callback runs on the transfer thread, except for
 * failures found before the thread starts, which are reported inside Fetch. Ended threads are
 * joined by a later Fetch or by the destructor.
 */
#include "app/ui/web/web_fetcher.h"

#include <exception>
#include <vector>

#include "app/online/async_http_client.h"
#include "app/ui/web/web_cookie_file.h"
#include "platform/os/mutex.h"
#include "platform/text/ascii_case.h"

namespace sarnovel::ui {
namespace {

constexpr int64_t kConnectTimeoutMs = 15000;

bool IsWebAddress(const std::string& url) {
  const std::string_view text(url);
  // substr clips to the text's length, so a short or empty address compares unequal instead of
  // throwing.
  return platform::EqualsIgnoringAsciiCase(text.substr(0, 7), "http://") ||
         platform::EqualsIgnoringAsciiCase(text.substr(0, 8), "https://");
}

// The client keeps the view's cookies in memory only: the file is read and written here.
void GiveCookies(async_http_client::AsyncHttpClient& client, const std::string& path) {
  client.Handle().SetOption(CURLOPT_COOKIEFILE, "");  // the cookie engine, with no file of its own
  for (const std::string& line : ReadCookieFile(path)) client.Handle().SetOption(CURLOPT_COOKIELIST, line.c_str());
}

void KeepCookies(async_http_client::AsyncHttpClient& client, const std::string& path) {
  curl_slist* held = nullptr;
  // When curl cannot list its cookies the file stays as it was, rather than being replaced by an
  // empty one.
  if (curl_easy_getinfo(client.Handle().Raw(), CURLINFO_COOKIELIST, &held) != CURLE_OK) return;
  std::vector<std::string> lines;
  for (const curl_slist* item = held; item != nullptr; item = item->next) lines.emplace_back(item->data);
  curl_slist_free_all(held);
  WriteCookieFile(path, lines);
}

}  // namespace

// The thread holds only a raw pointer to its Transfer, so whoever takes one out of the map must
// join the thread before dropping the last reference.
struct WebFetcher::Transfer {
  std::thread thread;
  std::unique_ptr<async_http_client::CurlMultiLoop> loop;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
};

WebFetcher::WebFetcher(platform::UiTaskQueue* queue, std::string ca_file)
    : queue_(queue), ca_file_(std::move(ca_file)) {}

WebFetcher::~WebFetcher() {
  std::map<uint64_t, std::shared_ptr<Transfer>> all;
  {
    platform::MutexLock lock(mu_);
    all.swap(transfers_);
  }
  // All loops are told to stop before the first join, so the transfers wind down side by side and
  // not one after another.
  for (auto& [id, t] : all) {
    t->cancelled = true;
    t->loop->Stop();
  }
  for (auto& [id, t] : all)
    if (t->thread.joinable()) t->thread.join();
}

bool WebFetcher::PostToUi(std::function<void()> task) {
  return queue_ != nullptr && queue_->Post(std::move(task)) != 0;
}

void WebFetcher::Reap() {
  std::vector<std::shared_ptr<Transfer>> done;
  {
    platform::MutexLock lock(mu_);
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      if (it->second->finished) {
        done.push_back(it->second);
        it = transfers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock, so a thread that is still returning does not hold up other users of
  // the map.
  for (auto& t : done)
    if (t->thread.joinable()) t->thread.join();
}

// Returns an id from 1 up for CancelFetch, or 0 when nothing was started; done has then already
// been called with the error.
uint64_t WebFetcher::Fetch(const std::string& url, const std::string& cookie_jar,
                           std::function<void(kit_web::FetchResult)> done) {
  Reap();
  if (!IsWebAddress(url)) {
    done(kit_web::FetchResult{0, {}, {}, "only http and https addresses are fetched"});
    return 0;
  }
  auto transfer = std::make_shared<Transfer>();
  try {
    transfer->loop = std::make_unique<async_http_client::CurlMultiLoop>();
  } catch (const std::exception& e) {
    done(kit_web::FetchResult{0, {}, {}, e.what()});
    return 0;
  }
  uint64_t id = 0;
  {
    platform::MutexLock lock(mu_);
    id = next_id_++;
    transfers_[id] = transfer;
  }
  Transfer* t = transfer.get();
  transfer->thread = std::thread([t, url, cookie_jar, ca = ca_file_, done = std::move(done)] {
    kit_web::FetchResult result;
    try {
      async_http_client::Result got;
      // Stays -1 when the loop returns before the callback has run, which is reported below as
      // "transfer stopped".
      got.code = -1;
      std::string body;
      bool too_large = false;
      {
        // A new client already verifies against the bundle every other client uses.
        auto client = std::make_shared<async_http_client::AsyncHttpClient>(t->loop.get(), url);
        if (!ca.empty()) client->SetCaFile(ca);
        client->SetConnectTimeoutMs(kConnectTimeoutMs);
        if (!cookie_jar.empty()) GiveCookies(*client, cookie_jar);
        client->SetCallback([&got](const std::shared_ptr<const async_http_client::AsyncHttpClient>&,
                                   const async_http_client::Result& r) { got = r; });
        // The body is kept here, never past the engine's limit: a server that does not stop
        // cannot fill memory.
        auto receiver = [&body, &too_large](const char* data, size_t length) {
          // The body never exceeds the limit, so this subtraction cannot wrap, while adding length
          // to the size could. With a limit of 100 and 90 bytes kept, 10 more are taken and 11 are
          // refused.
          if (length > kit_web::kMaxResourceBytes - body.size()) {
            too_large = true;
            return false;
          }
          body.append(data, length);
          return true;
        };
        client->Get(async_http_client::Params(), async_http_client::Headers(), std::move(receiver), nullptr);
        t->loop->Run();
        // Also reached after a failed transfer, so cookies received by then are still written.
        if (!cookie_jar.empty()) KeepCookies(*client, cookie_jar);
      }
      // Tested first, because refusing data makes curl report an error of its own that would hide
      // the real reason.
      if (too_large) {
        result.error = "the reply is larger than " + std::to_string(kit_web::kMaxResourceBytes) + " bytes";
      } else if (got.code == 0) {
        result.status = got.response.status;
        result.body = std::move(body);
        result.location = got.response.location;
      } else {
        result.error = got.code > 0 ? curl_easy_strerror(static_cast<CURLcode>(got.code)) : "transfer stopped";
      }
    } catch (const std::exception& e) {
      result = kit_web::FetchResult{0, {}, {}, e.what()};
    }
    if (!t->cancelled) done(std::move(result));
    // Set last, after the callback, so that Reap does not wait on a callback still running.
    t->finished = true;
  });
  return id;
}

void WebFetcher::CancelFetch(uint64_t id) {
  std::shared_ptr<Transfer> t;
  {
    platform::MutexLock lock(mu_);
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    // This reference keeps the Transfer alive after the lock is released, even if it leaves the
    // map meanwhile.
    t = it->second;
  }
  t->cancelled = true;
  t->loop->Stop();
}

}  // namespace sarnovel::ui
