/*
 * Starts child processes through one internal routine and collects their exit later. The public
 * starters choose a program descriptor, a folder and an environment and hand over to Spawn, which
 * lays out descriptors, signals, argv and envp, and fills in SpawnedProcess only on success. That
 * struct then goes to WaitForProcess, which leaves the pidfd open for the caller to close, or to
 * ReapInBackground, which closes it. Both try TryReap first. A child can be reaped only once, so
 * after kExited its pid must not be waited on again.
 */
#include "platform/sys/process_spawn.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace sarnovel::platform {
namespace {

// Gives -1 both when the build has no number for the call and when the kernel refuses it.
// WaitForProcess takes any negative value as a sign to look at intervals instead.
int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// The monotonic clock keeps deadlines right when the wall clock is set. 2 s and 500000000 ns give
// 2500.
long long NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// waitpid without blocking: true once reaped.
bool TryReap(pid_t pid, int* status, bool* failed) {
  for (;;) {
    // WNOHANG makes this 0 while the child still runs; that falls through to false with `failed`
    // untouched, so the caller must set it to false beforehand.
    const pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) *failed = true;
    return false;
  }
}

// Declared ahead because the public starters stand before the definition. The default for
// `environment` belongs to this declaration and is not repeated there.
int Spawn(int program_fd, const std::string& working_folder, const std::string& program,
          const std::vector<std::string>& args, const SpawnStdio& stdio, SpawnedProcess* out,
          const std::vector<std::string>* environment = nullptr);

// Whether `name` ("" for the one the environment gives) is a locale that loads, with the UTF-8 codeset.
bool LoadsAsUtf8(const char* name) {
  const locale_t locale = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  // Asks the loaded locale object itself, so the process's own current locale is neither consulted
  // nor changed.
  const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
  ::freelocale(locale);
  return utf8;
}

}  // namespace

int SpawnProcess(const std::string& program, const std::vector<std::string>& args, const SpawnStdio& stdio,
                 SpawnedProcess* out, const std::vector<std::string>* environment) {
  return Spawn(-1, std::string(), program, args, stdio, out, environment);
}

int SpawnProcessIn(const std::string& working_folder, const std::string& program, const std::vector<std::string>& args,
                   const SpawnStdio& stdio, SpawnedProcess* out) {
  return Spawn(-1, working_folder, program, args, stdio, out);
}

int SpawnProcessFromFd(int program_fd, const std::string& working_folder, const std::string& program,
                       const std::vector<std::string>& args, const SpawnStdio& stdio, SpawnedProcess* out) {
  // Spawn reads a negative descriptor as "start by name", so without this check a bad descriptor
  // would run whatever `program` names.
  if (program_fd < 0) return EBADF;
  return Spawn(program_fd, working_folder, program, args, stdio, out);
}

