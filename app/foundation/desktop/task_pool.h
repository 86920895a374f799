// Named tasks on a few worker threads, in the order they were added, with at most `maximum`
// workers running at a time.
//
// Every task can be cancelled, paused and resumed by name, all cooperatively: cancel tells the
// task (ITask::Cancel) and lets it stop by itself; pause marks it, and the task waits at its
// next ITask::PauseCheckpoint until it is resumed or cancelled. A paused task keeps its worker
// and counts as running, so pausing never lets more than `maximum` tasks work at once, and a
// resume reaches the waiting task at once. An owner window may be told when the workers run
// out (kMsgNoneRunning, then kMsgNoneAlive; wParam = the owner token's address, lParam = the
// pool).
//
// Every operation may be called from any thread, but not from inside a task's own Run for
// operations that join workers (CancelAll, the destructor); a worker never joins itself.
// Locks: a task's lock may be held while the list lock is taken, never the other way round.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/foundation/desktop/keyed_vector.h"
#include "app/foundation/desktop/task_state.h"
#include "app/foundation/desktop/worker_counters.h"
#include "platform/os/mutex.h"
#include "platform/win/win_types.h"

namespace sarnovel {

class TaskPool {
 public:
  static constexpr platform::UINT kMsgNoneRunning = 1956;
  static constexpr platform::UINT kMsgNoneAlive = 1957;

  TaskPool();
  // A maximum of 0 or below counts as 1.
  explicit TaskPool(int32_t maximum);
  // Cancels every task and joins every worker.
  virtual ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // A name already listed drops the new task (it is neither added nor run).
  void AddTask(const std::u16string& name, std::shared_ptr<ITask> task);

  // False when no task has that name.
  bool Cancel(const std::u16string& name);
  bool CancelWithCode(const std::u16string& name, uint32_t code);
  bool Pause(const std::u16string& name);
  bool Resume(const std::u16string& name);
  // Tell every task to cancel (again, for running ones, each time a not-started one drops out
  // of the list), then join the workers and clear the list.
  bool CancelAll();
  bool CancelAllWithCode(bool join, uint32_t code);
  // Marks every task for pausing; nothing stops by this call alone.
  bool PauseAll();
  bool ResumeAll();

  void RemoveTask(const std::u16string& name);
  bool HasTask(const std::u16string& name) const;
  size_t TaskCount() const;
  // Throws kKeyedVectorMissingKey for an unlisted name.
  std::shared_ptr<ITask> GetTask(const std::u16string& name) const;
  std::shared_ptr<ITask> GetTaskAt(size_t position) const;
  // The state word, -1 for an empty entry; throws like GetTask for an unlisted name.
  int64_t GetTaskState(const std::u16string& name) const;
  void GetTaskNames(std::vector<std::u16string>* names) const;
  std::shared_ptr<ITask> FindTaskWithState(uint32_t bits) const;

  void SetOwnerWindow(platform::HWND window);
  void SetOwnerToken(std::shared_ptr<void> token);

  bool IsBusy(bool count_paused) const;
  int32_t GetActiveTaskCount() const;
  const WorkerCounters& counters() const { return counters_; }

  // Counts a new worker at once (so two started together cannot both find the pool over its
  // maximum and leave pending tasks behind) and starts its thread.
  void StartWorker();
  void ReapFinishedWorkers();
  void JoinAllWorkers();
  bool IsFull() const { return counters_.IsFull(); }
  void StartWorkersForPending();
  void FillWorkers();

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> finished{false};
    std::atomic<int64_t> thread_id{0};  // the kernel's id, set when the thread starts
  };

  // The debugger-output line that names a worker being joined.
  static void ReportWorkerCancelled(const Worker& worker);
  void LaunchCountedWorker();
  void WorkerMain(Worker* self);
  void RunTask(const std::shared_ptr<ITask>& task);
  void RemoveEntry(const ITask* task);
  std::shared_ptr<ITask> Find(const std::u16string& name) const;
  std::vector<std::shared_ptr<ITask>> Snapshot() const;
  bool HasPendingTask() const;

  bool RequestCancel(const std::shared_ptr<ITask>& task);
  void ApplyCancel(const std::shared_ptr<ITask>& task, bool with_code, uint32_t code);
  bool RequestPause(const std::shared_ptr<ITask>& task);
  void ApplyPause(const std::shared_ptr<ITask>& task);
  bool RequestResume(const std::shared_ptr<ITask>& task);
  void ApplyResume(const std::shared_ptr<ITask>& task);
  // Resumes a paused task at once and starts a worker for one made pending again.
  void FinishResume(const std::shared_ptr<ITask>& task, bool not_full);
  void PostToOwner(platform::UINT message);
  bool CancelAllWithCode(bool join, uint32_t code, bool with_code);

  mutable platform::Mutex worker_mu_;
  std::vector<std::unique_ptr<Worker>> workers_ GUARDED_BY(worker_mu_);
  WorkerCounters counters_;
  mutable platform::Mutex list_mu_;
  KeyedVector<std::u16string, std::shared_ptr<ITask>> tasks_ GUARDED_BY(list_mu_);
  platform::Mutex owner_mu_;
  platform::HWND owner_window_ GUARDED_BY(owner_mu_) = nullptr;
  std::shared_ptr<void> owner_token_ GUARDED_BY(owner_mu_);
};

}  // namespace sarnovel
