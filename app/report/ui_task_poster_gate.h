// A loader's door to the content UI thread, over the host's UiTaskPoster: a posted task runs
// only while the gate is open, only on the thread that made the gate and never inside the post
// call; a task refused or dropped is replaced by the fallback the caller chose.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "app/sessions/ui_hand_off.h"
#include "platform/os/mutex.h"

namespace sarnovel::detail {

class UiTaskPosterGate {
 public:
  using Task = std::function<void()>;

  // The calling thread becomes the owner thread.
  explicit UiTaskPosterGate(sessions::UiTaskPoster poster);
  UiTaskPosterGate(const UiTaskPosterGate&) = delete;
  UiTaskPosterGate& operator=(const UiTaskPosterGate&) = delete;

  // True when the poster took the task and did not drop it during the call. On false the gate
  // has not run the fallback: the caller runs it if it needs to.
  bool Post(Task task, Task fallback);
  // Later posts are refused; queued tasks run their fallbacks when the poster runs them.
  void Close();

 private:
  // Held through a post too, so Close never overtakes one under way.
  platform::Mutex mu_;
  bool open_ GUARDED_BY(mu_) = true;
  sessions::UiTaskPoster poster_ GUARDED_BY(mu_);
  std::shared_ptr<int> alive_ GUARDED_BY(mu_) = std::make_shared<int>(0);
  const std::thread::id owner_;
};

}  // namespace sarnovel::detail