namespace {

int Spawn(int program_fd, const std::string& working_folder, const std::string& program,
          const std::vector<std::string>& args, const SpawnStdio& stdio, SpawnedProcess* out,
          const std::vector<std::string>* environment) {
  // The program's descriptor goes to the child's 3 after the standard ones are in place; a
  // copy above 3 keeps a source of theirs from being overwritten first.
  int program_copy = -1;
  if (program_fd >= 0) {
    program_copy = ::fcntl(program_fd, F_DUPFD_CLOEXEC, 4);
    if (program_copy < 0) return errno;
  }
  // One read-write descriptor serves the child's input and its two outputs alike.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    const int error = errno;
    if (program_copy >= 0) ::close(program_copy);
    return error;
  }
  // A source among 0-2 is copied above them first, so the dup2 of one target cannot overwrite
  // the source of a later one (the parent's stdout as the child's stdin, say).
  int sources[3] = {stdio.in, stdio.out, stdio.err};
  int copies[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    if (sources[i] < 0) {
      sources[i] = null_fd;
    } else if (sources[i] < 3) {
      // With in = 5 and out = 0, the dup2 of 5 onto 0 would come first and out would then receive
      // 5 again; the copy of 0 still refers to the parent's input.
      copies[i] = ::fcntl(sources[i], F_DUPFD_CLOEXEC, 3);
      if (copies[i] >= 0) sources[i] = copies[i];
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out the actions in the order they are added. dup2 leaves its target without
  // close-on-exec, so 0, 1 and 2 survive the exec although the copies do not.
  for (int target = 0; target < 3; ++target) posix_spawn_file_actions_adddup2(&actions, sources[target], target);
  if (program_copy >= 0) posix_spawn_file_actions_adddup2(&actions, program_copy, 3);
  // Must follow every dup2, since the sources are among the descriptors closed here. It starts at
  // 4 when 3 holds the program.
  posix_spawn_file_actions_addclosefrom_np(&actions, program_copy >= 0 ? 4 : 3);
  if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);  // the parent ignores it; the child gets the standard action
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  // Without these flags the signal set and the mask stored above would be ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  // The arrays borrow the strings' own storage, so `program`, `args` and `environment` must stay
  // unchanged until the spawn call returns.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> given_environment;
  if (environment != nullptr) {
    for (const std::string& e : *environment) given_environment.push_back(const_cast<char*>(e.c_str()));
    given_environment.push_back(nullptr);
  }
  // An empty vector is not the same as null: it yields an array holding just the terminator, and
  // the child starts with no variables at all.
  char* const* envp = environment != nullptr ? given_environment.data() : environ;

  pid_t pid = -1;
  const bool search = program.find('/') == std::string::npos;
  int rc;
  if (program_copy >= 0) {
    // The kernel reaches the very file through the child's descriptor, never through a name.
    rc = ::posix_spawn(&pid, "/proc/self/fd/3", &actions, &attr, argv.data(), envp);
  } else if (program.empty()) {
    // An empty name has no '/' and would count as one to search for; it is answered here, and the
    // clean-up below still runs.
    rc = ENOENT;
  } else if (search) {
    rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp);
  } else {
    rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(null_fd);
  if (program_copy >= 0) ::close(program_copy);
  for (int c : copies) {
    if (c >= 0) ::close(c);
  }
  if (rc != 0) return rc;
  out->pid = pid;
  // An ended child keeps its pid until it is waited for (unless SIGCHLD is ignored), so even a
  // very short-lived one can still be opened here.
  out->pidfd = PidfdOpen(pid);
  if (out->pidfd >= 0) ::fcntl(out->pidfd, F_SETFD, FD_CLOEXEC);
  return 0;
}

}  // namespace

std::optional<std::vector<std::string>> Utf8ChildEnvironment() {
  // newlocale reads LC_ALL, LC_* and LANG from this process's environment, which the child inherits.
  if (LoadsAsUtf8("") || !LoadsAsUtf8("C.UTF-8")) return std::nullopt;
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    // Compares the 7 characters of "LC_ALL=". The old entry is dropped so that the one appended
    // below is the single LC_ALL the child sees.
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) environment.emplace_back(*e);
  }
  environment.emplace_back("LC_ALL=C.UTF-8");
  return environment;
}

WaitResult WaitForProcess(const SpawnedProcess& process, int timeout_ms, int* status) {
  if (process.pid <= 0) return WaitResult::kFailed;
  // The deadline is absolute, so interrupted or repeated waits do not extend it. With a timeout of
  // 0 the child is tried once before kTimedOut.
  const long long deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
  for (;;) {
    bool failed = false;
    if (TryReap(process.pid, status, &failed)) return WaitResult::kExited;
    if (failed) return WaitResult::kFailed;
    const long long left = deadline < 0 ? -1 : deadline - NowMs();
    // The child is neither killed nor reaped on a timeout; the caller can wait again or hand it to
    // ReapInBackground.
    if (deadline >= 0 && left <= 0) return WaitResult::kTimedOut;
    if (process.pidfd >= 0) {
      pollfd p{process.pidfd, POLLIN, 0};
      // A wake-up only ends the sleep; the next round does the reaping. Long waits go in slices of
      // at most 1000000 ms, which fit poll's int argument.
      const int r = ::poll(&p, 1, left < 0 ? -1 : static_cast<int>(left > 1000000 ? 1000000 : left));
      if (r < 0 && errno != EINTR) return WaitResult::kFailed;
    } else {
      // No process descriptor: look again every few milliseconds.
      const long long nap = left < 0 || left > 5 ? 5 : left;
      ::usleep(static_cast<useconds_t>(nap * 1000));
    }
  }
}

void ReapInBackground(SpawnedProcess process) {
  if (process.pidfd >= 0) ::close(process.pidfd);
  if (process.pid <= 0) return;
  int status = 0;
  bool failed = false;
  // A child that has already ended, or cannot be waited for, costs no thread.
  if (TryReap(process.pid, &status, &failed) || failed) return;
  const pid_t pid = process.pid;
  // The detached thread outlives this call, so it captures the pid by value and nothing of
  // `process`.
  std::thread([pid] {
    int s = 0;
    while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace sarnovel::platform
