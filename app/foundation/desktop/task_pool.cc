/*
 * Runs named tasks on a bounded number of worker threads. AddTask lists a task and starts a worker
 * when there is room; a worker keeps taking resume requests and pending tasks from the list and
 * ends when it finds none. Cancel, pause and resume have two steps: a Request method sets a flag
 * under the task's own lock, and an Apply method turns it into the lasting state and calls the
 * task with no lock held. list_mu_ guards the task list, worker_mu_ the threads, and owner_mu_ the
 * window and token used for notices.
 */
#include "app/foundation/desktop/task_pool.h"

#include <unistd.h>

#include <algorithm>

#include "platform/os/mutex.h"
#include "platform/sys/debug_output.h"
#include "platform/text/utf.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel {

namespace pw = platform;

TaskPool::TaskPool() : TaskPool(1) {}

// A maximum of zero or less becomes 1, so that a pool can run at least one task.
TaskPool::TaskPool(int32_t maximum) { counters_.SetMaximum(maximum <= 0 ? 1 : maximum); }

// The token goes last: CancelAll joins the workers, and a worker that is ending may still post a
// message that carries it.
TaskPool::~TaskPool() {
  CancelAll();
  platform::MutexLock lock(owner_mu_);
  owner_token_.reset();
}

// A name already listed keeps its first task, and the new one is let go without notice. The
// pending flag is not set here; a task that arrives without it is listed, but no worker picks it
// up.
void TaskPool::AddTask(const std::u16string& name, std::shared_ptr<ITask> task) {
  // Joins threads that have ended since the last call, so that a long-lived pool does not collect
  // them.
  ReapFinishedWorkers();
  bool start = false;
  {
    platform::MutexLock lock(list_mu_);
    if (tasks_.IndexOf(name) >= 0) return;
    tasks_.Insert(name, std::move(task));
    // Decided under the list lock, which a worker also holds while it decides to end, so a
    // task is never added just as the last worker leaves.
    if (!counters_.IsFull()) {
      // Counted before the thread exists, so another AddTask right after this one already sees the
      // slot as taken.
      counters_.WorkerStarted();
      start = true;
    }
  }
  if (start) LaunchCountedWorker();
}

// Does not look at the maximum; that is left to the callers. WorkerMain sends a surplus worker
// away again.
void TaskPool::StartWorker() {
  counters_.WorkerStarted();
  LaunchCountedWorker();
}

void TaskPool::LaunchCountedWorker() {
  // Held until the thread member is set: the new thread may finish at once, and a reaper must not
  // find its entry without a thread to join. The raw pointer stays good when the vector grows,
  // because the entries are held by unique_ptr.
  platform::MutexLock lock(worker_mu_);
  auto worker = std::make_unique<Worker>();
  Worker* raw = worker.get();
  workers_.push_back(std::move(worker));
  raw->thread = std::thread([this, raw] { WorkerMain(raw); });
}

void TaskPool::WorkerMain(Worker* self) {
  self->thread_id.store(::gettid(), std::memory_order_release);
  CStateUtil summary;
  for (;;) {
    std::shared_ptr<ITask> task;
    bool resume = false;
    {
      platform::MutexLock lock(list_mu_);
      // A worker beyond the maximum takes nothing and ends, even with tasks waiting; they are left
      // to the remaining workers.
      if (!counters_.IsOverMaximum()) {
        // Resume requests come before new work, as a paused task still occupies the worker that
        // runs it.
        for (size_t i = 0; i < tasks_.Count() && !task; ++i) {
          const auto& t = tasks_.At(i);
          if (t && t->HasState(kTaskResumeRequested)) {
            task = t;
            resume = true;
          }
        }
        for (size_t i = 0; i < tasks_.Count() && !task; ++i) {
          const auto& t = tasks_.At(i);
          if (t && t->HasState(kTaskPending)) task = t;
        }
      }
      if (!task) {
        summary = counters_.WorkerEnded();
        break;
      }
    }
    if (resume) {
      ApplyResume(task);
    } else {
      RunTask(task);
    }
  }
  // Posted after the list lock has been released; the flags were fixed at the moment this worker
  // was counted out.
  if (summary.HasFlags(WorkerCounters::kNoneRunning)) PostToOwner(kMsgNoneRunning);
  if (summary.HasFlags(WorkerCounters::kNoneAlive)) PostToOwner(kMsgNoneAlive);
  // Runs before this worker's own flag is set, so it joins only other threads and never itself.
  // Its own thread is left to a later call.
  ReapFinishedWorkers();
  // Set last, so whoever sees it and joins has next to nothing to wait for.
  self->finished.store(true, std::memory_order_release);
}

