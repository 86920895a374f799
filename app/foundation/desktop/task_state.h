// Tasks of the named task pool and a plain flags holder.
//
// A task's state is a flags word (below), changed under the task's lock and readable without
// it. Cancel is cooperative: the task is told and must stop by itself. Pause is cooperative
// too: a paused task stops at the next PauseCheckpoint it calls between units of its work and
// waits there until it is resumed or cancelled. A task that never calls the checkpoint simply
// runs on while marked paused.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/os/mutex.h"

namespace sarnovel {

enum TaskState : uint32_t {
  kTaskPending = 0x01,
  kTaskStarted = 0x02,
  kTaskCancelRequested = 0x04,
  kTaskCancelled = 0x08,
  kTaskPauseRequested = 0x10,
  kTaskPaused = 0x20,
  kTaskResumeRequested = 0x40,
  kTaskResumed = 0x80,
};

class ITask {
 public:
  ITask() = default;
  virtual ~ITask() = default;
  ITask(const ITask&) = delete;
  ITask& operator=(const ITask&) = delete;

  // The work. Runs on a pool worker.
  virtual bool Run() = 0;
  // Asks the running work to stop; runs on the cancelling thread. The result is not used.
  virtual bool Cancel() = 0;
  virtual bool CancelWithCode(uint32_t code);

  uint32_t GetState() const { return state_.load(std::memory_order_acquire); }
  uint32_t SetState(uint32_t value) { return state_.exchange(value, std::memory_order_acq_rel); }
  void AddState(uint32_t bits) { state_.fetch_or(bits, std::memory_order_acq_rel); }
  void RemoveState(uint32_t bits) { state_.fetch_and(~bits, std::memory_order_acq_rel); }
  bool HasState(uint32_t bits) const { return (GetState() & bits) == bits; }

  void SetThread(std::thread::id thread) { thread_.store(thread); }
  std::thread::id GetThread() const { return thread_.load(); }
  // Records the calling thread, then runs the work.
  bool Execute();
  // Nothing to do at once: the paused flag, set under the lock, stops the task at its next
  // checkpoint.
  void Suspend() {}
  // Wakes a task waiting at its checkpoint (after the paused flag was cleared under the lock).
  void Resume();
  void Lock() ACQUIRE(mu_) { mu_.Lock(); }
  void Unlock() RELEASE(mu_) { mu_.Unlock(); }

  // Called by the work between units: waits while the task is paused. False when a cancel
  // has been requested, so the work can stop.
  bool PauseCheckpoint();
  // True while the work waits at its checkpoint for a resume (it does nothing until then).
  bool IsHeldAtCheckpoint() const { return held_.load(std::memory_order_acquire); }

 private:
  // Serialises changes of the state word (the pool's request and apply steps) and a checkpoint's
  // wait against its resume, so no wake-up is lost; the state and held_ are read without it.
  platform::Mutex mu_;
  platform::CondVar resumed_;
  std::atomic<bool> held_{false};  // written under mu_
  std::atomic<uint32_t> state_{kTaskPending};
  std::atomic<std::thread::id> thread_{};
};

// A plain (not atomic) flags holder.
class CStateUtil {
 public:
  CStateUtil() = default;
  virtual ~CStateUtil() = default;
  CStateUtil(const CStateUtil& other) = default;
  CStateUtil& operator=(const CStateUtil& other) = default;

  virtual void SetFlags(uint32_t value) { flags_ = value; }
  virtual void AddFlags(uint32_t bits) { flags_ |= bits; }
  virtual void RemoveFlags(uint32_t bits) { flags_ &= ~bits; }
  virtual bool HasFlags(uint32_t bits) const { return (flags_ & bits) == bits; }
  virtual uint32_t GetFlags() const { return flags_; }

 private:
  uint32_t flags_ = 0;
};

}  // namespace sarnovel
