/*
 * Keeps the counts of alive and running workers and a maximum for the running ones. Starting or
 * ending a worker moves both counts, while pausing or resuming a task moves the running count
 * alone. An answer can be out of date once the lock is released, so a check followed by a change
 * is not one step.
 */
#include "app/foundation/desktop/worker_counters.h"

#include "platform/os/mutex.h"

namespace sarnovel {

bool WorkerCounters::IsFull() const {
  platform::MutexLock lock(mu_);
  return running_ >= maximum_;
}

bool WorkerCounters::IsOverMaximum() const {
  platform::MutexLock lock(mu_);
  return running_ > maximum_;
}

bool WorkerCounters::HasRunning() const {
  platform::MutexLock lock(mu_);
  return running_ > 0;
}

int32_t WorkerCounters::GetPaused() const {
  platform::MutexLock lock(mu_);
  return alive_ - running_;
}

int32_t WorkerCounters::GetAlive() const {
  platform::MutexLock lock(mu_);
  return alive_;
}

int32_t WorkerCounters::GetRunning() const {
  platform::MutexLock lock(mu_);
  return running_;
}

int32_t WorkerCounters::GetMaximum() const {
  platform::MutexLock lock(mu_);
  return maximum_;
}

void WorkerCounters::SetMaximum(int32_t n) {
  platform::MutexLock lock(mu_);
  maximum_ = n;
}

void WorkerCounters::AddRunning() {
  platform::MutexLock lock(mu_);
  ++running_;
}

void WorkerCounters::SubRunning() {
  platform::MutexLock lock(mu_);
  --running_;
}

// Runs with the lock already held, so the flags describe the very change just made. With one
// worker, a pause leaves running 0 and alive 1, which gives kNoneRunning alone.
CStateUtil WorkerCounters::Summary() const {
  CStateUtil s;
  if (running_ < 1) s.AddFlags(kNoneRunning);
  if (alive_ < 1) s.AddFlags(kNoneAlive);
  return s;
}

CStateUtil WorkerCounters::WorkerStarted() {
  platform::MutexLock lock(mu_);
  ++alive_;
  ++running_;
  return CStateUtil();
}

CStateUtil WorkerCounters::WorkerEnded() {
  platform::MutexLock lock(mu_);
  --alive_;
  --running_;
  return Summary();
}

CStateUtil WorkerCounters::TaskPaused() {
  platform::MutexLock lock(mu_);
  --running_;
  return Summary();
}

CStateUtil WorkerCounters::TaskResumed() {
  platform::MutexLock lock(mu_);
  ++running_;
  return Summary();
}

}  // namespace sarnovel
