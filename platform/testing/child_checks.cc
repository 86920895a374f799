/*
 * Runs checks in forked children, so that dropped rights, mounts and lowered limits do not touch
 * the test process. Answers come back as text through a pipe or, for the mount namespace, as an
 * exit status. A child started as nobody must be finished exactly once, because finishing closes
 * the pipe and reaps the process.
 */
#include "platform/testing/child_checks.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace sarnovel::platform::testing {

NobodyChild StartAsNobody(const std::function<std::string()>& check) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t kid = ::fork();
  if (kid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {};
  }
  if (kid == 0) {
    ::close(fds[0]);
    std::string report = "setuid failed";
    // The group goes first: once the uid is no longer root, the process may not change its gid. If
    // either call fails, the check does not run and the preset report is sent.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) report = check();
    [[maybe_unused]] ssize_t n = ::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  return {kid, fds[0]};
}

std::string FinishAsNobody(NobodyChild child) {
  // A failed pipe gives this answer too, since both failures return the default child with pid -1.
  if (child.pid < 0) return "fork failed";
  std::string report;
  char buf[1024];
  // Reading to end of file comes before waitpid: a report larger than the pipe's buffer would
  // block the child in write while the parent waited for its exit.
  ssize_t n;
  while ((n = ::read(child.report_fd, buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  ::close(child.report_fd);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return report;
}

std::string ReportAsNobody(const std::function<std::string()>& check) { return FinishAsNobody(StartAsNobody(check)); }

bool RunAsNobody(const std::function<bool()>& check) {
  // Texts such as "setuid failed" differ from "passed", so a check that could not run counts as
  // false.
  return ReportAsNobody([&] { return std::string(check() ? "passed" : "failed"); }) == "passed";
}

NamespaceRun RunInMountNamespace(const std::function<bool()>& check) {
  constexpr int kNoNamespace = 77;
  const pid_t pid = ::fork();
  if (pid < 0) return NamespaceRun::kUnavailable;
  if (pid == 0) {
    // A new namespace may start with shared mounts; making the whole tree private keeps the
    // check's mounts from propagating back to the parent namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ::_exit(kNoNamespace);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return NamespaceRun::kFailed;
  if (WEXITSTATUS(status) == kNoNamespace) return NamespaceRun::kUnavailable;
  return WEXITSTATUS(status) == 0 ? NamespaceRun::kPassed : NamespaceRun::kFailed;
}

bool BindMount(const std::string& from, const std::string& onto) {
  return ::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

std::vector<int> TakeDescriptorsLeaving(int free) {
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  // The last descriptors opened are given back first. With 10 taken and `free` 3, 7 stay open.
  for (int i = 0; i < free && !taken.empty(); ++i) {
    ::close(taken.back());
    taken.pop_back();
  }
  return taken;
}

std::string ReportUnderOpenFileLimit(int limit, int free, const std::function<std::string()>& check) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return "fork failed";
  }
  if (pid == 0) {
    ::close(ends[0]);
    const rlimit lowered{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    std::string report;
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
      report = "setrlimit failed";
    } else {
      // Dropping the returned vector closes nothing, so the descriptors stay taken while the check
      // runs.
      if (free >= 0) TakeDescriptorsLeaving(free);
      report = check();
    }
    // A pipe write may accept only part of a long report, so the loop goes on from the first
    // unsent byte.
    for (size_t at = 0; at < report.size();) {
      const ssize_t wrote = ::write(ends[1], report.data() + at, report.size() - at);
      if (wrote <= 0) break;
      at += static_cast<size_t>(wrote);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<size_t>(got));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return report + "ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return report + "exit " + std::to_string(WEXITSTATUS(status));
  return report;
}

}  // namespace sarnovel::platform::testing