// Choosing a task under the list lock does not claim it, so two workers can pick the same one. The
// claim is the change from pending to started under the task's lock, and the loser returns.
void TaskPool::RunTask(const std::shared_ptr<ITask>& task) {
  task->Lock();
  if (!task->HasState(kTaskPending)) {
    task->Unlock();  // another worker took it first
    return;
  }
  task->RemoveState(kTaskPending);
  task->AddState(kTaskStarted);
  // Released before Execute, so that cancel and pause can reach the task while it runs.
  task->Unlock();
  task->Execute();
  // Only the worker that ran the task removes it, and always: a task marked paused after its
  // last checkpoint has still finished.
  RemoveEntry(task.get());
}

// Compares the object and not the name, since the name may meanwhile belong to a newer task.
// Finding nothing is normal when the entry was removed earlier.
void TaskPool::RemoveEntry(const ITask* task) {
  platform::MutexLock lock(list_mu_);
  for (size_t i = 0; i < tasks_.Count(); ++i) {
    if (tasks_.At(i).get() == task) {
      tasks_.RemoveAt(static_cast<int32_t>(i));
      return;
    }
  }
}

std::shared_ptr<ITask> TaskPool::Find(const std::u16string& name) const {
  platform::MutexLock lock(list_mu_);
  int32_t position = tasks_.IndexOf(name);
  return position < 0 ? nullptr : tasks_.At(static_cast<size_t>(position));
}

// The copies keep the tasks alive and let callers lock and call them without holding list_mu_,
// even when a worker removes one meanwhile.
std::vector<std::shared_ptr<ITask>> TaskPool::Snapshot() const {
  platform::MutexLock lock(list_mu_);
  std::vector<std::shared_ptr<ITask>> all;
  for (size_t i = 0; i < tasks_.Count(); ++i) all.push_back(tasks_.At(i));
  return all;
}

bool TaskPool::HasPendingTask() const {
  platform::MutexLock lock(list_mu_);
  for (size_t i = 0; i < tasks_.Count(); ++i) {
    if (tasks_.At(i) && tasks_.At(i)->HasState(kTaskPending)) return true;
  }
  return false;
}

// Returns whether the task had started. A started task stays listed until its worker removes it.
// Any other loses its pending flag and its entry here, and a worker that had already picked it
// finds the flag gone in RunTask.
bool TaskPool::RequestCancel(const std::shared_ptr<ITask>& task) {
  task->Lock();
  if (task->HasState(kTaskStarted)) {
    task->AddState(kTaskCancelRequested);
    task->Unlock();
    return true;
  }
  task->RemoveState(kTaskPending);
  task->AddState(kTaskCancelRequested);
  // This takes list_mu_ while the task's lock is held, so the order is task first, then list.
  // Calling a task's Lock with list_mu_ held could deadlock.
  RemoveEntry(task.get());
  task->Unlock();
  return false;
}

void TaskPool::ApplyCancel(const std::shared_ptr<ITask>& task, bool with_code, uint32_t code) {
  task->Lock();
  // The request flag is used up here, so of two callers that share one request only one goes on to
  // call the task.
  if (!task->HasState(kTaskCancelRequested)) {
    task->Unlock();
    return;
  }
  const bool was_paused = task->HasState(kTaskPaused);
  if (was_paused) {
    task->RemoveState(kTaskPaused);
    task->AddState(kTaskResumed);
  }
  task->RemoveState(kTaskCancelRequested);
  task->AddState(kTaskCancelled);
  task->Unlock();
  // A paused task is let go first, so that it can see the cancel and stop.
  if (was_paused) task->Resume();
  if (with_code) {
    task->CancelWithCode(code);
  } else {
    task->Cancel();
  }
}

