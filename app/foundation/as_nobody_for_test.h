// Runs a check in a child process that has dropped to uid/gid 65534, where permission checks
// apply (tests run as root). The child's text comes back through a pipe.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace sarnovel::testing {

inline std::string RunAsNobody(const std::function<std::string()>& check) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t kid = ::fork();
  if (kid < 0) return "fork failed";
  if (kid == 0) {
    ::close(fds[0]);
    std::string report = "setuid failed";
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) report = check();
    [[maybe_unused]] ssize_t n = ::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[1024];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(kid, &status, 0);
  return report;
}

}  // namespace sarnovel::testing
