#include "platform/testing/child_checks.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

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
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) report = check();
    [[maybe_unused]] ssize_t n = ::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  return {kid, fds[0]};
}

std::string FinishAsNobody(NobodyChild child) {
  if (child.pid < 0) return "fork failed";
  std::string report;
  char buf[1024];
  ssize_t n;
  while ((n = ::read(child.report_fd, buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  ::close(child.report_fd);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return report;
}

std::string ReportAsNobody(const std::function<std::string()>& check) { return FinishAsNobody(StartAsNobody(check)); }

bool RunAsNobody(const std::function<bool()>& check) {
  return ReportAsNobody([&] { return std::string(check() ? "passed" : "failed"); }) == "passed";
}

NamespaceRun RunInMountNamespace(const std::function<bool()>& check) {
  constexpr int kNoNamespace = 77;
  const pid_t pid = ::fork();
  if (pid < 0) return NamespaceRun::kUnavailable;
  if (pid == 0) {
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

}  // namespace sarnovel::platform::testing