// The result says whether the name was listed, not whether the cancel had an effect: a task that
// finishes between the two lookups still gives true.
bool TaskPool::Cancel(const std::u16string& name) {
  if (!HasTask(name)) return false;
  if (std::shared_ptr<ITask> task = Find(name)) {
    RequestCancel(task);
    ApplyCancel(task, false, 0);
  }
  return true;
}

bool TaskPool::CancelWithCode(const std::u16string& name, uint32_t code) {
  if (!HasTask(name)) return false;
  if (std::shared_ptr<ITask> task = Find(name)) {
    RequestCancel(task);
    ApplyCancel(task, true, code);
  }
  return true;
}

// True only when a new pause has to be applied. A task whose resume is still waiting just loses
// that request and stays paused, and one that is cancelled or already paused is left alone.
bool TaskPool::RequestPause(const std::shared_ptr<ITask>& task) {
  task->Lock();
  bool requested = false;
  if (!task->HasState(kTaskStarted)) {
    task->RemoveState(kTaskPending);  // stays listed, not picked up
  } else if (task->HasState(kTaskResumeRequested)) {
    task->RemoveState(kTaskResumeRequested);
  } else if ((task->GetState() & (kTaskCancelRequested | kTaskCancelled | kTaskPaused)) == 0) {
    task->AddState(kTaskPauseRequested);
    requested = true;
  }
  task->Unlock();
  return requested;
}

void TaskPool::ApplyPause(const std::shared_ptr<ITask>& task) {
  task->Lock();
  if (!task->HasState(kTaskPauseRequested)) {
    task->Unlock();
    return;
  }
  task->RemoveState(kTaskPauseRequested);
  task->AddState(kTaskPaused);
  task->Unlock();
  // Called without the task's lock, so that other threads can still change its state meanwhile.
  task->Suspend();
}

bool TaskPool::Pause(const std::u16string& name) {
  if (!HasTask(name)) return false;
  std::shared_ptr<ITask> task = Find(name);
  if (task && RequestPause(task)) {
    ApplyPause(task);
    // The paused task keeps its thread, so another worker is started for the rest. With three
    // tasks listed and one paused that makes sense; with one listed and that one paused there is
    // nothing to run.
    if (!IsFull() && counters_.GetPaused() != static_cast<int32_t>(TaskCount())) StartWorker();
  }
  return true;
}

// A task that never started becomes pending again, a pause not yet applied is withdrawn, and a
// paused task is marked for ApplyResume. The result tells whether the pool has room, not whether
// anything was resumed.
bool TaskPool::RequestResume(const std::shared_ptr<ITask>& task) {
  task->Lock();
  if (!task->HasState(kTaskCancelRequested)) {
    if (!task->HasState(kTaskStarted)) {
      task->AddState(kTaskPending);
    } else if (task->HasState(kTaskPauseRequested)) {
      task->RemoveState(kTaskPauseRequested);
    } else if (task->HasState(kTaskPaused)) {
      task->AddState(kTaskResumeRequested);
    }
  }
  task->Unlock();
  return !IsFull();
}

// A worker and FinishResume may both see the same request. The first to take the lock clears it,
// and the other leaves without a second Resume.
void TaskPool::ApplyResume(const std::shared_ptr<ITask>& task) {
  task->Lock();
  if (!task->HasState(kTaskResumeRequested)) {
    task->Unlock();
    return;
  }
  task->RemoveState(kTaskResumeRequested | kTaskPaused);
  task->AddState(kTaskResumed);
  task->Unlock();
  task->Resume();
}

