// Child processes: posix_spawn with an argument array (never a command line joined and split
// again), the three standard descriptors given explicitly and nothing else inherited, and a
// process descriptor (pidfd) to wait on with a time limit.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace sarnovel::platform {

struct SpawnStdio {
  // A descriptor of the parent for the child's 0, 1 and 2; -1 gives the child /dev/null.
  int in = -1;
  int out = -1;
  int err = -1;
};

struct SpawnedProcess {
  pid_t pid = -1;
  int pidfd = -1;  // readable once the child has ended; -1 when the kernel offers none
};

// Starts `program` with `args` as argv[1..]; argv[0] is the program text. A program without a
// '/' is searched in PATH only (never the current folder). The child starts with default
// signal handlers and an empty signal mask. Returns 0, or the errno of the failed start
// (ENOENT for a missing program, EACCES for a file that may not be run, ENOEXEC ...).
// `environment` ("NAME=value" each) is the child's whole environment; null: this process's.
int SpawnProcess(const std::string& program, const std::vector<std::string>& args, const SpawnStdio& stdio,
                 SpawnedProcess* out, const std::vector<std::string>* environment = nullptr);
// The same, with the child starting in `working_folder` (empty: the parent's).
int SpawnProcessIn(const std::string& working_folder, const std::string& program, const std::vector<std::string>& args,
                   const SpawnStdio& stdio, SpawnedProcess* out);

// The same, started from `program_fd`, an open file of the program (one that was judged before):
// the child runs what that descriptor holds, whatever `program` (argv[0]) names by then. The
// child keeps it open as its descriptor 3 (an interpreter reads a script through it).
int SpawnProcessFromFd(int program_fd, const std::string& working_folder, const std::string& program,
                       const std::vector<std::string>& args, const SpawnStdio& stdio, SpawnedProcess* out);

// The environment for a child that reads its arguments as text of its locale's codeset (a GTK
// program such as zenity refuses one that does not convert): nullopt when the locale the child
// gets from this process's environment has the UTF-8 codeset, else this environment with
// LC_ALL=C.UTF-8. LC_ALL, as only it makes every category of the child's locale one that exists
// (a LANG naming a locale that is not installed fails the whole locale, whatever LC_CTYPE says).
// Decided by the locale the child would load, not by this process's own (which may never have
// set one) nor by the text of LANG. nullopt too when C.UTF-8 itself is missing.
std::optional<std::vector<std::string>> Utf8ChildEnvironment();

enum class WaitResult { kExited, kTimedOut, kFailed };

// Waits up to `timeout_ms` (negative: no limit) and reaps the child. `status` is waitpid's.
WaitResult WaitForProcess(const SpawnedProcess& process, int timeout_ms, int* status);

// Reaps the child on a background thread whenever it ends, so a child nobody waits for does
// not stay a zombie. Closes the pidfd.
void ReapInBackground(SpawnedProcess process);

}  // namespace sarnovel::platform
