#include "app/shell/restart.h"

#include <unistd.h>

#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/desktop/single_exe.h"
#include "platform/sys/process_spawn.h"

namespace sarnovel::shell {

RestartSteps SystemRestartSteps(const Environment& env) {
  RestartSteps steps;
  steps.spawn = [&env](const std::string& program, const std::vector<std::string>& args) {
    platform::SpawnedProcess child;
    const int error = env.Spawn(program, args, platform::SpawnStdio{0, 1, 2}, &child);
    if (error == 0 && child.pidfd >= 0) ::close(child.pidfd);
    return error;
  };
  steps.exit = [](int code) { ::_exit(code); };
  return steps;
}

std::string RestartProgramPath() {
  // Started through the link, the new process would be named after it ("exe" in ps and top);
  // through the file it names, it keeps the program's name. A file replaced or removed since
  // this start leaves the link as the one way to the running program.
  std::string path(4096, '\0');
  const ssize_t n = ::readlink(kSelfProgram, path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return kSelfProgram;
  path.resize(static_cast<size_t>(n));
  if (path.front() != '/' || path.ends_with(" (deleted)") || ::access(path.c_str(), X_OK) != 0) return kSelfProgram;
  return path;
}

bool RestartProgram(const RestartSteps& steps) {
  CSingleExe& instance = SingleExeInstance();
  const bool held = instance.GetMutexHandle() != nullptr && instance.GetMutexHandle()->owner;
  instance.Release();
  // Diagnostic lines are written through before each write returns: nothing is left to flush.
  const std::string program = RestartProgramPath();
  LogDiagnosticEvent(0, "shell.restart", "program=" + program);
  const int error = steps.spawn(program, {});
  if (error == 0) {
    steps.exit(0);
    return true;
  }
  LogDiagnosticEvent(2, "shell.restart_failed", "errno=" + std::to_string(error));
  if (held) {
    // Take the lock back quietly: no other instance can have been started by us.
    const uint8_t activate = instance.GetActivate();
    instance.SetActivate(0);
    instance.Check();
    instance.SetActivate(activate);
  }
  return false;
}

}  // namespace sarnovel::shell
