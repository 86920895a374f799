#include "platform/sys/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os/win_error.h"

extern char** environ;

namespace sarnovel::platform {
namespace {

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (running()) {
    Kill();
    Wait(-1);
  }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      ended_(other.ended_),
      signalled_(other.signalled_),
      exit_code_(other.exit_code_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (running()) {
      Kill();
      Wait(-1);
    }
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    ended_ = other.ended_;
    signalled_ = other.signalled_;
    exit_code_ = other.exit_code_;
  }
  return *this;
}

uint32_t ChildProcess::Start(const ChildSpawnOptions& options) {
  if (options.argv.empty() || pid_ > 0) return kErrorInvalidParameter;
  std::vector<char*> argv;
  for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_fd.valid()) return WinErrorFromErrno(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int fds[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
  for (int target = 0; target < 3; ++target) {
    posix_spawn_file_actions_adddup2(&actions, fds[target] >= 0 ? fds[target] : null_fd.get(), target);
  }
  if (!options.working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());
  }
  // The child starts with default signal handling, whatever this process ignores (SIGPIPE).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return WinErrorFromErrno(rc);

  pid_ = pid;
  ended_ = false;
  signalled_ = false;
  exit_code_ = 0;
  pidfd_.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (options.nice != 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), options.nice);
  return kErrorSuccess;
}

bool ChildProcess::Reap(bool block) {
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return false;
  ended_ = true;
  if (rc < 0) {
    exit_code_ = 1;  // reaped elsewhere: nothing to read
  } else if (WIFSIGNALED(status)) {
    signalled_ = true;
    exit_code_ = 128 + WTERMSIG(status);
  } else {
    exit_code_ = WEXITSTATUS(status);
  }
  pidfd_.Reset();
  return true;
}

bool ChildProcess::Wait(int timeout_ms) {
  if (pid_ <= 0) return false;
  if (ended_) return true;
  if (timeout_ms < 0) return Reap(true);
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    if (Reap(false)) return true;
    const int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    if (pidfd_.valid()) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    } else {
      // Kernels without pidfd: a short sleep between looks.
      const int64_t step = left < 5 ? left : 5;
      timespec ts{0, static_cast<long>(step) * 1000000L};
      ::nanosleep(&ts, nullptr);
    }
  }
}

void ChildProcess::Kill() {
  if (!running()) return;
  if (pidfd_.valid() && ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) == 0) return;
  ::kill(pid_, SIGKILL);
}

}  // namespace sarnovel::platform