void TaskPool::FinishResume(const std::shared_ptr<ITask>& task, bool not_full) {
  // A paused task still holds its worker, which waits at the task's checkpoint: nothing else
  // would ever apply the resume, so it is applied here whether or not the pool is full.
  if (task->HasState(kTaskResumeRequested)) ApplyResume(task);
  // A task paused before it started is pending again and needs a worker to pick it up.
  if (not_full && task->HasState(kTaskPending)) StartWorker();
}

bool TaskPool::Resume(const std::u16string& name) {
  if (!HasTask(name)) return false;
  if (std::shared_ptr<ITask> task = Find(name)) FinishResume(task, RequestResume(task));
  return true;
}

bool TaskPool::CancelAll() { return CancelAllWithCode(true, 0, false); }

bool TaskPool::CancelAllWithCode(bool join, uint32_t code) { return CancelAllWithCode(join, code, true); }

// Cancels in two passes, first over the live list and then over snapshots until one holds no
// uncancelled task. Without join, running tasks stay listed until their workers remove them.
bool TaskPool::CancelAllWithCode(bool join, uint32_t code, bool with_code) {
  size_t position = 0;
  for (;;) {
    std::shared_ptr<ITask> task;
    {
      platform::MutexLock lock(list_mu_);
      if (position >= tasks_.Count()) break;
      task = tasks_.At(position);
    }
    if (!task) {
      ++position;
      continue;
    }
    const bool running = RequestCancel(task);
    ApplyCancel(task, with_code, code);
    // A task that had not started left the list: walk again from the front.
    position = running ? position + 1 : 0;
  }
  // Workers remove finished tasks meanwhile, shifting later entries down past the walk; a task
  // skipped that way would start and never be told, and the join below would wait for it.
  for (bool again = true; again;) {
    again = false;
    for (const auto& task : Snapshot()) {
      // Each round marks the tasks it has told as cancelled, so the loop ends once a snapshot
      // brings nothing new.
      if (!task || task->HasState(kTaskCancelled)) continue;
      RequestCancel(task);
      ApplyCancel(task, with_code, code);
      again = true;
    }
  }
  if (join) {
    JoinAllWorkers();
    platform::MutexLock lock(list_mu_);
    // Cleared only after the join, when the workers no longer need the list, apart from one that
    // is itself making this call.
    tasks_.Clear();
  }
  return true;
}

bool TaskPool::PauseAll() {
  for (const auto& task : Snapshot()) {
    if (task) RequestPause(task);
  }
  StartWorker();
  return true;
}

bool TaskPool::ResumeAll() {
  for (const auto& task : Snapshot()) {
    if (task) FinishResume(task, RequestResume(task));
  }
  return true;
}

// Only takes the entry off the list. A task already running goes on, kept alive by its worker's
// own reference.
void TaskPool::RemoveTask(const std::u16string& name) {
  platform::MutexLock lock(list_mu_);
  tasks_.Remove(name);
}

bool TaskPool::HasTask(const std::u16string& name) const {
  platform::MutexLock lock(list_mu_);
  return tasks_.IndexOf(name) >= 0;
}

size_t TaskPool::TaskCount() const {
  platform::MutexLock lock(list_mu_);
  return tasks_.Count();
}

std::shared_ptr<ITask> TaskPool::GetTask(const std::u16string& name) const {
  platform::MutexLock lock(list_mu_);
  return tasks_.Get(name);
}

std::shared_ptr<ITask> TaskPool::GetTaskAt(size_t position) const {
  platform::MutexLock lock(list_mu_);
  return position < tasks_.Count() ? tasks_.At(position) : nullptr;
}

// -1 stands for a name that is not listed, while 0 is a listed task with no flags set.
int64_t TaskPool::GetTaskState(const std::u16string& name) const {
  std::shared_ptr<ITask> task = GetTask(name);
  return task ? static_cast<int64_t>(task->GetState()) : -1;
}

void TaskPool::GetTaskNames(std::vector<std::u16string>* names) const {
  platform::MutexLock lock(list_mu_);
  *names = tasks_.Keys();
}

std::shared_ptr<ITask> TaskPool::FindTaskWithState(uint32_t bits) const {
  for (const auto& task : Snapshot()) {
    if (task && task->HasState(bits)) return task;
  }
  return nullptr;
}

