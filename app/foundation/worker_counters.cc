/*
 * Counts living and running workers under one mutex, with a maximum to compare against. A pause
 * lowers only the running count, so the paused number is derived as alive minus running. The
 * maximum is not enforced here: WorkerStarted counts past it, and callers must ask IsFull first.
 */
#include "app/foundation/worker_counters.h"

namespace sarnovel {

bool WorkerCounters::IsFull() const {
  std::lock_guard lock(mu_);
  return running_ >= maximum_;
}

bool WorkerCounters::IsOverMaximum() const {
  std::lock_guard lock(mu_);
  return running_ > maximum_;
}

bool WorkerCounters::HasRunning() const {
  std::lock_guard lock(mu_);
  return running_ > 0;
}

int32_t WorkerCounters::GetPaused() const {
  std::lock_guard lock(mu_);
  return alive_ - running_;
}

int32_t WorkerCounters::GetAlive() const {
  std::lock_guard lock(mu_);
  return alive_;
}

int32_t WorkerCounters::GetRunning() const {
  std::lock_guard lock(mu_);
  return running_;
}

int32_t WorkerCounters::GetMaximum() const {
  std::lock_guard lock(mu_);
  return maximum_;
}

void WorkerCounters::SetMaximum(int32_t n) {
  std::lock_guard lock(mu_);
  maximum_ = n;
}

void WorkerCounters::AddRunning() {
  std::lock_guard lock(mu_);
  ++running_;
}

void WorkerCounters::SubRunning() {
  std::lock_guard lock(mu_);
  --running_;
}

// Takes no lock itself; WorkerEnded, TaskPaused and TaskResumed call it while holding mu_, so the
// flags match the change just made.
CStateUtil WorkerCounters::Summary() const {
  CStateUtil s;
  if (running_ < 1) s.AddFlags(kNoneRunning);
  if (alive_ < 1) s.AddFlags(kNoneAlive);
  return s;
}

CStateUtil WorkerCounters::WorkerStarted() {
  std::lock_guard lock(mu_);
  ++alive_;
  ++running_;
  return CStateUtil();
}

CStateUtil WorkerCounters::WorkerEnded() {
  std::lock_guard lock(mu_);
  --alive_;
  --running_;
  return Summary();
}

// With two alive and one running, this pause leaves 2 and 0: kNoneRunning is set, kNoneAlive is
// not.
CStateUtil WorkerCounters::TaskPaused() {
  std::lock_guard lock(mu_);
  --running_;
  return Summary();
}

CStateUtil WorkerCounters::TaskResumed() {
  std::lock_guard lock(mu_);
  ++running_;
  return Summary();
}

}  // namespace sarnovel
