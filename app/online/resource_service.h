// The client of the product-resource service: refreshes the resource list and downloads an
// entry into a folder, verified by size and MD5, resuming a partial file.
//
// All network work runs on one worker thread of the service, one task at a time, on a curl
// multi loop made for each task. Every task reports exactly once to its observer, on the
// worker thread, with an empty message or a coded one (app/online/resource_messages.h); a
// task cancelled or cut short by destruction reports its "-5" text. The owner must not
// destroy the service from inside an observer call. The service's address and key come from
// the product facts ([Online] ResourceBaseUrl and ResourceServiceKey): nothing is sent while
// either is empty.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/online/product_facts.h"
#include "app/online/resource_entry.h"
#include "platform/os/mutex.h"

namespace async_http_client {
class CurlMultiLoop;
struct Result;
}  // namespace async_http_client

namespace sarnovel {

// How the service bounds its transfers and reads its replies; the defaults are the program's.
struct ResourceServiceSettings {
  // A transfer that receives nothing for this long fails.
  long no_progress_seconds = 60;
  // A refresh that has not ended after this long fails.
  long refresh_time_limit_ms = 120000;
  // Refresh replies are read as a plain resource list (OnPlainRefreshReply).
  bool plain_list_replies = false;
  // Runs on the worker when a refresh reply arrives, before it is handled.
  std::function<void()> on_refresh_reply;
};

class ResourceService {
 public:
  using FactsSource = std::function<std::optional<ProductFacts>()>;

  // With the facts of the config.ini found through `env` (which must outlive the service).
  static std::unique_ptr<ResourceService> Create(const Environment& env);
  // With the facts read from `facts` instead of config.ini (tools and tests).
  static std::unique_ptr<ResourceService> Create(FactsSource facts, ResourceServiceSettings settings = {});
  ~ResourceService();
  ResourceService(const ResourceService&) = delete;
  ResourceService& operator=(const ResourceService&) = delete;

  // Submits a refresh. False with `error` set when the service is being destroyed or the
  // worker cannot start.
  bool RefreshAsync(IResourceListObserver* observer, std::u16string& error);
  // Submits the download of the entry named `name` into `folder`. False with `error` before
  // a successful refresh, for an unknown name, or as RefreshAsync.
  bool DownloadAsync(const std::u16string& name, const std::u16string& folder, IResourceDownloadObserver* observer,
                     std::u16string& error);
  bool FindResource(const std::u16string& name, ResourceEntry& entry) const;
  bool HasResource(const std::u16string& name) const;
  std::vector<ResourceEntry> GetResources() const;
  // Asks the running task to stop; returns at once. Later tasks are not affected.
  void CancelCurrent();

  // The most a refresh reply may hold.
  static constexpr int kMaxRefreshReplyBytes = 4 << 20;

 private:
  struct Task {
    int kind = 0;  // 0 refresh, 1 download
    IResourceListObserver* list_observer = nullptr;
    IResourceDownloadObserver* download_observer = nullptr;
    std::u16string folder;
    ResourceEntry entry;
  };
  struct Attempt;

  ResourceService(FactsSource facts, ResourceServiceSettings settings);
  bool SubmitTask(const Task& task, std::u16string& error);
  void WorkerLoop();
  void RunTask(const Task& task);
  bool StartRefresh(async_http_client::CurlMultiLoop& loop);
  // The two reply readers: an encrypted envelope, or a plain list. Both take the reply's body
  // as the refresh kept it (at most kMaxRefreshReplyBytes; `too_large` when it held more).
  void OnRefreshReply(const async_http_client::Result& result, const std::string& body, bool too_large,
                      const std::string& nonce, const std::string& key);
  void OnPlainRefreshReply(const async_http_client::Result& result, const std::string& body, bool too_large);
  // What both readers do before the body is read; false when the refresh has been reported.
  bool RefreshReplyUsable(const async_http_client::Result& result, bool too_large);
  void AcceptRefreshedList(std::vector<ResourceEntry> fresh);
  bool StartDownload(async_http_client::CurlMultiLoop& loop);
  void StartAttempt(async_http_client::CurlMultiLoop& loop, const std::u16string& url, int n);
  void FinishAttempt(async_http_client::CurlMultiLoop& loop, Attempt& attempt, const async_http_client::Result& result);
  void Verify(Attempt& attempt);
  void ReportListResult(bool ok, const std::u16string& message);
  void ReportDownloadResult(bool ok, const std::u16string& message);

  FactsSource facts_;
  const ResourceServiceSettings settings_;

  mutable sarnovel::platform::Mutex list_mutex_;
  std::vector<ResourceEntry> list_ GUARDED_BY(list_mutex_);
  std::atomic<bool> refreshed_{false};

  Task current_;               // the worker's own
  std::u16string local_path_;  // the worker's own

  std::atomic<bool> cancel_requested_{false};
  std::atomic<bool> worker_running_{false};
  std::atomic<bool> result_reported_{false};
  std::atomic<bool> closing_{false};

  std::thread worker_ GUARDED_BY(queue_mutex_);  // joined last by the destructor, taken out under the lock

  sarnovel::platform::Mutex cancel_mutex_;
  async_http_client::CurlMultiLoop* loop_ GUARDED_BY(cancel_mutex_) = nullptr;

  sarnovel::platform::Mutex queue_mutex_;
  std::deque<Task> queue_ GUARDED_BY(queue_mutex_);
};

// The last path segment of an address (before any '?' or '#'), or "resource_download.bin"
// when it is empty, "." or "..".
std::u16string FileNameFromUrl(const std::u16string& url);

}  // namespace sarnovel
