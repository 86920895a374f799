// A desktop session's logout (SIGTERM), a terminal's Ctrl+C (SIGINT) and hang-up (SIGHUP) as a
// request the UI thread takes up in its own time, instead of the default end on the spot. The
// handler only writes the signal's number to a pipe (a self-pipe); the read end joins the
// starting thread's wait (WatchDescriptor), and each number read goes to the UI thread as a
// task of the given UiTaskQueue, so it runs as a message, never inside a wait.
#pragma once

#include <functional>
#include <memory>

#include "platform/win/ui_task_queue.h"

namespace sarnovel::platform {

class TerminationSignals {
 public:
  TerminationSignals() = default;
  ~TerminationSignals() { Stop(); }
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // The UI thread (the queue's owner). Installs the handlers; from then on each of the three
  // signals posts `on_signal(number)` to `queue`. False, the default actions kept, when the
  // pipe or a handler cannot be made or another instance is started.
  bool Start(UiTaskQueue& queue, std::function<void(int signal)> on_signal);
  // The default actions back, the pipe closed, a signal read but not yet run dropped. Idempotent.
  void Stop();
  bool started() const { return read_fd_ >= 0; }

 private:
  void ReadPipe();

  UiTaskQueue* queue_ = nullptr;
  // Posted tasks hold it weakly: once stopped, none reaches the callback.
  std::shared_ptr<std::function<void(int)>> on_signal_;
  int read_fd_ = -1;
};

}  // namespace sarnovel::platform