void TaskPool::SetOwnerWindow(pw::HWND window) {
  platform::MutexLock lock(owner_mu_);
  owner_window_ = window;
}

void TaskPool::SetOwnerToken(std::shared_ptr<void> token) {
  platform::MutexLock lock(owner_mu_);
  // The old token leaves in the parameter, which outlives the lock, so whatever its release sets
  // off does not run under owner_mu_.
  owner_token_.swap(token);
}

bool TaskPool::IsBusy(bool count_paused) const {
  return counters_.HasRunning() || (count_paused && counters_.GetPaused() >= 1);
}

// Counts waiting tasks as well as running ones: 5 listed and 2 paused give 3. The two numbers are
// read one after the other, so the result can be briefly out of date.
int32_t TaskPool::GetActiveTaskCount() const { return static_cast<int32_t>(TaskCount()) - counters_.GetPaused(); }

void TaskPool::ReapFinishedWorkers() {
  std::vector<std::unique_ptr<Worker>> done;
  {
    // The lock covers only the sorting out. Joining happens after it is released, so that other
    // threads can go on starting and reaping workers.
    platform::MutexLock lock(worker_mu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if ((*it)->finished.load(std::memory_order_acquire)) {
        done.push_back(std::move(*it));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& w : done) {
    if (w->thread.joinable()) w->thread.join();
  }
}

void TaskPool::ReportWorkerCancelled(const Worker& worker) {
  platform::OutputDebugStringW(u"\u7EBF\u7A0B\u53D6\u6D88\uFF1A id " +
                               platform::Utf8ToUtf16Lossless(std::to_string(worker.thread_id.load())) + u"\n");
}

// Takes one worker at a time off the list and joins it with worker_mu_ released. An ending worker
// needs that lock in ReapFinishedWorkers, so holding it during the join would deadlock.
void TaskPool::JoinAllWorkers() {
  std::vector<std::unique_ptr<Worker>> kept;  // the calling worker, when a task called us
  for (;;) {
    std::unique_ptr<Worker> w;
    {
      platform::MutexLock lock(worker_mu_);
      if (workers_.empty()) break;
      w = std::move(workers_.front());
      workers_.erase(workers_.begin());
    }
    // A thread cannot join itself. The entry is set aside until the loop is over, since putting it
    // straight back would keep the list from ever becoming empty.
    if (w->thread.get_id() == std::this_thread::get_id()) {
      kept.push_back(std::move(w));
      continue;
    }
    // A worker that has not run yet has no id to name: it is named once it has been joined.
    const bool named_early = w->thread_id.load(std::memory_order_acquire) != 0;
    if (named_early) ReportWorkerCancelled(*w);
    if (w->thread.joinable()) w->thread.join();
    if (!named_early) ReportWorkerCancelled(*w);
  }
  if (!kept.empty()) {
    platform::MutexLock lock(worker_mu_);
    for (auto& w : kept) workers_.push_back(std::move(w));
  }
}

// StartWorker counts at once, so the loop stops at the maximum even if no new thread has taken a
// task yet. Workers that find nothing left simply end.
void TaskPool::StartWorkersForPending() {
  while (!IsFull() && HasPendingTask()) StartWorker();
}

void TaskPool::FillWorkers() {
  while (!IsFull()) StartWorker();
}

void TaskPool::PostToOwner(pw::UINT message) {
  pw::HWND window;
  std::shared_ptr<void> token;
  {
    platform::MutexLock lock(owner_mu_);
    window = owner_window_;
    token = owner_token_;
  }
  // A window destroyed since it was set gets no message.
  if (window != nullptr && pw::IsWindow(window)) {
    // The token travels as a bare address: the message does not keep it alive, and the receiver
    // gains no ownership.
    pw::PostMessageW(window, message, reinterpret_cast<pw::WPARAM>(token.get()), reinterpret_cast<pw::LPARAM>(this));
  }
}

}  // namespace sarnovel
