// Restarting the program, for a new interface language: the single-instance lock is given up
// first, so the new process never meets this one's lock, then the same program is started with
// no arguments, the current environment and folder and only the standard descriptors, and this
// process ends with 0 without running anything else of the shutdown. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/foundation/base/environment.h"

namespace sarnovel::shell {

struct RestartSteps {
  // Starts `program` with `args`; 0, or the errno of the failed start. The environment is the
  // process's own (environ).
  std::function<int(const std::string& program, const std::vector<std::string>& args)> spawn;
  // Ends the process; never returns in the program.
  std::function<void(int code)> exit;
};

// The running program's file.
inline constexpr char kSelfProgram[] = "/proc/self/exe";

// The file kSelfProgram names, so the new process keeps the program's name; kSelfProgram itself
// when that file is gone or was replaced.
std::string RestartProgramPath();

// The steps the program uses: the environment's Spawn with descriptors 0, 1 and 2, and _exit.
// `env` must outlive the steps.
RestartSteps SystemRestartSteps(const Environment& env);

// Releases the instance lock (and its listener), starts RestartProgramPath() with no arguments, then
// exits with 0. When the start fails the lock is taken again and false comes back.
bool RestartProgram(const RestartSteps& steps);

}  // namespace sarnovel::shell
