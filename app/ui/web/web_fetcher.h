// The web engine's fetcher and UI-thread road, installed at start-up: each http(s) address is
// fetched once on a transfer thread of its own through the asynchronous HTTP client (TLS
// verified against the bundle the other clients use, http and https only, no redirect followed:
// the engine follows them; a body past kit_web::kMaxResourceBytes fails), and every
// result and engine task reaches the UI thread through the UI task queue.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "kit/web/web_host.h"
#include "platform/os/mutex.h"
#include "platform/win/ui_task_queue.h"

namespace sarnovel::ui {

class WebFetcher : public kit_web::IWebHost {
 public:
  // `queue` is the UI thread's (not owned); `ca_file` a CA bundle, empty for the one every
  // other client of the program uses (the configured CaFile, else the system's).
  explicit WebFetcher(platform::UiTaskQueue* queue, std::string ca_file = {});
  // Stops the transfers still running (their results are dropped) and joins their threads.
  ~WebFetcher() override;
  WebFetcher(const WebFetcher&) = delete;
  WebFetcher& operator=(const WebFetcher&) = delete;

  uint64_t Fetch(const std::string& url, const std::string& cookie_jar,
                 std::function<void(kit_web::FetchResult)> done) override;
  void CancelFetch(uint64_t id) override;
  bool PostToUi(std::function<void()> task) override;

 private:
  struct Transfer;
  void Reap();

  platform::UiTaskQueue* const queue_;
  const std::string ca_file_;
  platform::Mutex mu_;
  std::map<uint64_t, std::shared_ptr<Transfer>> transfers_ GUARDED_BY(mu_);
  uint64_t next_id_ GUARDED_BY(mu_) = 1;
};

}  // namespace sarnovel::ui
