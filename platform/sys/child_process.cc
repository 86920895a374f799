#include "platform/sys/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os/win_error.h"
#include "platform/sys/process_spawn.h"

namespace sarnovel::platform {
namespace {

// A killed child normally ends at once; one stuck in the kernel (a hung mount) is let go
// rather than holding its owner without limit.
constexpr int kReapAfterKillMs = 5000;

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace

ChildProcess::~ChildProcess() { KillAndReap(); }

void ChildProcess::KillAndReap() {
  if (!running()) return;
  Kill();
  if (!Wait(kReapAfterKillMs)) {
    // Left to end on its own; its pidfd goes with this object.
    pid_ = -1;
    pidfd_.Reset();
  }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      ended_(other.ended_),
      signalled_(other.signalled_),
      exit_code_(other.exit_code_),
      wait_error_(other.wait_error_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    KillAndReap();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    ended_ = other.ended_;
    signalled_ = other.signalled_;
    exit_code_ = other.exit_code_;
    wait_error_ = other.wait_error_;
  }
  return *this;
}

uint32_t ChildProcess::Start(const ChildSpawnOptions& options) {
  if (options.argv.empty() || pid_ > 0) return kErrorInvalidParameter;
  const std::vector<std::string> args(options.argv.begin() + 1, options.argv.end());
  SpawnedProcess spawned;
  const SpawnStdio stdio{options.stdin_fd, options.stdout_fd, options.stderr_fd};
  const int rc =
      options.program_fd >= 0
          ? SpawnProcessFromFd(options.program_fd, options.working_folder, options.argv[0], args, stdio, &spawned)
          : SpawnProcessIn(options.working_folder, options.argv[0], args, stdio, &spawned);
  if (rc != 0) return WinErrorFromErrno(rc);
  pid_ = spawned.pid;
  pidfd_.Reset(spawned.pidfd);
  ended_ = false;
  signalled_ = false;
  exit_code_ = 0;
  wait_error_ = 0;
  if (options.nice != 0) {
    // Relative to the niceness the child inherited: a program run under `nice` keeps its
    // workers below itself. The kernel's range ends at 19.
    errno = 0;
    const int inherited = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid_));
    if (errno == 0) {
      const int wanted = inherited + options.nice;
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid_), wanted > 19 ? 19 : wanted < -20 ? -20 : wanted);
    }
  }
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
    wait_error_ = errno;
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
  const int64_t deadline = NowNs() + int64_t{timeout_ms} * 1000000;
  for (;;) {
    if (Reap(false)) return true;
    const int64_t left_ns = deadline - NowNs();
    if (left_ns <= 0) return false;
    // Rounded up: a wait never ends before its full time has passed.
    const int64_t left = (left_ns + 999999) / 1000000;
    if (pidfd_.valid()) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left < INT32_MAX ? left : INT32_MAX));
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
