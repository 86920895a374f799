// An owned child process: started through the one spawn (process_spawn.h: an argv array,
// standard input, output and error as the caller names them, else /dev/null, nothing else
// inherited), waited for on its pidfd in steps a caller can interleave with its own cancel
// checks, killed, and always reaped.
// Not thread-safe: one owner drives one child.
// The program's own child-process calls (start results, desktop opener, a destructor that
// waits, a child let go) are sarnovel::ChildProcess in app/foundation, built on the same spawn.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs/unique_fd.h"

namespace sarnovel::platform {

struct ChildSpawnOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  int program_fd = -1;            // when set, the program is started from this open file (SpawnProcessFromFd)
  int stdin_fd = -1;              // -1: /dev/null
  int stdout_fd = -1;
  int stderr_fd = -1;
  std::string working_folder;  // empty: ours
  int nice = 0;                // added to the niceness the child inherits, after the start (at most 19)
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // Kills a child that still runs and reaps it, waiting at most 5 s for it to end.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the child; 0, or the Windows error number of the failure (a missing program is 2,
  // one that may not be run 5).
  uint32_t Start(const ChildSpawnOptions& options);

  bool running() const { return pid_ > 0 && !ended_; }
  bool ended() const { return ended_; }
  pid_t pid() const { return pid_; }

  // Waits up to `timeout_ms` (negative: without limit) for the child to end and reaps it.
  // True when it has ended.
  bool Wait(int timeout_ms);
  // SIGKILL; the child still has to be waited for.
  void Kill();
  // The exit status once ended; a child ended by a signal reads as 128 + the signal number.
  int exit_code() const { return exit_code_; }
  bool signalled() const { return signalled_; }
  // The errno of a wait that failed (the child was reaped elsewhere); 0 otherwise.
  int wait_error() const { return wait_error_; }

 private:
  bool Reap(bool block);
  void KillAndReap();

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  bool ended_ = false;
  bool signalled_ = false;
  int exit_code_ = 0;
  int wait_error_ = 0;
};

}  // namespace sarnovel::platform
