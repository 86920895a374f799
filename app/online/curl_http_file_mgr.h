// Queues downloads (CCurlHttpFile) and runs each on a thread of its own, with retries and
// listener callbacks. A dispatcher thread, started by start, hands queued files to workers;
// listener calls never overlap. stop (and the destructor) aborts every transfer and joins all
// threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/online/critical_section.h"
#include "app/online/curl_http_file.h"

namespace sarnovel {

class CCurlHttpFileMgr;

class CCurlHttpFileMgrInterface {
 public:
  virtual ~CCurlHttpFileMgrInterface() = default;
  // Non-zero aborts the transfer.
  virtual int onProgress(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, int64_t downloaded, int64_t remote_size) = 0;
  virtual void onFinished(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, bool ok) = 0;
};

// A listener that is also this kind is asked before each retry.
class CCurlHttpFileMgrInterface2 {
 public:
  virtual ~CCurlHttpFileMgrInterface2() = default;
  virtual bool shouldStopRetry(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, int64_t retry_index) = 0;
};

class CCurlHttpFileMgr : public CCurlHttpFileInterface {
 public:
  using FilePtr = std::shared_ptr<CCurlHttpFile>;

  // The files it makes ask `env`, which must outlive this, for their free space.
  explicit CCurlHttpFileMgr(const Environment& env) : env_(env) {}
  ~CCurlHttpFileMgr() override;
  CCurlHttpFileMgr(const CCurlHttpFileMgr&) = delete;
  CCurlHttpFileMgr& operator=(const CCurlHttpFileMgr&) = delete;

  int onProgress(CCurlHttpFile* file, int64_t downloaded, int64_t remote_size) override;

  // Each queues a download and returns its file, or null when the local path cannot be had.
  FilePtr addDownload(const std::string& url, const std::u16string& folder, void* user_data);
  FilePtr addDownloadWithHeader(const std::string& url, const std::u16string& folder, const std::u16string& header,
                                void* user_data);
  FilePtr addDownloadToPath(const std::string& url, const std::u16string& path, void* user_data);

  bool start();
  void stop();

  void setListener(CCurlHttpFileMgrInterface* listener) { listener_ = listener; }
  void setRetryCount(int64_t count) { retry_count_ = count; }
  int64_t getRetryCount() const { return retry_count_; }
  void setConnectTimeout(int32_t ms) { connect_timeout_ms_ = ms; }
  int32_t getConnectTimeout() const { return connect_timeout_ms_; }
  void setTimeout(int32_t ms) { timeout_ms_ = ms; }
  int32_t getTimeout() const { return timeout_ms_; }
  void resetSettings();

  size_t getPendingCount();
  void clearPending();
  FilePtr popPending();
  size_t getStartedCount();
  void addStarted(const FilePtr& file);
  void clearStarted();
  void abortAllStarted();
  void resetPerformingAll();
  FilePtr takeIdleStarted();
  void joinWorkers();
  void clearWorkers();
  void reapWorkers();
  void addWorker(std::thread thread, std::future<bool> result);

 private:
  struct Worker {
    std::thread thread;
    std::future<bool> result;
  };
  FilePtr getOrCreateFile(const std::string& url);
  FilePtr Queue(FilePtr file);
  void DispatchLoop();
  bool runFileTask(const FilePtr& file);

  const Environment& env_;
  std::list<FilePtr> pending_;
  CCriticalSection pending_section_;
  std::list<FilePtr> started_;
  CCriticalSection started_section_;
  std::atomic<CCurlHttpFileMgrInterface*> listener_{nullptr};
  std::thread dispatcher_;
  std::atomic<bool> stop_{false};
  std::vector<Worker> workers_;
  CCriticalSection workers_section_;
  CCriticalSection listener_section_;
  std::atomic<int64_t> retry_count_{0};
  std::atomic<int32_t> connect_timeout_ms_{0};
  std::atomic<int32_t> timeout_ms_{0};
};

}  // namespace sarnovel
