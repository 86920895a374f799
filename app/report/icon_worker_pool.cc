#include "app/report/icon_worker_pool.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "app/report/icon_provider.h"
#include "platform/os/mutex.h"

namespace sarnovel {
namespace {

// About one round trip of a result to the UI thread and the next drain back.
constexpr auto kIconWorkerPoll = std::chrono::microseconds(200);

}  // namespace

ReportIconWorkerPool& ReportIconWorkerPool::Instance() {
  // Never destroyed: detached workers wait on it until the process ends.
  static ReportIconWorkerPool* pool = new ReportIconWorkerPool();
  return *pool;
}

ReportIconWorkerPool::ReportIconWorkerPool() {
  for (size_t i = 0; i < kIconWorkers; ++i) {
    try {
      std::thread([this] { Work(); }).detach();
      platform::MutexLock lock(mu_);
      ++workers_;
    } catch (const std::system_error&) {
      // A thread that cannot start is skipped; the others serve.
    }
  }
}

bool ReportIconWorkerPool::Post(Task task) {
  if (!task) return false;
  bool signal = true;
  {
    platform::MutexLock lock(mu_);
    if (workers_ == 0 || tasks_.size() >= kMaxQueuedIconTasks) return false;
    tasks_.push_back(std::move(task));
    queued_.store(tasks_.size(), std::memory_order_release);
    // A polling worker looks at the queue under this lock before it sleeps, so it takes a lone
    // task without a signal; waking a sleeper as well would cost this thread a system call and
    // leave a worker fighting the poller for the lock. Read under the lock: a poller that gave
    // up clears the flag before it takes the lock, so this sees the flag cleared once it sleeps.
    signal = !(tasks_.size() == 1 && polling_.load(std::memory_order_acquire));
  }
  if (signal) wake_.NotifyOne();
  return true;
}

void ReportIconWorkerPool::Work() {
  const bool com_ready = IsComReady(CoInitializeEx(nullptr, kComApartmentThreadedNoOle1));
  for (bool ran = false;; ran = true) {
    if (ran) AwaitNextTask();
    Task task;
    {
      platform::MutexLock lock(mu_);
      wake_.Wait(lock, [this]() REQUIRES(mu_) { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
      queued_.store(tasks_.size(), std::memory_order_release);
    }
    try {
      task(com_ready);
    } catch (...) {
    }
  }
}

void ReportIconWorkerPool::AwaitNextTask() {
  // One poller is enough to catch the next drain; the other workers sleep.
  bool idle = false;
  if (!polling_.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return;
  const auto until = std::chrono::steady_clock::now() + kIconWorkerPoll;
  while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  polling_.store(false, std::memory_order_release);
}

}  // namespace sarnovel
