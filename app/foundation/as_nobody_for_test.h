// Runs a check in a child process that has dropped to uid/gid 65534, where permission checks
// apply (tests run as root). The child's text comes back through a pipe.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace sarnovel::testing {

struct NobodyChild {
  pid_t pid = -1;
  int report_fd = -1;
};

// Starts the check; the parent goes on at once (to serve the child, say).
inline NobodyChild StartAsNobody(const std::function<std::string()>& check) {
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

// The child's report, once it has ended.
inline std::string FinishAsNobody(NobodyChild child) {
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

inline std::string RunAsNobody(const std::function<std::string()>& check) {
  return FinishAsNobody(StartAsNobody(check));
}

}  // namespace sarnovel::testing
