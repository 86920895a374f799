/*
 * Runs downloads in the background with one dispatcher thread and a worker thread per started
 * file. The add methods prepare a file and append it to pending_; DispatchLoop pops it, enters it
 * in started_ and gives it a worker, whose runFileTask performs, retries and reports to the
 * listener. A finished file stays in started_ until it is reused for another address or the list
 * is cleared. Each list has its own lock, and a further one keeps listener calls from overlapping.
 */
#include "app/online/curl_http_file_mgr.h"

#include <chrono>

#include "app/foundation/base/text_convert.h"
#include "platform/sys/message_box.h"

namespace sarnovel {

// The dispatcher and the workers use `this`, so they must end before the members go.
CCurlHttpFileMgr::~CCurlHttpFileMgr() { stop(); }

int CCurlHttpFileMgr::onProgress(CCurlHttpFile* file, int64_t downloaded, int64_t remote_size) {
  CCurlHttpFileMgrInterface* listener = listener_.load();
  if (listener == nullptr) return 0;
  CAutoCriticalSection lock(&listener_section_);
  return listener->onProgress(this, file, downloaded, remote_size);
}

// Prefers a file whose transfer has ended to a new one. takeIdleStarted has removed it from
// started_, so no other caller can get it too.
CCurlHttpFileMgr::FilePtr CCurlHttpFileMgr::getOrCreateFile(const std::string& url) {
  FilePtr file = takeIdleStarted();
  if (!file) file = std::make_shared<CCurlHttpFile>(env_);
  file->setUrl(url);
  file->setProgressListener(this);
  return file;
}

CCurlHttpFileMgr::FilePtr CCurlHttpFileMgr::Queue(FilePtr file) {
  CAutoCriticalSection lock(&pending_section_);
  pending_.push_back(file);
  return file;
}

CCurlHttpFileMgr::FilePtr CCurlHttpFileMgr::addDownload(const std::string& url, const std::u16string& folder,
                                                        void* user_data) {
  FilePtr file = getOrCreateFile(url);
  file->setUserData(user_data);
  // Blocks the caller for a request that finds the remote name. On failure nothing is queued.
  if (!folder.empty() && !file->setLocalPathFromDir(url, folder)) return nullptr;
  return Queue(file);
}

CCurlHttpFileMgr::FilePtr CCurlHttpFileMgr::addDownloadWithHeader(const std::string& url, const std::u16string& folder,
                                                                  const std::u16string& header, void* user_data) {
  FilePtr file = getOrCreateFile(url);
  file->setUserData(user_data);
  // Drops headers left on a reused file. The new one must be in place before setLocalPathFromDir,
  // whose name request sends it too.
  file->freeHeaders();
  file->addHeader(WideToUtf8(header));
  if (!folder.empty() && !file->setLocalPathFromDir(url, folder)) return nullptr;
  return Queue(file);
}

CCurlHttpFileMgr::FilePtr CCurlHttpFileMgr::addDownloadToPath(const std::string& url, const std::u16string& path,
                                                              void* user_data) {
  FilePtr file = getOrCreateFile(url);
  file->setUserData(user_data);
  file->setLocalPath(path);
  return Queue(file);
}

// Does nothing while a dispatcher exists; once stop has joined it, a new one can start.
bool CCurlHttpFileMgr::start() {
  if (!dispatcher_.joinable()) {
    stop_ = false;
    dispatcher_ = std::thread([this] { DispatchLoop(); });
  }
  return true;
}

void CCurlHttpFileMgr::DispatchLoop() {
  while (!stop_) {
    FilePtr file = popPending();
    if (!file) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    // 0 leaves the file's own timeout in force.
    if (connect_timeout_ms_ != 0) file->setConnectTimeout(connect_timeout_ms_);
    if (timeout_ms_ != 0) file->setTimeout(timeout_ms_);
    std::packaged_task<bool()> task([this, file] { return runFileTask(file); });
    std::future<bool> result = task.get_future();
    // Entered before the thread starts, so that abortAllStarted can reach the file from the
    // beginning.
    addStarted(file);
    CAutoCriticalSection lock(&workers_section_);
    // Finished threads are collected here, whenever another file starts. reapWorkers locks
    // workers_section_ again on this thread, so the section has to allow re-entry.
    reapWorkers();
    try {
      workers_.push_back(Worker{std::thread(std::move(task)), std::move(result)});
    } catch (const std::system_error&) {
      file->setPerforming(false);  // no thread: the file stays idle for reuse
    }
  }
}

bool CCurlHttpFileMgr::runFileTask(const FilePtr& file) {
  // popPending set the performing flag; the guarded perform keeps it for each attempt.
  bool ok = file->performGuarded();
  auto* second = dynamic_cast<CCurlHttpFileMgrInterface2*>(listener_.load());
  // retry_count_ counts the attempts after the first: 3 allows four in all, with shouldStopRetry
  // seeing 0, 1 and 2.
  for (int64_t retry = 0; !ok && retry < retry_count_ && !stop_; ++retry) {
    if (second != nullptr) {
      CAutoCriticalSection lock(&listener_section_);
      if (second->shouldStopRetry(this, file.get(), retry)) break;
    }
    ok = file->performGuarded();
  }
  // From here the file can count as idle, and takeIdleStarted may hand it out again.
  file->setPerforming(false);
  if (CCurlHttpFileMgrInterface* listener = listener_.load()) {
    CAutoCriticalSection lock(&listener_section_);
    listener->onFinished(this, file.get(), ok);
  }
  return ok;
}

// The dispatcher is joined first, so that it can add no worker after the abort and the swap. A
// file it has already popped still gets its thread. Files left in pending_ are dropped without an
// onFinished call.
void CCurlHttpFileMgr::stop() {
  stop_ = true;
  if (dispatcher_.joinable()) dispatcher_.join();
  abortAllStarted();
  std::vector<Worker> workers;
  {
    CAutoCriticalSection lock(&workers_section_);
    // Taken out under the lock and joined outside it, so the lock isn't held through a long wait.
    workers.swap(workers_);
  }
  for (Worker& w : workers) {
    if (w.thread.get_id() == std::this_thread::get_id()) {
      platform::MessageBoxW(nullptr, u"thread id is same", u"err", platform::MB_SYSTEMMODAL);
      w.thread.detach();  // a thread cannot join itself; it ends on its own
      continue;
    }
    if (w.thread.joinable()) w.thread.join();
  }
  clearStarted();
  clearPending();
}

// Queues and threads stay as they are. A retry count of 0 means a single attempt.
void CCurlHttpFileMgr::resetSettings() {
  listener_ = nullptr;
  stop_ = false;
  retry_count_ = 0;
  connect_timeout_ms_ = 0;
  timeout_ms_ = 0;
}

size_t CCurlHttpFileMgr::getPendingCount() {
  CAutoCriticalSection lock(&pending_section_);
  return pending_.size();
}

void CCurlHttpFileMgr::clearPending() {
  CAutoCriticalSection lock(&pending_section_);
  pending_.clear();
}

CCurlHttpFileMgr::FilePtr CCurlHttpFileMgr::popPending() {
  CAutoCriticalSection lock(&pending_section_);
  if (pending_.empty()) return nullptr;
  FilePtr file = pending_.front();
  pending_.pop_front();
  // Raised before the file enters started_, so takeIdleStarted can't take a file about to start
  // for an idle one.
  file->setPerforming(true);
  return file;
}

size_t CCurlHttpFileMgr::getStartedCount() {
  CAutoCriticalSection lock(&started_section_);
  return started_.size();
}

void CCurlHttpFileMgr::addStarted(const FilePtr& file) {
  CAutoCriticalSection lock(&started_section_);
  started_.push_back(file);
}

void CCurlHttpFileMgr::clearStarted() {
  CAutoCriticalSection lock(&started_section_);
  started_.clear();
}

// Only raises each file's flag; a running transfer ends at its next progress callback.
void CCurlHttpFileMgr::abortAllStarted() {
  CAutoCriticalSection lock(&started_section_);
  for (const FilePtr& f : started_) f->abort();
}

// Ends no transfer: a file whose busy_ is set still counts as busy.
void CCurlHttpFileMgr::resetPerformingAll() {
  CAutoCriticalSection lock(&started_section_);
  for (const FilePtr& f : started_) f->setPerforming(false);
}

CCurlHttpFileMgr::FilePtr CCurlHttpFileMgr::takeIdleStarted() {
  CAutoCriticalSection lock(&started_section_);
  for (auto it = started_.begin(); it != started_.end(); ++it) {
    if (!(*it)->isBusy()) {
      FilePtr file = *it;
      started_.erase(it);
      return file;
    }
  }
  return nullptr;
}

void CCurlHttpFileMgr::joinWorkers() {
  CAutoCriticalSection lock(&workers_section_);
  for (Worker& w : workers_) {
    if (w.thread.joinable() && w.thread.get_id() != std::this_thread::get_id()) w.thread.join();
  }
}

void CCurlHttpFileMgr::clearWorkers() {
  // Destroying a std::thread that is still joinable ends the process, so the joins come first.
  joinWorkers();
  CAutoCriticalSection lock(&workers_section_);
  workers_.clear();
}

void CCurlHttpFileMgr::reapWorkers() {
  CAutoCriticalSection lock(&workers_section_);
  for (auto it = workers_.begin(); it != workers_.end();) {
    // A zero wait only polls. The future is ready once the task has returned, so the join is
    // short; running workers are passed over.
    if (it->result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      if (it->thread.joinable()) it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

// The future must be valid and become ready when the thread's work is done, since reapWorkers
// polls it before joining.
void CCurlHttpFileMgr::addWorker(std::thread thread, std::future<bool> result) {
  CAutoCriticalSection lock(&workers_section_);
  workers_.push_back(Worker{std::move(thread), std::move(result)});
}

}  // namespace sarnovel
