#include "app/report/icon_worker_pool.h"

#include <system_error>
#include <thread>

#include "app/report/icon_provider.h"

namespace sarnovel {

ReportIconWorkerPool& ReportIconWorkerPool::Instance() {
  // Never destroyed: detached workers wait on it until the process ends.
  static ReportIconWorkerPool* pool = new ReportIconWorkerPool();
  return *pool;
}

ReportIconWorkerPool::ReportIconWorkerPool() {
  for (size_t i = 0; i < kIconWorkers; ++i) {
    try {
      std::thread([this] { Work(); }).detach();
      std::lock_guard lock(mu_);
      ++workers_;
    } catch (const std::system_error&) {
      // A thread that cannot start is skipped; the others serve.
    }
  }
}

bool ReportIconWorkerPool::Post(Task task) {
  if (!task) return false;
  {
    std::lock_guard lock(mu_);
    if (workers_ == 0 || tasks_.size() >= kMaxQueuedIconTasks) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void ReportIconWorkerPool::Work() {
  const bool com_ready = IsComReady(CoInitializeEx(nullptr, kComApartmentThreadedNoOle1));
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task(com_ready);
    } catch (...) {
    }
  }
}

}  // namespace sarnovel
