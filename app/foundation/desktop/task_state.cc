#include "app/foundation/desktop/task_state.h"

#include "platform/os/mutex.h"

namespace sarnovel {

bool ITask::CancelWithCode(uint32_t) { return true; }

bool ITask::Execute() {
  SetThread(std::this_thread::get_id());
  return Run();
}

void ITask::Resume() {
  // Taking the lock orders the wake after the waiter's check of the flag.
  platform::MutexLock lock(mu_);
  resumed_.NotifyAll();
}

bool ITask::PauseCheckpoint() {
  platform::MutexLock lock(mu_);
  while ((GetState() & kTaskPaused) != 0) {
    held_.store(true, std::memory_order_release);
    resumed_.Wait(lock);
  }
  held_.store(false, std::memory_order_release);
  return (GetState() & (kTaskCancelRequested | kTaskCancelled)) == 0;
}

}  // namespace sarnovel
