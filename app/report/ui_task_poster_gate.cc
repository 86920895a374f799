/*
 * Wraps each task so that the choice between the task and its fallback is made when the poster
 * runs the wrapper. The wrapper shares its state with Post and holds only a weak reference to the
 * gate's token, so it can outlive the gate and falls back once Close has released the token.
 */
#include "app/report/ui_task_poster_gate.h"

#include <atomic>

#include "platform/os/mutex.h"

namespace sarnovel::detail {
namespace {

constexpr int kPending = 1;
constexpr int kDropped = 2;
constexpr int kRan = 3;

}  // namespace

UiTaskPosterGate::UiTaskPosterGate(sessions::UiTaskPoster poster)
    : poster_(std::move(poster)), owner_(std::this_thread::get_id()) {}

bool UiTaskPosterGate::Post(Task task, Task fallback) {
  if (!task) return false;
  platform::MutexLock lock(mu_);
  if (!open_ || !poster_) return false;
  auto state = std::make_shared<std::atomic<int>>(kPending);
  auto posting = std::make_shared<std::atomic<bool>>(true);
  const std::thread::id posting_thread = std::this_thread::get_id();
  std::weak_ptr<int> alive = alive_;
  const std::thread::id owner = owner_;
  auto wrapper = [state, posting, posting_thread, alive, owner, task = std::move(task),
                  fallback = std::move(fallback)]() {
    // A poster that runs the wrapper inline on the owner thread would pass the owner check, so
    // this flag is what stops the task there.
    const bool in_post = posting->load() && std::this_thread::get_id() == posting_thread;
    std::shared_ptr<int> token = alive.lock();
    int expected = kPending;
    if (!in_post && token && std::this_thread::get_id() == owner && state->compare_exchange_strong(expected, kRan)) {
      task();
    } else {
      state->store(kDropped);
      if (fallback) fallback();
    }
  };
  bool accepted = false;
  try {
    accepted = poster_(std::move(wrapper));
  } catch (...) {
    accepted = false;
  }
  posting->store(false);
  if (accepted) return state->load() != kDropped;
  int expected = kPending;
  // Marks a refused task as dropped, so a poster that runs the wrapper anyway gets the fallback.
  state->compare_exchange_strong(expected, kDropped);
  return false;
}

void UiTaskPosterGate::Close() {
  sessions::UiTaskPoster released;
  std::shared_ptr<int> token;
  {
    platform::MutexLock lock(mu_);
    open_ = false;
    token = std::move(alive_);
    released = std::move(poster_);
  }
  // Released outside the lock: the poster may hold the host's objects.
}

}  // namespace sarnovel::detail
