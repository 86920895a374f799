// Other processes: a child started with exactly its arguments (or a path handed to the
// desktop's opener), waited for, ended; and the server end of a named pipe, which here is a
// Unix-domain socket in the per-user runtime folder whose peers must run as the same user.
//
// Not platform::ChildProcess (platform/sys/child_process.h), though both start through the one
// spawn: this one keeps the contract the program's own callers rely on (start results -22/-23,
// command-text limits, the desktop opener, a destructor that waits, a child that can be let go
// and is reaped later); that one is a movable owner that kills its child when dropped, for
// helpers the program runs and must not leave behind (the virus worker, the archive tool).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/process_spawn.h"

namespace sarnovel {

// No descriptor: the child gets /dev/null in its place.
inline constexpr int kInvalidHandle = -1;

class ChildProcess {
 public:
  // Results of Start and ShellOpen.
  static constexpr int kStarted = 0;
  static constexpr int kFileNotFound = -23;
  static constexpr int kFailed = -22;
  // Command-text limits in UTF-16 units, counting the one terminating character.
  static constexpr size_t kMaxCommandLine = 32767;
  static constexpr size_t kMaxShellParameters = 8192;

  ChildProcess() = default;
  // Waits for a child still held (CloseProcessHandle first to leave it running).
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Descriptors of the caller for the next Start: standard input, and standard output and
  // error together. The caller keeps owning them.
  void SetStdInput(int fd) { std_input_ = fd; }
  void SetStdOutput(int fd) { std_output_ = fd; }

  // Each argument reaches the child as one, blanks and quotes included. The command text is
  // the program and the arguments joined with blanks, kept for display and its limit only.
  // `hide_window` has no meaning without a desktop window and is ignored.
  int Start(const std::u16string& program, const std::vector<std::u16string>& args, bool hide_window);
  // Hands `path` to xdg-open as one argument. The parameter text is checked against its limit
  // and kept as the command text, but not passed: the opener takes no parameters. A missing
  // local file gives kFileNotFound.
  int ShellOpen(const std::u16string& path, const std::vector<std::u16string>& args);

  // True with the exit code once the child has ended (true at once, code untouched, when no
  // child is held); false when the time runs out. A child ended by Terminate reports 1; one
  // ended by another signal 128 + the signal number.
  bool WaitForExit(uint32_t* exit_code);
  bool WaitForExit(uint32_t milliseconds, uint32_t* exit_code);
  // SIGKILL; true when no child is held.
  bool Terminate();
  // Forgets the child without waiting; it is still reaped when it ends.
  void CloseProcessHandle();

  const std::u16string& command_text() const { return command_text_; }
  bool has_process() const { return process_.pid > 0; }
  pid_t pid() const { return process_.pid; }

 private:
  int Launch(const std::string& program, const std::vector<std::string>& args, int in, int out);
  bool Wait(int timeout_ms, uint32_t* exit_code);

  std::u16string command_text_;
  int std_input_ = kInvalidHandle;
  int std_output_ = kInvalidHandle;
  platform::SpawnedProcess process_;
  bool reaped_ = false;
  bool terminated_ = false;
  uint32_t exit_code_ = 0;
};

class NamedPipeServer {
 public:
  // `name` is a plain name ("\\.\pipe\" in front is dropped); the socket is
  // "<runtime folder>/<name>.sock". A name holding '/' or "..", or an empty one, gives no pipe.
  // A socket left by a server that died is replaced; one a live server listens on is not.
  // The mode, size and time-out arguments of the original call have no POSIX meaning.
  NamedPipeServer(const std::u16string& name, uint32_t open_mode, uint32_t pipe_mode, uint32_t max_instances,
                  uint32_t out_buffer_size, uint32_t in_buffer_size, uint32_t default_timeout,
                  const void* security_attributes);
  ~NamedPipeServer();
  NamedPipeServer(const NamedPipeServer&) = delete;
  NamedPipeServer& operator=(const NamedPipeServer&) = delete;

  // The connection's descriptor once a client of the same user connected within the time
  // (the same descriptor again on later calls), else kInvalidHandle. Peers of other users are
  // dropped and the wait goes on for the time left.
  int WaitForConnection(uint32_t milliseconds);
  // The listening socket, kInvalidHandle when it could not be made.
  int GetHandle() const { return listen_fd_; }
  const std::string& socket_path() const { return path_; }

 private:
  int listen_fd_ = kInvalidHandle;
  int connected_fd_ = kInvalidHandle;
  std::string path_;
};

}  // namespace sarnovel
