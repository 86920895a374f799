// A program that restarts itself once with the windowed program's restart code. Each start
// appends "<generation> pid=<pid> lock=<0|1> comm=<process name>" to the file $RESTART_PROBE_OUT after taking the
// single-instance lock; the first start then restarts (the second generation is told by the
// environment, the only thing a restart hands on) and the second ends with 0.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/foundation/desktop/single_exe.h"
#include "app/shell/restart.h"

int main() {
  const char* out = std::getenv("RESTART_PROBE_OUT");
  if (out == nullptr) return 2;
  sarnovel::CSingleExe& instance = sarnovel::SingleExeInstance();
  instance.SetMutexName(u"Local\\BrevaloRestartProbe");
  instance.SetActivate(0);
  const bool held = instance.Check();
  const char* generation = std::getenv("RESTART_PROBE_GENERATION");
  std::FILE* file = std::fopen(out, "a");
  if (file == nullptr) return 2;
  char comm[32] = "";
  if (std::FILE* f = std::fopen("/proc/self/comm", "r")) {
    if (std::fgets(comm, sizeof comm, f) == nullptr) comm[0] = '\0';
    std::fclose(f);
  }
  comm[std::strcspn(comm, "\n")] = '\0';
  std::fprintf(file, "%s pid=%d lock=%d comm=%s\n", generation ? generation : "1", static_cast<int>(::getpid()),
               held ? 1 : 0, comm);
  std::fclose(file);
  if (generation != nullptr) return 0;
  ::setenv("RESTART_PROBE_GENERATION", "2", 1);
  sarnovel::shell::RestartProgram(sarnovel::shell::SystemRestartSteps(sarnovel::SystemEnvironment()));
  return 3;  // the start failed
}
