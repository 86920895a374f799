// The two callables through which sessions reach the content host's UI thread.
#pragma once

#include <functional>

namespace sarnovel::sessions {

// A unit of UI work: runs on the UI thread, takes nothing, returns nothing.
using UiTask = std::function<void()>;

// Queues a task for the UI thread and wakes it. False (the task dropped) when the task is
// empty, the host is shutting down, its queue is closed or its window is gone.
using UiTaskPoster = std::function<bool(UiTask)>;

// Re-posts the UI thread's wake message while a task is queued; whether it was posted.
using UiWake = std::function<bool()>;

}  // namespace sarnovel::sessions
