// The named task pool's worker counters, each operation under one lock.
#pragma once

#include <cstdint>

#include "app/foundation/desktop/task_state.h"
#include "platform/os/mutex.h"

namespace sarnovel {

class WorkerCounters {
 public:
  // Bits of the CStateUtil that the changing operations return, after the change.
  static constexpr uint32_t kNoneRunning = 0x1;  // running < 1
  static constexpr uint32_t kNoneAlive = 0x2;    // alive < 1

  bool IsFull() const;
  bool IsOverMaximum() const;
  bool HasRunning() const;
  int32_t GetPaused() const;
  int32_t GetAlive() const;
  int32_t GetRunning() const;
  int32_t GetMaximum() const;
  void SetMaximum(int32_t n);  // stored unchanged
  void AddRunning();
  void SubRunning();
  CStateUtil WorkerStarted();
  CStateUtil WorkerEnded();
  CStateUtil TaskPaused();
  CStateUtil TaskResumed();

 private:
  CStateUtil Summary() const REQUIRES(mu_);

  mutable platform::Mutex mu_;
  int32_t alive_ GUARDED_BY(mu_) = 0;
  int32_t running_ GUARDED_BY(mu_) = 0;
  int32_t maximum_ GUARDED_BY(mu_) = 1;
};

}  // namespace sarnovel
